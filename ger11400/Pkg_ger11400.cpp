// The package unit: its list of units and its load and unload entries.
#include "ger11400/module/Package.h"
#include "ger11400/module/UnitValues.h"

#include <cstddef>

namespace {

// The dialogs' units first: the receipt screen's unit uses them.
const PackageUnitEntry kUnits[] = {
    {"Cli_ger11401", &Cli_ger11401::UnitInitialization, &Cli_ger11401::UnitFinalization},
    {"Cli_ger11402", &Cli_ger11402::UnitInitialization, &Cli_ger11402::UnitFinalization},
    {"Cli_ger11400", &Cli_ger11400::UnitInitialization, &Cli_ger11400::UnitFinalization},
};

const PackageInfoTable kInfoTable = {static_cast<int>(std::size(kUnits)), kUnits};

bool initialized = false;

}  // namespace

extern "C" const PackageInfoTable* GetPackageInfoTable(void) { return &kInfoTable; }

extern "C" void Initialize(void) {
    if (initialized) return;
    for (int i = 0; i < kInfoTable.UnitCount; ++i) kInfoTable.Units[i].Init();
    initialized = true;
}

extern "C" void Finalize(void) {
    if (!initialized) return;
    initialized = false;
    for (int i = kInfoTable.UnitCount - 1; i >= 0; --i) kInfoTable.Units[i].FInit();
}
