#pragma once
// Unit Cli_ger11401: the AF import dialog "Importação de AF" (GER11401).
// The clerk filters the open AFs of the receipt screen's branch (supplier,
// period, situation, AF number), ticks AFs of one supplier in the list under
// the filter and confirms: the receipt screen's AF list, AF product list and
// brand list are then prepared for the new delivery.
//
// The dialog has no server connection of its own: it calls through the
// receipt screen's netEntEstRecMerc, for the branch stFilial.
#include "ger11400/module/UnitValues.h"

#include "host/controls/DateEditPlus.h"
#include "host/forms/RotiGeral.h"
#include "host/search/BtnPesquisa.h"
#include "host/services/DBGeral.h"
#include "host/services/NetConnection.h"

#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "data/controls/DBGrid.h"
#include "tk/ExtCtrls.h"
#include "tk/MaskEdit.h"
#include "tk/StdCtrls.h"

#include <exception>
#include <string>
#include <vector>

namespace Cli_ger11400 {
class TfrmEntEstRecMerc;
}

namespace Cli_ger11401 {

class TfrmImporta : public host::TfrmRotiGeral {
public:
    TfrmImporta();
    ~TfrmImporta() override;
    std::string_view ClassName() const override { return "TfrmImporta"; }

    // ---- filter ----
    tk::TGroupBox* GroupBox1 = nullptr;
    tk::TPanel* panFiltro = nullptr;
    tk::TLabel* lblFornecedor = nullptr;
    tk::TMaskEdit* medFornecedor = nullptr;
    host::TBtnPesquisa* btpFiltroFornecedor = nullptr;
    tk::TEdit* edtNmFornecedor = nullptr;
    tk::TLabel* lblDtInicial = nullptr;
    host::TDateEditPlus* depDtInicial = nullptr;
    tk::TLabel* lblDtFinal = nullptr;
    host::TDateEditPlus* depDtFinal = nullptr;
    tk::TLabel* lblSituacao = nullptr;
    tk::TComboBox* cbbSituacao = nullptr;
    tk::TLabel* lblNumeroAF = nullptr;
    tk::TMaskEdit* medNumeroAF = nullptr;
    host::TBtnPesquisa* btpNumeroAF = nullptr;

    // ---- AF list ----
    tk::TGroupBox* grbDadosProd = nullptr;
    tk::TShape* Shape1 = nullptr;
    data::TDBGrid* dbgAutoForne = nullptr;
    // The check-box looks (16 x 16, olive drawn as transparent); hidden.
    tk::TImage* imgChecked = nullptr;
    tk::TImage* imgUnChecked = nullptr;

    // ---- record sets ----
    data::TClientDataSet cdsNumeroAF;    // AF numbers for the AF number check and search
    data::TClientDataSet cdsAutoForne;   // the AF list (one row per AF schedule)
    data::TClientDataSet cdsItemAutF;    // the items of one AF, during the import
    data::TClientDataSet cdsParamEst;    // stock parameters (IDBLOQFORIRR)
    data::TClientDataSet cdsQualifForn;  // the supplier's qualifications; any row: qualified

    // ---- company database look-ups ----
    host::TADOIBQuery qryFornecedor;    // every supplier, for the supplier search
    host::TADOIBQuery qryVdFornecedor;  // the supplier of one inscription
    host::TADOIBQuery qryVerifForn;     // a supplier's registration situation
    host::TADOIBQuery qryParamGeral;    // the branch's fiscal parameter (first character)

    // ---- data sources ----
    data::TDataSource dtsFornecedor;
    data::TDataSource dtsNumeroAF;
    data::TDataSource dtsAutoForne;

    // ---- dialog (creation, activation, cancel) ----
    void FormCreate(tk::TObject* Sender) override;
    void FormActivate(tk::TObject* Sender);
    void sbtCancelClick(tk::TObject* Sender) override;

