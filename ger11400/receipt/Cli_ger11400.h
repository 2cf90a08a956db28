#pragma once
// Unit Cli_ger11400: the goods receipt screen "Recebimento de Mercadorias"
// (GER11400). The clerk picks a branch and a delivery in the header panel,
// the delivery's items are entered in the grid and sent to the application
// server as each is saved, and the delivery's AFs are shown under them.
//
// Every component is public: the import dialog (Cli_ger11401) and the report
// dialog (Cli_ger11402) reach the screen through frmEntEstRecMerc.
#include "ger11400/module/UnitValues.h"

#include "host/controls/ButtonFlat.h"
#include "host/forms/PadraoGrid.h"
#include "host/search/BtnPesquisa.h"
#include "host/services/DBGeral.h"
#include "host/services/NetConnection.h"

#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "data/controls/DBCtrls.h"
#include "data/controls/DBGrid.h"
#include "tk/ExtCtrls.h"
#include "tk/MaskEdit.h"
#include "tk/Menus.h"
#include "tk/StdCtrls.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Cli_ger11400 {

class TfrmEntEstRecMerc : public host::TfrmPadraoGrid {
public:
    TfrmEntEstRecMerc();
    ~TfrmEntEstRecMerc() override;
    std::string_view ClassName() const override { return "TfrmEntEstRecMerc"; }

    // ---- tool bar and menu (besides the base form's) ----
    host::TButtonFlat* sbtConsisteEntr = nullptr;
    tk::TMenuItem* N1 = nullptr;
    tk::TMenuItem* mnuConsiste = nullptr;

    // ---- header panel ----
    tk::TPanel* panEntrega = nullptr;
    tk::TLabel* lblFilial = nullptr;
    tk::TMaskEdit* medCdFilial = nullptr;
    host::TBtnPesquisa* btpFilial = nullptr;
    tk::TEdit* edtNmFilial = nullptr;
    tk::TLabel* lblEntrega = nullptr;
    tk::TMaskEdit* medEntrega = nullptr;
    host::TBtnPesquisa* btpEntrega = nullptr;

    // ---- under the item grid ----
    tk::TSplitter* splDivisao = nullptr;
    tk::TGroupBox* grbDadosProd = nullptr;
    tk::TShape* Shape1 = nullptr;
    data::TDBGrid* dbgEntregaAF = nullptr;
    tk::TPanel* panDescricao = nullptr;
    tk::TLabel* lblAlmoxarifado = nullptr;
    data::TDBText* dbtCdAlmox = nullptr;
    tk::TLabel* lblLocalizacao = nullptr;
    data::TDBText* dbtLocal = nullptr;
    tk::TLabel* lblLote = nullptr;
    data::TDBText* dbtLote = nullptr;
    tk::TLabel* lblSubLote = nullptr;
    data::TDBText* dbtSubLote = nullptr;
    // Count of item changes the server has not taken yet (hidden when none).
    tk::TLabel* lblPendente = nullptr;

    // ---- server connections ----
    host::TNetConnection* netEntEstRecMerc = nullptr;  // "Ger11400.rdmEntEstRecMerc"
    host::TNetConnection* netEstoque = nullptr;        // "Est.rdmEstoque"
    host::TNetConnection* netInfoProd = nullptr;       // "Est00000.rdmEstoque"

    // ---- record sets ----
    data::TClientDataSet cdsEntregMerc;     // the delivery header
    data::TClientDataSet cdsItEntregaMerc;  // the delivery's items (the grid's)
    data::TClientDataSet cdsRelacEntrega;   // the delivery's relations to AFs
    data::TClientDataSet cdsConsAutF;       // one AF's display data
    data::TClientDataSet cdsAutFEntr;       // the delivery's AFs (lower grid)
    data::TClientDataSet cdsAutoForne;      // products of the imported AFs
    data::TClientDataSet cdsNumero;         // delivery numbers of a branch
    data::TClientDataSet cdsMarca;          // brands of the imported AF products
    data::TClientDataSet cdsConsiteErros;   // consistency check: error-or-warning setting
    data::TClientDataSet cdsTotItEntrega;   // consistency check: delivered totals
    data::TClientDataSet cdsTolerancia;     // consistency check: tolerance
    data::TClientDataSet cdsTotalAF;        // consistency check: AF quantity

    // ---- company database look-ups ----
    host::TADOIBQuery qryFilial;
    host::TADOIBQuery qryValidProd;
    host::TADOIBQuery qryMarcas;
    host::TADOIBQuery qryParamGeral;
    // The products of up to kProductsAtOnce tree codes at once (parameters
    // P_CDARVPROD1 on; the consistency check's run).
    host::TADOIBQuery qryValidProds;
    static constexpr int kProductsAtOnce = 100;

    // ---- data sources (dtsPadrao, on cdsItEntregaMerc, is the base form's) ----
    data::TDataSource dtsNumero;
    data::TDataSource dtsFilial;
    data::TDataSource dtsAutFEntr;
    data::TDataSource dtsAutoForne;
    data::TDataSource dtsMarca;
    data::TDataSource dtsMarcaProd;

    // The number of the delivery on the screen: the delivery field, or
    // stEntrega while the field is empty (a new delivery).
    std::string NumeroEntrega() const;
    // Whether the item in view row `row` of cdsItEntregaMerc has a change the
    // server has not taken yet (the grid marks such rows).
    bool ItemPendente(int row);

