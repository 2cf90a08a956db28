#pragma once
// The host's standard maintenance form: a tool bar and a menu of
// maintenance actions over the record set shown in the grid dbgPadrao
// (through dtsPadrao), a navigator and the screen's message tables.
//
// A screen derives from it, adds its own components in its constructor and
// overrides the handlers below (calling the base handler first; FormClose
// calls it last). The layout is built by this constructor; OnCreate, and so
// FormCreate, runs once the whole derived object is built (the toolkit's
// AfterConstruction), so the virtual handlers reach the screen.
// docs/host.md ("Base forms") describes each base behaviour.
#include "host/controls/ButtonFlat.h"
#include "host/forms/DataSets.h"
#include "host/services/Messages.h"

#include "data/DataSource.h"
#include "data/controls/DBCtrls.h"
#include "data/controls/DBGrid.h"
#include "tk/ExtCtrls.h"
#include "tk/Forms.h"
#include "tk/Menus.h"
#include "tk/StdCtrls.h"

#include <string>
#include <vector>

namespace host {

class TfrmPadraoGrid : public tk::TForm, public TDataSetRegistry {
public:
    TfrmPadraoGrid();
    ~TfrmPadraoGrid() override;
    std::string_view ClassName() const override { return "TfrmPadraoGrid"; }

    // ---- tool bar ----
    tk::TPanel* panMenu = nullptr;
    TButtonFlat* sbtIncluir = nullptr;
    TButtonFlat* sbtAlterar = nullptr;
    TButtonFlat* sbtExcluir = nullptr;
    TButtonFlat* sbtProcurar = nullptr;
    TButtonFlat* sbtVerificar = nullptr;
    TButtonFlat* sbtCancelar = nullptr;
    TButtonFlat* sbtConfirmar = nullptr;
    TButtonFlat* sbtImprimir = nullptr;
    TButtonFlat* sbtAjuda = nullptr;
    TButtonFlat* sbtFechar = nullptr;
    tk::TLabel* lblCodTela = nullptr;

    // ---- menu ----
    tk::TMainMenu* mnuMenu = nullptr;
    tk::TMenuItem* mnuOperacao = nullptr;
    tk::TMenuItem* mnuListagem = nullptr;
    tk::TMenuItem* mnuConfigImpressora = nullptr;
    tk::TMenuItem* mnuManutencao = nullptr;
    tk::TMenuItem* mnuIncluir = nullptr;
    tk::TMenuItem* mnuAlterar = nullptr;
    tk::TMenuItem* mnuExcluir = nullptr;
    tk::TMenuItem* mnuProcurar = nullptr;
    tk::TMenuItem* mnuVerificar = nullptr;
    tk::TMenuItem* mnuCancelar = nullptr;
    tk::TMenuItem* mnuConfirmar = nullptr;

    // ---- data page ----
    tk::TPageControl* pgcPadrao = nullptr;
    tk::TTabSheet* tshPadrao = nullptr;
    tk::TPanel* panDbgPadrao = nullptr;
    tk::TScrollBox* scbFolhaDados = nullptr;
    data::TDBGrid* dbgPadrao = nullptr;
    data::TDataSource dtsPadrao;

    // ---- navigator ----
    tk::TPanel* panNavigator = nullptr;
    data::TDBText* dbtNome = nullptr;
    data::TDBNavigator* dbnPadrao = nullptr;

    // ---- message tables ----
    TMessages* msgPadrao = nullptr;
    TMessages* msgMensagensPadroes = nullptr;

    // The record set shown by the grid (nullptr when dtsPadrao has none).
    data::TDataSet* GridDataSet() const { return dtsPadrao.DataSet(); }

    // Places a screen's own tool-bar control before `before` (a control of
    // the tool bar; nullptr: at the end) and lays the tool bar out again.
    void InsertToolButton(tk::TControl* control, tk::TControl* before);

    // ---- handlers ----
    virtual void FormCreate(tk::TObject* Sender);
    virtual void FormActivate(tk::TObject* Sender);
    virtual void FormClose(tk::TObject* Sender, tk::TCloseAction& Action);
    virtual void FormKeyDown(tk::TObject* Sender, int& Key, tk::TShiftState Shift);
    virtual void dbgPadraoKeyPress(tk::TObject* Sender, char& Key);
    virtual void dtsPadraoStateChange(data::TDataSource* Sender);
    // Shared by each tool button and its menu entry.
    virtual void sbtIncluirClick(tk::TObject* Sender);
    virtual void sbtAlterarClick(tk::TObject* Sender);
    virtual void sbtExcluirClick(tk::TObject* Sender);
    virtual void sbtProcurarClick(tk::TObject* Sender);
    virtual void sbtVerificarClick(tk::TObject* Sender);
    virtual void sbtCancelarClick(tk::TObject* Sender);
    virtual void sbtConfirmarClick(tk::TObject* Sender);
    virtual void sbtImprimirClick(tk::TObject* Sender);
    virtual void sbtAjudaClick(tk::TObject* Sender);
    virtual void sbtFecharClick(tk::TObject* Sender);
    virtual void mnuListagemClick(tk::TObject* Sender);
    virtual void mnuConfigImpressoraClick(tk::TObject* Sender);

protected:
    // Each tool button takes the enabled value of its menu entry.
    void ButtonsFollowMenu();
    // Puts the focus on the grid (leaving the focused control runs its exit
    // checks first). False when the focus did not get there.
    bool FocusGrid();

private:
    void BuildToolBar();
    void BuildMenu();
    void BuildPage();
    void BuildNavigator();
    void BindHandlers();
    void LayoutToolBar();
    TButtonFlat* ToolButton(const std::string& name, const std::string& hint, const tk::TBitmap& look);
    tk::TMenuItem* MenuItem(tk::TMenuItem* parent, const std::string& name, const std::string& caption);

    std::vector<tk::TControl*> toolOrder_;
};

}  // namespace host