    // ---- filter ----
    void medFornecedorEnter(tk::TObject* Sender);
    void medFornecedorChange(tk::TObject* Sender);
    void medFornecedorExit(tk::TObject* Sender);
    void btpFiltroFornecedorBeforePesq(tk::TObject* Sender, bool& Continue);
    void btpFiltroFornecedorAfterPesq(tk::TObject* Sender);
    void qryFornecedorNRINSJURFORNGetText(data::TField& Sender, std::string& Text, bool DisplayText);
    void depDtInicialExit(tk::TObject* Sender);
    void depDtFinalExit(tk::TObject* Sender);
    void cbbSituacaoKeyDown(tk::TObject* Sender, int& Key, tk::TShiftState Shift);
    void cbbSituacaoKeyPress(tk::TObject* Sender, char& Key);
    void btpNumeroAFBeforePesq(tk::TObject* Sender, bool& Continue);
    void btpNumeroAFAfterPesq(tk::TObject* Sender);
    void panFiltroEnter(tk::TObject* Sender);
    void panFiltroExit(tk::TObject* Sender);
    // A typed supplier must exist (an empty one passes). `required` changes
    // nothing; the callers pass it as they always did.
    void Vd_Fornecedor(bool required);
    // A supplier must be typed and exist.
    void Vd_Forne(bool required);
    void Vd_Data();
    void Vd_NumeroAF();

    // ---- AF list ----
    void dbgAutoForneEnter(tk::TObject* Sender);
    void cdsAutoForneFORNECEDORGetText(data::TField& Sender, std::string& Text, bool DisplayText);
    void dbgAutoForneDrawColumnCell(tk::TObject* Sender, const tk::TRect& Rect, int DataCol, data::TColumn& Column,
                                    data::TGridDrawState State);
    void dbgAutoForneCellClick(data::TColumn& Column);
    void dbgAutoForneTitleClick(data::TColumn& Column);
    void dbgAutoForneKeyDown(tk::TObject* Sender, int& Key, tk::TShiftState Shift);

    // ---- import ----
    void sbtConfirmaClick(tk::TObject* Sender) override;

    // The supplier text of an AF list row: the inscription under its person
    // type's picture, " - ", the company name.
    static std::string SupplierText(const std::string& inscription, const std::string& personType,
                                    const std::string& companyName);
    // The first character of the branch's fiscal parameters as the last
    // opening of qryParamGeral read it ("" when the branch has none).
    std::string DsParGerFis() const;

private:
    void DefineRecordSets();
    void DefineQueries();
    void BuildFilter();
    void BuildList();
    void BuildImages();
    void BuildMessages();
    void BindHandlers();

    // The receipt screen the dialog works for; a dialog opened without one
    // gets a message instead of a crash.
    Cli_ger11400::TfrmEntEstRecMerc& Receipt() const;
    host::TNetConnection& Net() const;

    // Supplier checks shared by Vd_Fornecedor and Vd_Forne.
    void CheckSupplier(bool mustBeTyped);
    // Puts the focus on `control` (when it can take it) and abandons with
    // the message of `key`.
    [[noreturn]] void Fail(tk::TWinControl* control, const char* key);
    void OpenParamGeral();
    // CDFORNECED of the supplier the last supplier check found ("" when none).
    std::string CheckedSupplierCode() const;
    // The situation code of the list call: "1", "Z" or "T".
    std::string SituationCode() const;
    void LoadList();
    bool IsCheckColumn(const data::TColumn& column) const;
    void ToggleCurrent();
    void SetEveryFlag(const std::string& flag);
    void ImportTicked();
    struct KnownRows;
    // The GetItemAutF arguments of the ticked AFs, in list order, up to the
    // first that cannot be read (`error`).
    struct ItemCalls {
        std::vector<std::vector<host::TArg>> args;
        std::exception_ptr error;
    };
    ItemCalls TickedItemCalls();
    void ImportInto(Cli_ger11400::TfrmEntEstRecMerc& receipt);
    void ImportItems(Cli_ger11400::TfrmEntEstRecMerc& receipt, KnownRows& known);

    bool paramErrorShown_ = false;
    // Set once the confirm has passed its checks: its own move of the focus
    // to the list must not reload the list, and lose its ticks, before the
    // ticked AFs are imported (the focus was on the confirm button when the
    // clerk pressed it from the keyboard).
    bool confirmed_ = false;
};

// Creates the import dialog into frmImporta, shows it modally and answers
// whether a confirm got past its checks (the AF record sets of the receipt
// screen were then prepared, possibly in part when a server call failed
// after the dialog's close request).
bool CriaImporta();

}  // namespace Cli_ger11401
