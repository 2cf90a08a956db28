// The receipt screen's components: layout, message tables and the binding
// of every handler.
#include "ger11400/receipt/Cli_ger11400.h"

#include "host/forms/Labels.h"

#include <string>
#include <utility>
#include <vector>

namespace Cli_ger11400 {
namespace {

// Dark red, 192 of 255 in the red channel with no green or blue; BuildPage gives it to
// lblPendente.
constexpr tk::TColor kPendingColor = tk::RGB(0xC0, 0x00, 0x00);

// Draws the 16 by 16 picture for sbtConsisteEntr from text rows, one character per pixel. It is
// called once per state, and only the palette differs between the two, so a change to the drawing
// reaches both.
tk::TBitmap ConsisteLook(bool enabled) {
    // A check mark over a list: the delivery checked against its AFs.
    const std::vector<std::string> rows = {
        "oooooooooooooooo", "oooooooooooooooo", "o..............o", "o.kkkkkkkkkkkk.o",
        "o.k..........k.o", "o.k.bbbb.....k.o", "o.k.........gk.o", "o.k.bbbbbb.gg..o",
        "o.k.......ggg..o", "o.k.bgg..ggg...o", "o.k..ggggggk...o", "o.k...gggg.k...o",
        "o.k....gg..k...o", "o.kkkkkkkkkk...o", "o..............o", "oooooooooooooooo"};
    // Colours match the characters of "o.kbg" by position: 'k' is at index 2 and gives black or
    // gray, 'g' at index 4 gives green or silver. A new character in the rows needs an entry in
    // both places. 'o' and '.' share one colour, so the outer frame blends into the ground.
    const std::vector<tk::TColor> palette = {tk::clOlive, tk::clOlive, enabled ? tk::clBlack : tk::clGray,
                                             enabled ? tk::clNavy : tk::clGray, enabled ? tk::clGreen : tk::clSilver};
    tk::TBitmap look = tk::TBitmap::FromPattern(rows, "o.kbg", palette);
    look.SetTransparent(true);
    return look;
}

// Works on its own copy of the font, so the caller's stays as it was. BuildPage relies on this
// when it passes small through here for the grid cells and then uses the unaltered small for the
// titles.
tk::TFont Bold(tk::TFont font) {
    font.Style.Include(tk::fsBold);
    return font;
}

// Appends to the grid, so the order of the calls is the order of the columns from left to right.
// The column comes back by reference so that the caller can chain one more setting onto it.
data::TColumn& AddColumn(data::TDBGrid& grid, const std::string& field, int width) {
    data::TColumn& column = grid.Columns().Add();
    column.SetFieldName(field);
    column.SetWidth(width);
    return column;
}

}  // namespace

// The order of the steps matters. The record sets come first because BuildPage attaches data
// sources to them, and the controls and connections must exist before BindHandlers dereferences
// them.
TfrmEntEstRecMerc::TfrmEntEstRecMerc() {
    SetCaption("Recebimento de Mercadorias");
    SetFormStyle(tk::fsMDIChild);
    SetClientWidth(705);
    SetClientHeight(439);
    lblCodTela->SetCaption("GER11400");

    DefineRecordSets();
    DefineQueries();
    BuildToolBarAndMenu();
    BuildHeader();
    BuildPage();
    BuildMessages();

    netEntEstRecMerc = Create<host::TNetConnection>("netEntEstRecMerc");
    // Each connection names its own server object. The two stock names end alike but differ in the
    // prefix, Est against Est00000, so they are not interchangeable.
    netEntEstRecMerc->SetServerName("Ger11400.rdmEntEstRecMerc");
    netEstoque = Create<host::TNetConnection>("netEstoque");
    netEstoque->SetServerName("Est.rdmEstoque");
    netInfoProd = Create<host::TNetConnection>("netInfoProd");
    netInfoProd->SetServerName("Est00000.rdmEstoque");
    for (host::TNetConnection* net : {netEntEstRecMerc, netEstoque, netInfoProd}) net->SetThrowException(false);

    // Bound after everything is built, so that the property and data set assignments above run
    // none of these handlers on a half-made screen.
    BindHandlers();
    // Typing starts at the delivery number, although medCdFilial comes first in the tab order of
    // the header.
    SetActiveControl(medEntrega);
}

TfrmEntEstRecMerc::~TfrmEntEstRecMerc() {
    // Destroyed without being closed (its owner went): the next launch makes a new screen.
    if (frmEntEstRecMerc == this) {
        // The pointer and the flag must be reset together: CriaEntEstRebMerc tests only boStCriado
        // before it calls through the pointer. The comparison with this matters when a closed
        // screen is destroyed after its successor was created, since it must not clear the
        // successor's entry.
        frmEntEstRecMerc = nullptr;
        boStCriado = false;
    }
}

// Adds the check command twice, as a tool button and as a menu item, to the bar and menu the form
// already has. BindHandlers ties both to the same handler.
void TfrmEntEstRecMerc::BuildToolBarAndMenu() {
    sbtConsisteEntr = Create<host::TButtonFlat>("sbtConsisteEntr");
    sbtConsisteEntr->SetHint("Consistir Entrega");
    sbtConsisteEntr->SetShowHint(true);
    sbtConsisteEntr->SetLooks(ConsisteLook(true), ConsisteLook(false));
    // Starts disabled, as does mnuConsiste below. Code that enables one of them has to enable the
    // other, or the two ways to the command disagree.
    sbtConsisteEntr->SetEnabled(false);
    InsertToolButton(sbtConsisteEntr, sbtImprimir);
    sbtImprimir->SetEnabled(false);

    N1 = Create<tk::TMenuItem>("N1");
    N1->SetCaption("-");
    mnuManutencao->Add(N1);
    mnuConsiste = Create<tk::TMenuItem>("mnuConsiste");
    // The ampersand makes the letter after it, the first s of "sistir", the access key inside the
    // open menu; Ctrl+N works without opening it.
    mnuConsiste->SetCaption("Con&sistir Entrega");
    mnuConsiste->SetShortCut(tk::ShortCut('N', {tk::ssCtrl}));
    mnuManutencao->Add(mnuConsiste);

    for (tk::TMenuItem* item : {mnuListagem, mnuConfigImpressora, mnuIncluir, mnuAlterar, mnuExcluir, mnuProcurar,
                                mnuVerificar, mnuCancelar, mnuConfirmar, mnuConsiste})
        item->SetEnabled(false);
}

void TfrmEntEstRecMerc::BuildHeader() {
    panEntrega = Create<tk::TPanel>("panEntrega");
    panEntrega->SetParent(this);
    panEntrega->SetAlign(tk::alTop);
    // Panels aligned to the top are stacked by their Top value, so starting at the lower edge of
    // panMenu places this one beneath it.
    panEntrega->SetTop(panMenu->Top() + panMenu->Height());
    panEntrega->SetHeight(61);
    panEntrega->SetTabOrder(0);

    lblFilial = host::MakeLabel(this, panEntrega, "lblFilial", "Filial", 8, 12);

    medCdFilial = Create<tk::TMaskEdit>("medCdFilial");
    medCdFilial->SetParent(panEntrega);
    medCdFilial->SetBounds(64, 8, 41, 21);
    // Each 9 accepts a digit but does not demand one, so shorter codes can be typed. The 0 keeps
    // mask literals out of the text, and the last part shows empty positions as spaces.
    medCdFilial->SetEditMask("9999;0; ");
    medCdFilial->SetMaxLength(4);
    medCdFilial->SetColor(tk::clInfoBk);
    medCdFilial->SetTabStop(true);
    medCdFilial->SetTabOrder(0);

    btpFilial = Create<host::TBtnPesquisa>("btpFilial");
    btpFilial->SetParent(panEntrega);
    btpFilial->SetBounds(107, 8, 21, 21);
    btpFilial->SetTitle("Filial");
    // The button keeps the address of the data source, which has no data set yet; BuildPage
    // attaches qryFilial later. The same holds for dtsNumero and btpEntrega below.
    btpFilial->SetDataSource(&dtsFilial);
    btpFilial->SetAssociate(medCdFilial);
    btpFilial->SetEmptyError("Não há filial cadastrada.");
    btpFilial->SetHint("Pesquisar");
    btpFilial->SetShowHint(true);

    edtNmFilial = Create<tk::TEdit>("edtNmFilial");
    edtNmFilial->SetParent(panEntrega);
    edtNmFilial->SetBounds(130, 8, 260, 21);
    // Display only: disabled and skipped by the Tab key, which goes from medCdFilial to
    // medEntrega.
    edtNmFilial->SetEnabled(false);
    edtNmFilial->SetTabStop(false);
    edtNmFilial->SetColor(tk::clBtnFace);
    edtNmFilial->SetTabOrder(4);

    lblEntrega = host::MakeLabel(this, panEntrega, "lblEntrega", "Entrega", 8, 37);

    medEntrega = Create<tk::TMaskEdit>("medEntrega");
    medEntrega->SetParent(panEntrega);
    medEntrega->SetBounds(64, 33, 81, 21);
    // No edit mask is set here, so the length is the only limit on what can be typed at this
    // point.
    medEntrega->SetMaxLength(4);
    medEntrega->SetTabStop(true);
    medEntrega->SetTabOrder(1);

    btpEntrega = Create<host::TBtnPesquisa>("btpEntrega");
    btpEntrega->SetParent(panEntrega);
    btpEntrega->SetBounds(147, 33, 21, 21);
    btpEntrega->SetTitle("Entrega");
    btpEntrega->SetDataSource(&dtsNumero);
    btpEntrega->SetAssociate(medEntrega);
    btpEntrega->SetEmptyError("Não há entrega cadastrada.");
    btpEntrega->SetHint("Pesquisar");
    btpEntrega->SetShowHint(true);

    // Counts among the children of the form, where panEntrega is 0, and is unrelated to the
    // numbers used inside that panel.
    pgcPadrao->SetTabOrder(1);
}

void TfrmEntEstRecMerc::BuildPage() {
    dtsPadrao.SetDataSet(&cdsItEntregaMerc);

    // The item grid takes the height the window gives; the AF list and the
    // splitter keep theirs at the bottom.
    dbgPadrao->SetAlign(tk::alClient);
    dbgPadrao->SetTop(0);
    dbgPadrao->SetHeight(150);
    // Product code, name and unit are read-only; quantity and brand are left open for typing in
    // the grid.
    AddColumn(*dbgPadrao, "CDARVPROD", 95).SetReadOnly(true);
    AddColumn(*dbgPadrao, "NMPRODUTO", 286).SetReadOnly(true);
    AddColumn(*dbgPadrao, "SGUNIDADE", 28).SetReadOnly(true);
    AddColumn(*dbgPadrao, "QTENTRMERC", 76).Title().SetAlignment(tk::taRightJustify);
    AddColumn(*dbgPadrao, "CDMARCA", 119).SetButtonStyle(data::cbsNone);

    // A splitter resizes the neighbour on its own side, so it needs the same bottom alignment as
    // grbDadosProd and must end up directly above it. The Top values set further down arrange
    // that.
    splDivisao = Create<tk::TSplitter>("splDivisao");
    splDivisao->SetParent(scbFolhaDados);
    splDivisao->SetAlign(tk::alBottom);
    splDivisao->SetTop(150);
    splDivisao->SetHeight(3);

    panDescricao = Create<tk::TPanel>("panDescricao");
    panDescricao->SetParent(scbFolhaDados);
    panDescricao->SetAlign(tk::alBottom);
    panDescricao->SetHeight(25);
    panDescricao->SetBevelOuter(tk::bvLowered);
    // One row per label and text pair. The first two members point at the form's own pointers, so
    // the loop can store the created controls in them.
    struct Detail {
        tk::TLabel** label;
        data::TDBText** text;
        const char* labelName;
        const char* caption;
        const char* textName;
        const char* field;
    };
    const Detail details[] = {
        {&lblAlmoxarifado, &dbtCdAlmox, "lblAlmoxarifado", "Almoxarifado", "dbtCdAlmox", "CDALMOXARIFE"},
        {&lblLocalizacao, &dbtLocal, "lblLocalizacao", "Localização", "dbtLocal", "CDLOCALESTOQ"},
        {&lblLote, &dbtLote, "lblLote", "Lote", "dbtLote", "NRLOTEESTQ"},
        {&lblSubLote, &dbtSubLote, "lblSubLote", "SubLote", "dbtSubLote", "NRSUBLOTE"},
    };
    // Running horizontal position. With a first label 70 wide, its text starts at 8 + 70 + 6 = 84
    // and the next label at 84 + 90 = 174. A longer caption therefore pushes everything after it
    // to the right.
    int left = 8;
    for (const Detail& d : details) {
        *d.label = host::MakeLabel(this, panDescricao, d.labelName, d.caption, left, 6);
        left += (*d.label)->Width() + 6;
        auto* text = Create<data::TDBText>(d.textName);
        text->SetParent(panDescricao);
        text->SetBounds(left, 6, 60, 16);
        text->SetAutoSize(true);
        // The texts show the current record of cdsItEntregaMerc, so they change as the user moves
        // between items.
        text->SetDataSource(&dtsPadrao);
        text->SetDataField(d.field);
        *d.text = text;
        left += 90;
    }

    grbDadosProd = Create<tk::TGroupBox>("grbDadosProd");
    grbDadosProd->SetParent(scbFolhaDados);
    grbDadosProd->SetAlign(tk::alBottom);
    grbDadosProd->SetHeight(150);
    // Bottom up: the item details, the AF list, the splitter (each moved
    // below the others in turn).
    splDivisao->SetTop(100000);
    // These large values are not positions; alignment replaces them. Only their order counts:
    // 100000, 200000, 300000 from top to bottom.
    grbDadosProd->SetTop(200000);
    panDescricao->SetTop(300000);
    grbDadosProd->SetCaption(" Autorizações de Fornecimento");
    grbDadosProd->SetFont(Bold(grbDadosProd->Font()));

    Shape1 = Create<tk::TShape>("Shape1");
    Shape1->SetParent(grbDadosProd);
    Shape1->SetAlign(tk::alTop);
    Shape1->SetHeight(1);

    dtsAutFEntr.SetDataSet(&cdsAutFEntr);
    dbgEntregaAF = Create<data::TDBGrid>("dbgEntregaAF");
    dbgEntregaAF->SetParent(grbDadosProd);
    dbgEntregaAF->SetAlign(tk::alClient);
    dbgEntregaAF->SetTabStop(true);
    // The whole row is highlighted, and stays so when the focus moves to another control.
    dbgEntregaAF->SetOptions(
        {data::dgTitles, data::dgColLines, data::dgRowLines, data::dgRowSelect, data::dgAlwaysShowSelection});
    dbgEntregaAF->SetReadOnly(true);
    dbgEntregaAF->SetBorderStyle(tk::bsNone);
    dbgEntregaAF->SetColor(tk::clInfoBk);
    tk::TFont small = dbgEntregaAF->Font();
    small.Name = "Arial";
    // A negative height gives the size of the characters themselves, here 9 pixels, without the
    // extra leading.
    small.Height = -9;
    dbgEntregaAF->SetFont(Bold(small));
    dbgEntregaAF->SetTitleFont(small);
    dbgEntregaAF->SetTag(6);
    dbgEntregaAF->SetDataSource(&dtsAutFEntr);
    AddColumn(*dbgEntregaAF, "FORNECEDOR", 258);
    AddColumn(*dbgEntregaAF, "NRAUTOFORN", 99);
    AddColumn(*dbgEntregaAF, "DTPROGENTAF", 77);

    dbtNome->SetDataField("NMPRODUTO");
    dbtNome->SetWidth(300);
    lblPendente = Create<tk::TLabel>("lblPendente");
    lblPendente->SetParent(panNavigator);
    lblPendente->SetBounds(312, 6, 160, 16);
    tk::TFont pendingFont = Bold(lblPendente->Font());
    pendingFont.Color = kPendingColor;
    lblPendente->SetFont(pendingFont);
    // Hidden from the start, so a newly opened screen shows no pending notice.
    lblPendente->SetVisible(false);

    dtsNumero.SetDataSet(&cdsNumero);
    dtsFilial.SetDataSet(&qryFilial);
    dtsAutoForne.SetDataSet(&cdsAutoForne);
    dtsMarca.SetDataSet(&cdsMarca);
    dtsMarcaProd.SetDataSet(&qryMarcas);
    // These sources are members of the form rather than made through Create, so they get their
    // names here. The first entry spells out std::pair because the loop takes the element type
    // from it; the bare braces after it could not supply one.
    for (auto [source, name] : {std::pair{&dtsNumero, "dtsNumero"},
                                {&dtsFilial, "dtsFilial"},
                                {&dtsAutFEntr, "dtsAutFEntr"},
                                {&dtsAutoForne, "dtsAutoForne"},
                                {&dtsMarca, "dtsMarca"},
                                {&dtsMarcaProd, "dtsMarcaProd"}})
        source->SetName(name);
}

void TfrmEntEstRecMerc::BuildMessages() {
    // Each row holds a key, an empty second column and the text. Item_Alterado and Item_Excluido
    // begin in lower case because they continue a sentence, so they need the item named in front
    // of them.
    msgPadrao->SetRows({
        {"Excl", "", "Confirma exclusão?"},
        {"Numero_Cad", "", "Entrega não cadastrada."},
        {"Prod_inf", "", "Produto deve ser informado."},
        {"Quant_Inv", "", "Quantidade deve ser maior que zero."},
        {"Marca", "", "Marca"},
        {"Marca_Inf", "", "Marca deve ser informada."},
        {"Data_Inf", "", "Data de entrega deve ser informada."},
        {"Marca_NCad", "", "Marca não cadastrada."},
        {"Conf", "", "Existem produtos com quantidade divergente da AF."},
        {"Btn1", "", "Confirmar"},
        {"Btn2", "", "Ignorar"},
        {"Btn3", "", "Cancelar"},
        {"Quant_Inf", "", "Quantidade do produto deve ser informada."},
        {"Fili_Cad", "", "Filial não cadastrada."},
        {"Fili_inf", "", "Filial deve ser informada."},
        {"Prod_Cad", "", "Produto não cadastrado."},
        {"Item_Bloq", "", "Item com status C não pode ser alterado nem excluído."},
        {"Pend_Desc", "",
         "Existem alterações de itens não enviadas ao servidor. Descartá-las e escolher outra entrega?"},
        {"Pend_Fech", "", "Existem alterações de itens não enviadas ao servidor. Descartá-las e fechar a tela?"},
        {"Item_Desc", "", "Há um item em edição que ainda não foi salvo. Descartar o que foi digitado?"},
        {"Item_Alterado", "",
         "foi alterado por outro usuário; a sua alteração deste item foi descartada e o item foi relido do servidor."},
        {"Item_Excluido", "",
         "foi excluído por outro usuário; a sua alteração deste item foi descartada e o item saiu da lista."},
    });
    // The keys Excl and Conf exist in msgPadrao too, and Conf has a different text there, so the
    // choice of table decides which message appears.
    msgMensagensPadroes->SetRows({
        {"Excl", "", "Confirma exclusão?"},
        {"Canc", "", "Cancelar operação?"},
        {"Conf", "", "Confirma operação?"},
    });
}

void TfrmEntEstRecMerc::BindHandlers() {
    OnCloseQuery = [this](tk::TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
    medCdFilial->OnChange = [this](tk::TObject* s) { medCdFilialChange(s); };
    medCdFilial->OnExit = [this](tk::TObject* s) { medCdFilialExit(s); };
    btpFilial->OnBeforePesq = [this](tk::TObject* s, bool& c) { btpFilialBeforePesq(s, c); };
    btpFilial->OnAfterPesq = [this](tk::TObject* s) { btpFilialAfterPesq(s); };
    medEntrega->OnExit = [this](tk::TObject* s) { medEntregaExit(s); };
    btpEntrega->OnBeforePesq = [this](tk::TObject* s, bool& c) { btpEntregaBeforePesq(s, c); };
    btpEntrega->OnAfterPesq = [this](tk::TObject* s) { btpEntregaAfterPesq(s); };
    panEntrega->OnEnter = [this](tk::TObject* s) { panEntregaEnter(s); };
    panEntrega->OnExit = [this](tk::TObject* s) { panEntregaExit(s); };
    pgcPadrao->OnExit = [this](tk::TObject* s) { pgcPadraoExit(s); };

    cdsEntregMerc.AfterPost = [this](data::TDataSet& ds) { cdsEntregMercAfterPost(ds); };
    cdsEntregMerc.AfterDelete = [this](data::TDataSet& ds) { cdsEntregMercAfterDelete(ds); };
    cdsEntregMerc.AfterCancel = [this](data::TDataSet& ds) { cdsEntregMercAfterCancel(ds); };

    netEntEstRecMerc->BeforeConnect = [this](tk::TObject* s) { netEntEstRecMercBeforeConnect(s); };
    netEstoque->BeforeConnect = [this](tk::TObject* s) { netEstoqueBeforeConnect(s); };
    netInfoProd->BeforeConnect = [this](tk::TObject* s) { netInfoProdBeforeConnect(s); };

    cdsItEntregaMerc.BeforeInsert = [this](data::TDataSet& ds) { cdsItEntregaMercBeforeInsert(ds); };
    cdsItEntregaMerc.OnNewRecord = [this](data::TDataSet& ds) { cdsItEntregaMercNewRecord(ds); };
    cdsItEntregaMerc.AfterInsert = [this](data::TDataSet& ds) { cdsItEntregaMercAfterInsert(ds); };
    cdsItEntregaMerc.BeforeEdit = [this](data::TDataSet& ds) { cdsItEntregaMercBeforeEdit(ds); };
    cdsItEntregaMerc.BeforePost = [this](data::TDataSet& ds) { cdsItEntregaMercBeforePost(ds); };
    cdsItEntregaMerc.AfterPost = [this](data::TDataSet& ds) { cdsItEntregaMercAfterPost(ds); };
    cdsItEntregaMerc.BeforeDelete = [this](data::TDataSet& ds) { cdsItEntregaMercBeforeDelete(ds); };
    cdsItEntregaMerc.AfterDelete = [this](data::TDataSet& ds) { cdsItEntregaMercAfterDelete(ds); };
    cdsItEntregaMerc.AfterScroll = [this](data::TDataSet& ds) { cdsItEntregaMercAfterScroll(ds); };
    cdsItEntregaMerc.FieldByName("CDARVPROD").OnValidate = [this](data::TField& f) {
        cdsItEntregaMercCDARVPRODValidate(f);
    };

    dbgPadrao->OnColExit = [this](tk::TObject* s) { dbgPadraoColExit(s); };
    dbgPadrao->OnEditButtonClick = [this](tk::TObject* s) { dbgPadraoEditButtonClick(s); };
    dbgPadrao->OnDrawColumnCell = [this](tk::TObject* s, const tk::TRect& r, int col, data::TColumn& c,
                                         data::TGridDrawState st) { dbgPadraoDrawColumnCell(s, r, col, c, st); };

    // A reload anywhere (the verify action, a new delivery) also renews the
    // pending marks.
    dtsPadrao.OnDataChange = [this](data::TDataSource&, data::TField* field) {
        if (field == nullptr && cdsItEntregaMerc.ChangeCount() != pendingCount_) RefreshPending();
    };
    for (data::TDataSource* source : {&dtsAutoForne, &dtsMarca, &dtsMarcaProd})
        source->OnStateChange = [this](data::TDataSource&) {
            if (!cdsItEntregaMerc.ControlsDisabled()) dtsPadraoStateChange(&dtsPadrao);
        };

    sbtConsisteEntr->OnClick = [this](tk::TObject* s) { sbtConsisteEntrClick(s); };
    mnuConsiste->OnClick = [this](tk::TObject* s) { sbtConsisteEntrClick(s); };
}

}  // namespace Cli_ger11400
