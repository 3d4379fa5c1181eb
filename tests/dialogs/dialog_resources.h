// The program's resources for dialog tests: the program's own compiled resources (strings)
// followed by the dialog templates compiled from res/dialogs.rc.
#pragma once

namespace dialogs_test {

// Installs them as the program's resources; false when a file is missing.
bool InstallDialogResources();

}  // namespace dialogs_test
