// The delivery's relation to its AFs, written to the server once: at the
// first saved item for which the server holds no relation row.
#include "ger11400/receipt/Cli_ger11400.h"

#include "ger11400/services/ServerCalls.h"

namespace Cli_ger11400 {

void TfrmEntEstRecMerc::AtualizaRelac() {
    using ger11400::services::CallChecked;
    using ger11400::services::LoadInto;
    const std::string branch = cdsItEntregaMerc.FieldByName("CDFILIAL").AsString();
    const std::string number = cdsItEntregaMerc.FieldByName("NRENTREGA").AsString();
    LoadInto(cdsRelacEntrega, *netEntEstRecMerc, "GetRelacEntrega", {branch, number});
    if (!cdsRelacEntrega.IsEmpty()) return;
    CallChecked(*netEntEstRecMerc, "SetInsRelacEntrega", {branch, number, cdsAutFEntr.Data()});
}

}  // namespace Cli_ger11400
