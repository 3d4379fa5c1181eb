// The tables of the libraries above the shell (picture layers, shader effects, particle systems),
// installed by the program's entry and by everything else that reads shows as the program does.
#pragma once

void InstallProgramTables();
