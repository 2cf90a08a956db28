#include "ger11400/module/UnitValues.h"

namespace Cli_ger11400 {

TfrmEntEstRecMerc* frmEntEstRecMerc = nullptr;
bool boStCriado = false;
std::string stEntrega;
int inCodiItem = 0;

void UnitInitialization() {
    frmEntEstRecMerc = nullptr;
    boStCriado = false;
    stEntrega.clear();
    inCodiItem = 0;
}

// The screen belongs to the application object: its reference is left alone.
void UnitFinalization() { stEntrega.clear(); }

}  // namespace Cli_ger11400

namespace Cli_ger11401 {

TfrmImporta* frmImporta = nullptr;
std::string stFilial;
std::string stFornecedor;
bool boConfirma = false;

void UnitInitialization() {
    frmImporta = nullptr;
    stFilial.clear();
    stFornecedor.clear();
    boConfirma = false;
}

void UnitFinalization() {
    stFilial.clear();
    stFornecedor.clear();
}

}  // namespace Cli_ger11401

namespace Cli_ger11402 {

TfrmConsEntrAF* frmConsEntrAF = nullptr;

void UnitInitialization() { frmConsEntrAF = nullptr; }

void UnitFinalization() {}

}  // namespace Cli_ger11402