    // ---- screen (layout and state) ----
    void FormCreate(tk::TObject* Sender) override;
    void FormActivate(tk::TObject* Sender) override;
    void FormClose(tk::TObject* Sender, tk::TCloseAction& Action) override;
    // Closing with item changes the server has not taken asks first.
    void FormCloseQuery(tk::TObject* Sender, bool& CanClose);
    void FormKeyDown(tk::TObject* Sender, int& Key, tk::TShiftState Shift) override;
    void sbtAlterarClick(tk::TObject* Sender) override;
    void sbtConfirmarClick(tk::TObject* Sender) override;
    void dtsPadraoStateChange(data::TDataSource* Sender) override;

    // ---- branch and delivery selection ----
    void medCdFilialChange(tk::TObject* Sender);
    void medCdFilialExit(tk::TObject* Sender);
    void btpFilialBeforePesq(tk::TObject* Sender, bool& Continue);
    void btpFilialAfterPesq(tk::TObject* Sender);
    void Vd_Filial(bool required);
    void medEntregaExit(tk::TObject* Sender);
    void btpEntregaBeforePesq(tk::TObject* Sender, bool& Continue);
    void btpEntregaAfterPesq(tk::TObject* Sender);
    void Vd_Entrega();
    void panEntregaEnter(tk::TObject* Sender);
    void panEntregaExit(tk::TObject* Sender);
    void cdsEntregMercAfterPost(data::TDataSet& DataSet);
    void cdsEntregMercAfterDelete(data::TDataSet& DataSet);
    void cdsEntregMercAfterCancel(data::TDataSet& DataSet);
    void netEntEstRecMercBeforeConnect(tk::TObject* Sender);
    void netEstoqueBeforeConnect(tk::TObject* Sender);
    void netInfoProdBeforeConnect(tk::TObject* Sender);

    // ---- item entry ----
    void cdsItEntregaMercBeforeInsert(data::TDataSet& DataSet);
    void cdsItEntregaMercNewRecord(data::TDataSet& DataSet);
    void cdsItEntregaMercAfterInsert(data::TDataSet& DataSet);
    void cdsItEntregaMercBeforeEdit(data::TDataSet& DataSet);
    void cdsItEntregaMercBeforePost(data::TDataSet& DataSet);
    void cdsItEntregaMercAfterPost(data::TDataSet& DataSet);
    void cdsItEntregaMercBeforeDelete(data::TDataSet& DataSet);
    void cdsItEntregaMercAfterDelete(data::TDataSet& DataSet);
    void cdsItEntregaMercAfterScroll(data::TDataSet& DataSet);
    void cdsItEntregaMercCDARVPRODValidate(data::TField& Sender);
    void Vd_Produto(bool required);
    void Vd_Marca(bool required);
    void dbgPadraoColExit(tk::TObject* Sender);
    void dbgPadraoEditButtonClick(tk::TObject* Sender);
    void dbgPadraoKeyPress(tk::TObject* Sender, char& Key) override;
    void dbgPadraoDrawColumnCell(tk::TObject* Sender, const tk::TRect& Rect, int DataCol, data::TColumn& Column,
                                 data::TGridDrawState State);
    void pgcPadraoExit(tk::TObject* Sender);

    // ---- delivery to AF relation ----
    void AtualizaRelac();

    // ---- consistency check (receipt/Consistency.cpp) ----
    void sbtConsisteEntrClick(tk::TObject* Sender);

    // ---- deletion, verification and listing (receipt/Deletion.cpp) ----
    void sbtExcluirClick(tk::TObject* Sender) override;
    void sbtVerificarClick(tk::TObject* Sender) override;
    void sbtImprimirClick(tk::TObject* Sender) override;
    void mnuListagemClick(tk::TObject* Sender) override;

private:
    void BuildHeader();
    void BuildPage();
    void BuildToolBarAndMenu();
    void BuildMessages();
    void DefineRecordSets();
    void DefineQueries();
    void BindHandlers();

    void LoadDelivery();
    void StartDelivery();
    void SendItems(bool updateRelation);
    // The server refused the pending change `id` because its row changed or
    // went meanwhile: that change alone is dropped, its row re-read from the
    // server, and the clerk told. False when no pending change has that id.
    bool DropRefusedChange(const std::string& id);
    void RefreshPending();
    void FocusItemField(const char* fieldName);
    bool ItemsEditing() const;
    // An item being edited or inserted is given up only when the clerk
    // agrees (then its typed values are discarded); true when nothing is
    // left in edit.
    bool DiscardTypedItem();

    // The company database's answers taken during one run of the consistency
    // check, which posts every item again unchanged but for its status: each
    // product and brand is looked up once for the run, not once per item. Only
    // what was found is kept; a code without an answer goes to the ordinary
    // look-up, which reports it as before.
    struct RunLookups {
        struct Product {
            std::string code, name, unit;  // CDPRODUTO, NMPRODUTO, SGUNIDADE
        };
        std::map<std::string, Product> products;    // by CDARVPROD
        std::map<std::string, std::string> brands;  // NMMARCA by CDMARCA
    };
    // The products of the tree codes `codes` read in a few queries; a
    // failure leaves them to the ordinary look-up.
    void PrefetchProducts(std::vector<std::string> codes);
    std::vector<std::string> DivergentPairs();
    void WriteStatuses(const std::function<std::string(const data::TDataSet&)>& statusOf);

    std::optional<RunLookups> runLookups_;
    // Keys (branch|delivery|sequence) of the items with an unsent change.
    std::set<std::string> pendingKeys_;
    int pendingCount_ = 0;  // the change count pendingKeys_ was taken at
    bool inPanelExit_ = false;
};

// Opens the receipt screen, or shows the one already open in normal size;
// in the one-branch mode, offers the import at once when the grid's data
// source is disabled, and closes the screen when the import is cancelled.
void CriaEntEstRebMerc();

}  // namespace Cli_ger11400
