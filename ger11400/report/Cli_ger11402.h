#pragma once
// Unit Cli_ger11402: the report dialog "Consistência de AF X Entrega"
// (GER11402, report code GER114), opened from the receipt screen. The host's
// report form lists and runs the definitions; this dialog hands the branch
// and the delivery of the receipt screen's current item to their queries.
#include "ger11400/module/UnitValues.h"

#include "host/forms/DadosGerRel.h"

namespace Cli_ger11402 {

class TfrmConsEntrAF : public host::TfrmDadosGerRel {
public:
    TfrmConsEntrAF();
    ~TfrmConsEntrAF() override;
    std::string_view ClassName() const override { return "TfrmConsEntrAF"; }

    void FormActivate(tk::TObject* Sender) override;
    // Sets P_CDFILIAL and P_NRENTREGA, each only when the query has it; the
    // flag is left as it comes.
    void rpddPadraoBeforeGetQueryParams(host::TReportParams& Params, bool& Flag) override;
};

// The columns of the report definitions GER114 that are worked out from each
// result row rather than read from the query: "DSDIVERGE" ("Sim" / "Não"),
// judged as the receipt screen's check judges it.
void AddComputedColumns(host::TReportDesignerDialog& report);

// Creates and shows a new report dialog modally, with the hourglass cursor
// while it is being created and the default one once it has closed.
void CriaImpConsAf();

}  // namespace Cli_ger11402
