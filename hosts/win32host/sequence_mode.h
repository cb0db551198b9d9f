// The Windows test host's second mode: plays a table of hostile call
// sequences on the module, in this process, through the real Save dialog
// and with every call made as a careless host makes it.
//
//   win32host --sequences MODULE TABLE [ROW]
#pragma once

// `argc` and `argv` start at "--sequences".  0 when every row matched.
int RunSequenceMode(int argc, char** argv);
