#pragma once
// The package-wide values through which the three units share data, and
// each unit's initialisation and finalisation. Everything runs on the user
// interface thread, so none of them is guarded.
#include <string>

namespace Cli_ger11400 {

class TfrmEntEstRecMerc;

// The receipt screen instance; it still names a closed screen until the
// next launch or the screen's destruction (which clears it and boStCriado),
// so nothing may use it while boStCriado is false.
extern TfrmEntEstRecMerc* frmEntEstRecMerc;
// The receipt screen exists.
extern bool boStCriado;
// Number of the delivery being created or under the consistency check.
extern std::string stEntrega;
// Highest item sequence number of the delivery, taken before an insert.
extern int inCodiItem;

void UnitInitialization();
void UnitFinalization();

}  // namespace Cli_ger11400

namespace Cli_ger11401 {

class TfrmImporta;

// The import dialog last created.
extern TfrmImporta* frmImporta;
// Branch the import dialog works for.
extern std::string stFilial;
// Supplier of the AFs ticked in the import dialog.
extern std::string stFornecedor;
// The import dialog was confirmed.
extern bool boConfirma;

void UnitInitialization();
void UnitFinalization();

}  // namespace Cli_ger11401

namespace Cli_ger11402 {

class TfrmConsEntrAF;

// The report dialog last created.
extern TfrmConsEntrAF* frmConsEntrAF;

void UnitInitialization();
void UnitFinalization();

}  // namespace Cli_ger11402
