// The exported entry the host calls to open the module.
#include "ger11400/module/Package.h"
#include "ger11400/receipt/Cli_ger11400.h"

extern "C" void IniProc(void) { Cli_ger11400::CriaEntEstRebMerc(); }
