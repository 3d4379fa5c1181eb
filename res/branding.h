// Build settings of the program's own: the web-site address the settings dialog opens (the
// dialog appends its fixed query) and the credit line of its "Information" group. Plain narrow
// literals, so that both the resource script and the code can use them (u"" ORVALIS_WEBSITE).
#pragma once

#ifndef ORVALIS_WEBSITE
#define ORVALIS_WEBSITE "https://orvalis.example.org/"
#endif

#ifndef ORVALIS_CREDIT_LINE
#define ORVALIS_CREDIT_LINE "Orvalis plays its animated slide show as a screen saver. Made by the Orvalis developers."
#endif
