// The import dialog's frame: components, record sets, queries, message
// table, handler binding, creation, activation, cancel and its launcher.
#include "ger11400/import/Cli_ger11401.h"

#include "ger11400/receipt/Cli_ger11400.h"

#include "host/forms/Labels.h"
#include "host/services/Consiste.h"

#include "tk/Forms.h"

#include <initializer_list>

namespace Cli_ger11401 {
namespace {

// Builds the import dialog entirely in code and runs it. The constructor defines the record sets
// and queries, then the filter, list, images and message table, and binds the events at the end,
// when the controls they hang on exist. CriaImporta creates the form and blocks in ShowModal; the
// outcome comes back through boConfirma, which lives outside the class, as do stFilial and
// frmImporta. The branch and the server connection are taken from the receipt screen, so that
// screen has to be open first and stay open while the dialog works.
template <class T>
T* MakeField(tk::TForm* form, tk::TWinControl* parent, const std::string& name, int left, int top, int width,
             int tabOrder) {
    auto* control = form->Create<T>(name);
    control->SetParent(parent);
    control->SetBounds(left, top, width, 21);
    control->SetTabStop(true);
    control->SetTabOrder(tabOrder);
    return control;
}

// The fixed 21 x 21 size matches the height MakeField gives its edits, so a button placed with the
// same top lines up with the edit it serves. Unlike MakeField, it sets neither tab stop nor tab
// order.
host::TBtnPesquisa* MakeSearch(tk::TForm* form, tk::TWinControl* parent, const std::string& name, int left, int top,
                               tk::TWinControl* associate, data::TDataSource* source, const char* emptyError) {
    auto* button = form->Create<host::TBtnPesquisa>(name);
    button->SetParent(parent);
    button->SetBounds(left, top, 21, 21);
    button->SetHint("Pesquisar");
    button->SetShowHint(true);
    button->SetAssociate(associate);
    button->SetTitle("Fornecedor");
    button->SetDataSource(source);
    button->SetEmptyError(emptyError);
    return button;
}

// The check-box looks: a white 9 x 9 box with a black top and left edge and a
// silver right and bottom shadow, on olive (the transparent colour); the
// ticked one holds a black tick.
tk::TBitmap CheckBoxLook(bool ticked) {
    // Each string is one pixel row and each letter one pixel. Rows 0-2 and 12-15 keep the olive
    // fill, and columns 3 to 11 of rows 3 to 11 make up the 9 x 9 box. Every row must stay 16
    // letters long.
    std::vector<std::string> rows(16, std::string(16, 'o'));
    rows[3] = "ooobbbbbbbbsoooo";
    for (int y = 4; y <= 10; ++y) rows[y] = "ooobwwwwwwwsoooo";
    rows[11] = "ooosssssssssoooo";
    if (ticked) {
        // The tick is 7 x 7, exactly the white inside of the box, which starts at row 4, column 4.
        // The 'b' at tick[1][6], for example, lands on rows[5][10], the last white column, so the
        // tick never overwrites the border.
        const std::vector<std::string> tick = {".......", "......b", ".....bb", "b...bbb",
                                               "bb.bbb.", "bbbbb..", ".bbb..."};
        for (std::size_t y = 0; y < tick.size(); ++y)
            for (std::size_t x = 0; x < tick[y].size(); ++x)
                if (tick[y][x] == 'b') rows[4 + y][4 + x] = 'b';
    }
    // The letters of "obws" pair by position with the colours after them: o olive, b black, w
    // white, s silver. Reordering one list without the other recolours the box.
    tk::TBitmap look = tk::TBitmap::FromPattern(rows, "obws", {tk::clOlive, tk::clBlack, tk::clWhite, tk::clSilver});
    look.SetTransparent(true);
    look.SetTransparentColor(tk::clOlive);
    return look;
}

// The receipt screen the dialog works for; without one the dialog cannot
// work, which is reported instead of reaching a screen that is gone.
Cli_ger11400::TfrmEntEstRecMerc& OpenReceiptScreen() {
    // Either sign is enough to refuse: the created flag being off or the pointer being null. The
    // pointer is dereferenced only after both have passed.
    if (!Cli_ger11400::boStCriado || Cli_ger11400::frmEntEstRecMerc == nullptr)
        throw tk::Exception("A importação de AF precisa da tela de recebimento aberta.");
    return *Cli_ger11400::frmEntEstRecMerc;
}

}  // namespace

TfrmImporta::TfrmImporta() {
    SetCaption("Importação de AF");
    SetHelpContext(10811200);
    lblCodTela->SetCaption("GER11401");

    // BindHandlers goes through the control pointers that BuildFilter and BuildList fill and that
    // are null until then, so it has to come after both. SetActiveControl needs medFornecedor for
    // the same reason.
    DefineRecordSets();
    DefineQueries();
    BuildFilter();
    BuildList();
    BuildImages();
    BuildMessages();
    BindHandlers();
    SetActiveControl(medFornecedor);
}

TfrmImporta::~TfrmImporta() {
    // CriaImporta may already have pointed frmImporta at a newer dialog while this one was waiting
    // to be disposed of. Clearing it without the comparison would lose the newer dialog.
    if (frmImporta == this) frmImporta = nullptr;
}

void TfrmImporta::DefineRecordSets() {
    using data::ftDateTime;
    using data::ftFixedChar;
    using data::ftFloat;
    using data::ftString;

    cdsNumeroAF.SetName("cdsNumeroAF");
    cdsNumeroAF.AddField("NRAUTOFORN", ftString, 10).SetDisplayLabel("N° de AF        ");

    cdsAutoForne.SetName("cdsAutoForne");
    // The one-character flag behind the tick column, which BuildList puts first in the grid.
    cdsAutoForne.AddField("IDCHECK", ftFixedChar, 1);
    cdsAutoForne.AddField("NRAUTOFORN", ftString, 10).SetDisplayLabel("Nº da AF");
    cdsAutoForne.AddField("DTAUTOFORN", ftDateTime).SetVisible(false);
    cdsAutoForne.AddField("IDTPIJURFORN", ftString, 1).SetVisible(false);
    cdsAutoForne.AddField("DTPROGENTAF", ftDateTime).SetDisplayLabel("Data Entrega");
    cdsAutoForne.AddField("NRINSJURFORN", ftString, 20);
    cdsAutoForne.AddField("CDFORNECED", ftString, 21);
    // The handler is attached here because AddField hands back the field. The lambda holds this,
    // which is sound because the record set is a member and goes away with the dialog.
    cdsAutoForne.AddField("FORNECEDOR", ftString, 64).OnGetText = [this](data::TField& f, std::string& t, bool d) {
        cdsAutoForneFORNECEDORGetText(f, t, d);
    };
    cdsAutoForne.AddField("NMRAZSOCFORN", ftString, 40).SetVisible(false);
    cdsAutoForne.AddField("CDOPERADOR", ftString, 12).SetDisplayLabel("Operador");
    cdsAutoForne.AddField("VRIMPOSTOT", ftFloat).SetVisible(false);
    data::TField& total = cdsAutoForne.AddField("VRTOTALAF", ftFloat);
    total.SetDisplayLabel("Valor");
    // Groups thousands and keeps two decimals: 1234.5 reads 1,234.50 where the comma is the
    // thousands separator.
    total.SetDisplayFormat("#,##0.00");
    cdsAutoForne.AddField("CDFILDEST", ftString, 4).SetVisible(false);
    cdsAutoForne.AddField("CDFILLANC", ftString, 4).SetVisible(false);

    cdsItemAutF.SetName("cdsItemAutF");
    // Only the string fields have a length; numbers and dates carry size 0 in the table.
    struct Def {
        const char* name;
        data::TFieldType type;
        int size;
    };
    for (const Def& d : std::initializer_list<Def>{{"CDPRODUTO", ftString, 10},
                                                   {"CDMARCA", ftString, 5},
                                                   {"QTPROGENTAF", ftFloat, 0},
                                                   {"VRPREUNIAF", ftFloat, 0},
                                                   {"VRITEMTOTA", ftFloat, 0},
                                                   {"VRITEMDESC", ftFloat, 0},
                                                   {"NMMARCA", ftString, 20},
                                                   {"CDFILDEST", ftString, 4},
                                                   {"CDFILLANC", ftString, 4},
                                                   {"NRAUTOFORN", ftString, 10},
                                                   {"DTPROGENTAF", ftDateTime, 0},
                                                   {"VRPERDESAF", ftFloat, 0},
                                                   {"CDARVPROD", ftString, 20},
                                                   {"NMPRODUTO", ftString, 50},
                                                   {"SGUNIDADE", ftString, 10},
                                                   {"CDPRODESTO", ftString, 10},
                                                   {"NRLOTEESTQ", ftString, 20},
                                                   {"NRSUBLOTE", ftString, 4},
                                                   {"CDPRODPRODAF", ftString, 10}})
        cdsItemAutF.AddField(d.name, d.type, d.size);

    cdsParamEst.SetName("cdsParamEst");
    cdsParamEst.AddField("IDBLOQFORIRR", ftString, 1);
    // cdsQualifForn takes its fields from the packet: only its emptiness counts.
    cdsQualifForn.SetName("cdsQualifForn");

    dtsNumeroAF.SetName("dtsNumeroAF");
    dtsNumeroAF.SetDataSet(&cdsNumeroAF);
    dtsAutoForne.SetName("dtsAutoForne");
    dtsAutoForne.SetDataSet(&cdsAutoForne);

    // Registration uses each set's own name, so this loop must stay after the SetName calls above.
    // A new record set needs a name and an entry here.
    for (data::TDataSet* ds : std::initializer_list<data::TDataSet*>{&cdsNumeroAF, &cdsAutoForne, &cdsItemAutF,
                                                                     &cdsParamEst, &cdsQualifForn})
        RegisterDataSet(ds->Name(), ds);
}

void TfrmImporta::DefineQueries() {
    using data::ftString;

    // Feeds the supplier search through dtsFornecedor. It has no parameters and is reopened before
    // each search, so suppliers added meanwhile appear.
    qryFornecedor.SetName("qryFornecedor");
    qryFornecedor.SetAllSQL(
        {"SELECT CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN", "FROM FORNECEDOR", "ORDER BY NMRAZSOCFORN"});
    data::TField& code = qryFornecedor.AddField("CDFORNECED", ftString, 21);
    code.SetRequired(true);
    code.SetVisible(false);
    data::TField& inscription = qryFornecedor.AddField("NRINSJURFORN", ftString, 20);
    inscription.SetDisplayLabel("Inscrição");
    // The inscription is shown under the picture of the row's person type. The handler reads
    // IDTPIJURFORN from the same row, so that column must stay in the SELECT although it is
    // hidden.
    inscription.OnGetText = [this](data::TField& f, std::string& t, bool d) {
        qryFornecedorNRINSJURFORNGetText(f, t, d);
    };
    qryFornecedor.AddField("NMRAZSOCFORN", ftString, 40).SetDisplayLabel("Razão Social");
    qryFornecedor.AddField("IDTPIJURFORN", ftString, 1).SetVisible(false);
    dtsFornecedor.SetName("dtsFornecedor");
    dtsFornecedor.SetDataSet(&qryFornecedor);

    // CheckSupplier fills P_NRINSJURFORN and takes the name from the row found;
    // CheckedSupplierCode later reads CDFORNECED from that same open row. Dropping either column
    // from the SELECT breaks one of them.
    qryVdFornecedor.SetName("qryVdFornecedor");
    qryVdFornecedor.SetAllSQL({"SELECT NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN, CDFORNECED", "FROM FORNECEDOR",
                               "WHERE (NRINSJURFORN = :P_NRINSJURFORN)"});
    qryVdFornecedor.AddField("NRINSJURFORN", ftString, 20);
    qryVdFornecedor.AddField("NMRAZSOCFORN", ftString, 40);
    qryVdFornecedor.AddField("IDTPIJURFORN", ftString, 1);
    qryVdFornecedor.AddField("CDFORNECED", ftString, 21).SetRequired(true);

    qryVerifForn.SetName("qryVerifForn");
    qryVerifForn.SetAllSQL({"SELECT", "IDSITUCADA", "FROM", "FORNECEDOR", "WHERE", "(CDFORNECED = :P_CDFORNECED)"});
    qryVerifForn.AddField("IDSITUCADA", ftString, 1);

    qryParamGeral.SetName("qryParamGeral");
    // The join with FILIAL means that a parameter row whose branch is not registered yields no
    // row, and DsParGerFis then answers "".
    const std::vector<std::string> lines = {"SELECT",
                                            "SUBSTR(P.DSPARGERFIS,1,1) DSPARGERFIS, F.CDFILIAL",
                                            "FROM",
                                            "PARAMGERAL P, FILIAL F",
                                            "WHERE",
                                            "P.CDFILIAL = :P_CDFILIAL AND",
                                            "P.CDFILIAL = F.CDFILIAL"};
    qryParamGeral.SetAllSQL(lines);
    std::vector<std::string> mssql = lines;
    // SQL Server spells the function SUBSTRING, so only the second line differs between the two
    // dialects. The index 1 is tied to the order of the lines above: inserting a line before it
    // would overwrite the wrong one.
    mssql[1] = "SUBSTRING(P.DSPARGERFIS,1,1) DSPARGERFIS, F.CDFILIAL";
    qryParamGeral.SetSQL_MSSQL(mssql);
    qryParamGeral.AddField("DSPARGERFIS", ftString, 2048);
    qryParamGeral.AddField("CDFILIAL", ftString, 4).SetRequired(true);

    for (data::TDataSet* ds :
         std::initializer_list<data::TDataSet*>{&qryFornecedor, &qryVdFornecedor, &qryVerifForn, &qryParamGeral})
        RegisterDataSet(ds->Name(), ds);
}

// The filter box takes a fixed strip of 105 at the top of grbDadosRel; the list box that BuildList
// adds is aligned to the client area and gets the rest.
void TfrmImporta::BuildFilter() {
    GroupBox1 = Create<tk::TGroupBox>("GroupBox1");
    GroupBox1->SetParent(grbDadosRel);
    GroupBox1->SetAlign(tk::alTop);
    GroupBox1->SetHeight(105);
    GroupBox1->SetTabOrder(0);

    panFiltro = Create<tk::TPanel>("panFiltro");
    panFiltro->SetParent(GroupBox1);
    panFiltro->SetAlign(tk::alClient);
    panFiltro->SetBevelOuter(tk::bvNone);
    panFiltro->SetTabOrder(0);

    lblFornecedor = host::MakeLabel(this, panFiltro, "lblFornecedor", "Fornecedor", 8, 12, "Arial");
    medFornecedor = MakeField<tk::TMaskEdit>(this, panFiltro, "medFornecedor", 88, 8, 128, 0);
    btpFiltroFornecedor = MakeSearch(this, panFiltro, "btpFiltroFornecedor", 218, 8, medFornecedor, &dtsFornecedor,
                                     "Não há fornecedor cadastrado.");
    btpFiltroFornecedor->SetPesqChave(true);
    edtNmFornecedor = MakeField<tk::TEdit>(this, panFiltro, "edtNmFornecedor", 241, 8, 209, 7);
    // The name is display only: the supplier check and the supplier search write it. Being
    // disabled and out of the tab order, it undoes the tab stop that MakeField sets for its
    // controls.
    edtNmFornecedor->SetEnabled(false);
    edtNmFornecedor->SetTabStop(false);
    edtNmFornecedor->SetColor(tk::clBtnFace);

    lblDtInicial = host::MakeLabel(this, panFiltro, "lblDtInicial", "Data Inicial", 8, 40);
    depDtInicial = MakeField<host::TDateEditPlus>(this, panFiltro, "depDtInicial", 88, 36, 100, 1);
    lblDtFinal = host::MakeLabel(this, panFiltro, "lblDtFinal", "Data Final", 218, 40);
    depDtFinal = MakeField<host::TDateEditPlus>(this, panFiltro, "depDtFinal", 296, 36, 100, 2);
    // Both ends of the period get the same settings, so that Vd_Data compares like with like. The
    // day names start on Sunday.
    for (host::TDateEditPlus* date : {depDtInicial, depDtFinal}) {
        date->SetValidColor(tk::clBlue);
        date->SetKeepTime(false);
        date->SetWeekDays({"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"});
    }

    lblSituacao = host::MakeLabel(this, panFiltro, "lblSituacao", "Situação", 8, 68);
    cbbSituacao = MakeField<tk::TComboBox>(this, panFiltro, "cbbSituacao", 88, 64, 121, 3);
    cbbSituacao->SetStyle(tk::csDropDownList);
    // The order is relied on elsewhere: the key handlers select index 0 for B and 1 for E, and the
    // AF number calls send both the index and the text. Index -1 below means that no situation is
    // chosen.
    cbbSituacao->SetItems({"Baixa Parcial", "Em Aberto"});
    cbbSituacao->SetItemIndex(-1);
    lblNumeroAF = host::MakeLabel(this, panFiltro, "lblNumeroAF", "N° da AF", 218, 68);
    medNumeroAF = MakeField<tk::TMaskEdit>(this, panFiltro, "medNumeroAF", 296, 64, 100, 4);
    // Ten characters is also the size of NRAUTOFORN in the record sets and the width that
    // Vd_NumeroAF passes to Ajusta.
    medNumeroAF->SetMaxLength(10);
    btpNumeroAF =
        MakeSearch(this, panFiltro, "btpNumeroAF", 398, 64, medNumeroAF, &dtsNumeroAF, "Não há AF cadastrada.");
}

void TfrmImporta::BuildList() {
    grbDadosProd = Create<tk::TGroupBox>("grbDadosProd");
    grbDadosProd->SetParent(grbDadosRel);
    grbDadosProd->SetAlign(tk::alClient);
    grbDadosProd->SetCaption(" Autorizações de Fornecimento");
    // The group box has its own bold font; the grid inside it is given separate fonts further
    // down.
    tk::TFont boxFont;
    boxFont.Name = "MS Sans Serif";
    boxFont.Height = -12;
    boxFont.Style.Include(tk::fsBold);
    grbDadosProd->SetFont(boxFont);
    grbDadosProd->SetTabOrder(1);

    Shape1 = Create<tk::TShape>("Shape1");
    Shape1->SetParent(grbDadosProd);
    Shape1->SetAlign(tk::alTop);
    Shape1->SetHeight(1);

    dbgAutoForne = Create<data::TDBGrid>("dbgAutoForne");
    dbgAutoForne->SetParent(grbDadosProd);
    dbgAutoForne->SetAlign(tk::alClient);
    dbgAutoForne->SetTabStop(true);
    dbgAutoForne->SetTag(6);
    dbgAutoForne->SetBorderStyle(tk::bsNone);
    dbgAutoForne->SetColor(tk::clInfoBk);
    tk::TFont gridFont;
    gridFont.Name = "Arial";
    gridFont.Height = -10;
    // Copied before bold is added to gridFont, so the titles stay in normal weight while the cells
    // are bold. Swapping these two lines would make both bold.
    tk::TFont titleFont = gridFont;
    gridFont.Style.Include(tk::fsBold);
    dbgAutoForne->SetFont(gridFont);
    dbgAutoForne->SetTitleFont(titleFont);
    // Whole rows are selected and dgEditing is left out, so cells cannot be typed into; ticking is
    // left to the click and key handlers. dgAlwaysShowSelection keeps the current row marked while
    // the focus is elsewhere.
    dbgAutoForne->SetOptions({data::dgTitles, data::dgColLines, data::dgRowLines, data::dgTabs, data::dgRowSelect,
                              data::dgAlwaysShowSelection, data::dgConfirmDelete, data::dgCancelOnExit});
    dbgAutoForne->SetDefaultDrawing(true);
    dbgAutoForne->SetDataSource(&dtsAutoForne);

    struct Col {
        const char* field;
        int width;
        tk::TAlignment titleAlignment;
    };
    // Position matters: the code below reaches the tick column as index 0 and the supplier column
    // as index 1. A column inserted before them would receive their captions and font.
    for (const Col& c : std::initializer_list<Col>{{"IDCHECK", 16, tk::taCenter},
                                                   {"FORNECEDOR", 173, tk::taLeftJustify},
                                                   {"NRAUTOFORN", 67, tk::taLeftJustify},
                                                   {"DTPROGENTAF", 66, tk::taLeftJustify},
                                                   {"CDOPERADOR", 77, tk::taLeftJustify},
                                                   {"VRTOTALAF", 56, tk::taRightJustify}}) {
        data::TColumn& column = dbgAutoForne->Columns().Add();
        column.SetFieldName(c.field);
        column.SetWidth(c.width);
        column.Title().SetAlignment(c.titleAlignment);
    }
    data::TColumn& check = dbgAutoForne->Columns()[0];
    check.Title().SetCaption("a");  // a check mark in the Marlett font
    // A copy of the title font, so the symbol font applies to this one title and the others keep
    // Arial.
    tk::TFont marlett = titleFont;
    marlett.Name = "Marlett";
    marlett.Height = -13;
    check.Title().SetFont(marlett);
    // FORNECEDOR gets no display label in DefineRecordSets, unlike the four columns after it, so
    // its title is written here.
    dbgAutoForne->Columns()[1].Title().SetCaption("Fornecedor");
}

void TfrmImporta::BuildImages() {
    // Each entry carries the address of a member pointer, which lets one loop create both images
    // and store them in imgChecked and imgUnChecked.
    struct Look {
        tk::TImage** image;
        const char* name;
        bool ticked;
    };
    for (const Look& l : {Look{&imgChecked, "imgChecked", true}, Look{&imgUnChecked, "imgUnChecked", false}}) {
        auto* image = Create<tk::TImage>(l.name);
        image->SetParent(grbDadosRel);
        image->SetBounds(0, 0, 16, 16);
        image->SetPicture(CheckBoxLook(l.ticked));
        image->SetTransparent(true);
        // The images are never shown on the form itself; they only keep the two pictures at hand.
        image->SetVisible(false);
        *l.image = image;
    }
}

void TfrmImporta::BuildMessages() {
    // The first text of each row is the key that Fail and CheckSupplier look up: Vd_Data passes
    // "Data_Inv" and gets the message about the date order. The keys are plain strings, so
    // renaming one here without its callers goes unnoticed by the compiler.
    msgPadrao->SetRows({
        {"Fili_Inf", "", "Filial deve ser informada."},
        {"Fili_Cad", "", "Filial não cadastrada."},
        {"J", "", "&Insc. (C.G.C)"},
        {"F", "", "&Insc. (C.P.F)"},
        {"O", "", "&Insc. (Código)"},
        {"I", "", "&Insc. (Jurídica)"},
        {"Forn_Inf", "", "Fornecedor deve  ser informado."},
        {"Forn_Cad", "", "Fornecedor não cadastrado."},
        {"NAF_Inf", "", "Número da AF deve ser informado."},
        {"NAF_Cad", "", "Autorização de fornecimento não cadastrada."},
        {"CGC_inv", "", "C.G.C. inválido."},
        {"CPF_inv", "", "C.P.F. inválido."},
        {"NotaFiscal_Inf", "", "Não há notas fiscais geradas para a AF informada."},
        {"Import_ok", "", "A importacão foi realizada com sucesso."},
        {"Forn_Ina", "", "Fornecedor informado encontra-se inativo."},
        {"Qualif_Forn", "", "Fornecedor não qualificado ou com qualificação vencida."},
        {"AF_Inf", "", "AF deve ser informada."},
        {"DtFin_Inf", "", "Data final deve ser informada."},
        {"DtIn_Inf", "", "Data inicial deve ser informada."},
        {"Data_Inv", "", "Data inicial deve ser menor ou igual a data final."},
        {"Num_Cad", "", "Numero de AF não cadastrado."},
        {"Forn_Dif", "", "Não é possível selecionar AF de fornecedores distintos."},
        {"DescLote_Inf", "", "Descrição de número de lote deve ser informada na tela 'Parâmetros de Estoque'."},
        {"tipoOper_Inf", "", "Tipo de Operação deve ser informado."},
        {"NTipoOper_Cad", "", "Tipo de operação não cadastrada."},
        {"NTipoOper_Valid", "", "Origem do tipo de operação deve ser entre Fornecedor."},
    });
}

// Confirm, cancel and creation are missing here because they override methods of the base form.
// The text handlers of the record sets are attached where their fields are defined.
void TfrmImporta::BindHandlers() {
    OnActivate = [this](tk::TObject* s) { FormActivate(s); };

    medFornecedor->OnEnter = [this](tk::TObject* s) { medFornecedorEnter(s); };
    // medFornecedorEnter takes this handler out for a moment and puts it back, so a handler
    // assigned later in its place is kept as well.
    medFornecedor->OnChange = [this](tk::TObject* s) { medFornecedorChange(s); };
    medFornecedor->OnExit = [this](tk::TObject* s) { medFornecedorExit(s); };
    btpFiltroFornecedor->OnBeforePesq = [this](tk::TObject* s, bool& c) { btpFiltroFornecedorBeforePesq(s, c); };
    btpFiltroFornecedor->OnAfterPesq = [this](tk::TObject* s) { btpFiltroFornecedorAfterPesq(s); };
    depDtInicial->OnExit = [this](tk::TObject* s) { depDtInicialExit(s); };
    depDtFinal->OnExit = [this](tk::TObject* s) { depDtFinalExit(s); };
    cbbSituacao->OnKeyDown = [this](tk::TObject* s, int& k, tk::TShiftState sh) { cbbSituacaoKeyDown(s, k, sh); };
    cbbSituacao->OnKeyPress = [this](tk::TObject* s, char& k) { cbbSituacaoKeyPress(s, k); };
    btpNumeroAF->OnBeforePesq = [this](tk::TObject* s, bool& c) { btpNumeroAFBeforePesq(s, c); };
    btpNumeroAF->OnAfterPesq = [this](tk::TObject* s) { btpNumeroAFAfterPesq(s); };
    panFiltro->OnEnter = [this](tk::TObject* s) { panFiltroEnter(s); };
    // Leaving the panel runs all the filter checks together, whereas the exit handlers of the
    // supplier and date fields look at their own field only.
    panFiltro->OnExit = [this](tk::TObject* s) { panFiltroExit(s); };

    dbgAutoForne->OnEnter = [this](tk::TObject* s) { dbgAutoForneEnter(s); };
    dbgAutoForne->OnDrawColumnCell = [this](tk::TObject* s, const tk::TRect& r, int c, data::TColumn& col,
                                            data::TGridDrawState st) { dbgAutoForneDrawColumnCell(s, r, c, col, st); };
    dbgAutoForne->OnCellClick = [this](data::TColumn& c) { dbgAutoForneCellClick(c); };
    dbgAutoForne->OnTitleClick = [this](data::TColumn& c) { dbgAutoForneTitleClick(c); };
    dbgAutoForne->OnKeyDown = [this](tk::TObject* s, int& k, tk::TShiftState sh) { dbgAutoForneKeyDown(s, k, sh); };
}

Cli_ger11400::TfrmEntEstRecMerc& TfrmImporta::Receipt() const { return OpenReceiptScreen(); }

// Fetched anew for each call instead of being stored, so a receipt screen that has gone gives the
// message of OpenReceiptScreen and not a stale pointer.
host::TNetConnection& TfrmImporta::Net() const { return *Receipt().netEntEstRecMerc; }

void TfrmImporta::Fail(tk::TWinControl* control, const char* key) {
    // The focus has to move first, since nothing after MensErro runs. A null control, or one that
    // cannot take the focus, is skipped and the message still appears.
    if (control != nullptr && control->CanFocus()) control->SetFocus();
    Consiste::MensErro(msgPadrao->Msg(key), true);
    tk::Abort();  // MensErro abandons; this only tells the compiler
}

void TfrmImporta::FormCreate(tk::TObject* Sender) {
    host::TfrmRotiGeral::FormCreate(Sender);
    // The branch is taken over once, at creation. The parameter query and the AF number calls work
    // from this copy, not from the receipt screen's field.
    stFilial = Receipt().medCdFilial->Text();
    depDtInicial->Clear();
    depDtFinal->Clear();
}

void TfrmImporta::OpenParamGeral() {
    // The query is closed before its parameter changes and opened again, so every activation reads
    // the current value for stFilial.
    qryParamGeral.Close();
    qryParamGeral.ParamByName("P_CDFILIAL").SetAsString(stFilial);
    qryParamGeral.Open();
}

std::string TfrmImporta::DsParGerFis() const {
    // A query that is closed, for instance after a failed opening, counts the same as one without
    // rows, so callers need no check of their own.
    if (!qryParamGeral.Active() || qryParamGeral.IsEmpty()) return {};
    return qryParamGeral["DSPARGERFIS"].AsString();
}

void TfrmImporta::FormActivate(tk::TObject*) {
    // Activation comes back after every message box: a failing look-up is
    // reported once, not each time its own message closes.
    try {
        OpenParamGeral();
        // A success arms the report again: a failure after it is shown once more.
        paramErrorShown_ = false;
    } catch (const tk::ScriptFailure&) {
        // Script failures pass straight through, with no change to the flag or the field colour.
        throw;
    } catch (const std::exception&) {
        medFornecedor->SetColor(tk::clWindow);
        if (paramErrorShown_) return;
        // Set before the rethrow, because the message box it leads to activates the dialog again
        // on closing. First failure: flag false, set to true, error thrown. Second failure: flag
        // true, quiet return.
        paramErrorShown_ = true;
        throw;
    }
    // Only "S" gives the supplier field the highlighted background; any other value, including the
    // "" of a branch without parameters, leaves the normal window colour.
    medFornecedor->SetColor(DsParGerFis() == "S" ? tk::clInfoBk : tk::clWindow);
}

void TfrmImporta::sbtCancelClick(tk::TObject* Sender) {
    host::TfrmRotiGeral::sbtCancelClick(Sender);
    // CriaImporta reads this flag once the dialog has closed, so a cancel makes it answer false
    // even if an earlier confirm had set it.
    boConfirma = false;
}

bool CriaImporta() {
    // Only a confirm that gets past its checks answers true: a dialog closed
    // any other way, even after an abandoned confirm, imported nothing.
    boConfirma = false;
    // Called only for its exception: without a receipt screen the launcher stops here, before any
    // dialog is created.
    OpenReceiptScreen();
    // A dialog closed earlier is disposed of when its user action ends; the
    // new one takes over its name.
    if (tk::TComponent* old = tk::Application().FindComponent("frmImporta")) old->SetName("");
    auto* dialog = tk::Application().Create<TfrmImporta>("frmImporta");
    // Set before ShowModal, so the global pointer is valid while the dialog runs. From here on the
    // destructor of an older dialog leaves it alone.
    frmImporta = dialog;
    dialog->ShowModal();
    // Whatever cursor the dialog's work left behind is put back to the default before the caller
    // goes on.
    tk::Screen().SetCursor(tk::crDefault);
    return boConfirma;
}

}  // namespace Cli_ger11401
