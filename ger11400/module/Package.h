#pragma once
// The package's C entry points, as the host shell finds them with dlsym.
//
// Initialize runs the unit initialisations in the order of the info table,
// Finalize the finalisations in the reverse order; IniProc opens the goods
// receipt screen. IniProc lets a failure out as a C++ exception (the host
// runs it inside its user-action dispatch, which reports it).

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PackageUnitEntry {
    const char* Name;     // unit name, e.g. "Cli_ger11400"
    void (*Init)(void);   // unit initialisation
    void (*FInit)(void);  // unit finalisation
} PackageUnitEntry;

typedef struct PackageInfoTable {
    int UnitCount;
    const PackageUnitEntry* Units;
} PackageInfoTable;

__attribute__((visibility("default"))) const PackageInfoTable* GetPackageInfoTable(void);
__attribute__((visibility("default"))) void Initialize(void);
__attribute__((visibility("default"))) void Finalize(void);
__attribute__((visibility("default"))) void IniProc(void);

#ifdef __cplusplus
}
#endif
