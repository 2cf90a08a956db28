#pragma once
// The host's report form: lists the report definitions of the form's report
// code (lblCodRel) found in the report directory and runs the chosen one to
// a PDF file through its report designer dialog rpddPadrao. A report dialog
// derives from it, sets its captions and codes in its constructor and
// overrides the handlers (calling the base first). Shown modally; closing
// disposes of it once the user action that showed it has ended.
#include "host/controls/ButtonFlat.h"
#include "host/controls/InputDialogs.h"
#include "host/forms/DataSets.h"
#include "host/report/ReportDesignerDialog.h"
#include "host/services/Messages.h"

#include "tk/ExtCtrls.h"
#include "tk/Forms.h"
#include "tk/StdCtrls.h"

#include <filesystem>
#include <string>
#include <vector>

namespace host {

class TfrmDadosGerRel : public tk::TForm, public TDataSetRegistry {
public:
    TfrmDadosGerRel();
    std::string_view ClassName() const override { return "TfrmDadosGerRel"; }

    tk::TGroupBox* grbDadosRel = nullptr;
    tk::TBevel* bvlSeparador = nullptr;
    tk::TPanel* panRelat = nullptr;
    tk::TLabel* lblRelat = nullptr;
    tk::TComboBox* cbbReportNames = nullptr;
    tk::TLabel* lblArquivo = nullptr;  // the PDF of the last run
    tk::TPanel* panMenu = nullptr;
    TButtonFlat* sbtVisualizar = nullptr;  // runs the chosen report to PDF
    TButtonFlat* sbtSalvar = nullptr;      // runs it and saves a copy of the PDF
    TButtonFlat* sbtFechar = nullptr;
    tk::TLabel* lblCodTela = nullptr;
    tk::TLabel* lblCodRel = nullptr;
    TReportDesignerDialog* rpddPadrao = nullptr;
    TPopupMenu* ppmRelatorios = nullptr;  // on the report list
    tk::TMenuItem* mnuNovoRelat = nullptr;
    tk::TMenuItem* mnuAtualizar = nullptr;
    TPopupMenu* ppmArquivo = nullptr;  // on the buttons
    tk::TMenuItem* mnuVisualizar = nullptr;
    tk::TMenuItem* mnuSalvarComo = nullptr;
    TSaveDialog* svdRelatorio = nullptr;
    TMessages* msgPadrao = nullptr;
    TMessages* msgMensagens = nullptr;

    // The definitions shown in cbbReportNames, in its order.
    const std::vector<TReportEntry>& Entries() const { return entries_; }
    // The chosen one (nullptr when none).
    const TReportEntry* SelectedEntry() const;
    // Fills cbbReportNames from the report directory, keeping the choice.
    void FillReportList();

    virtual void FormCreate(tk::TObject* Sender);
    // Base: fills the report list; at the first activation a missing
    // definition is reported (Arq_Rel_Err).
    virtual void FormActivate(tk::TObject* Sender);
    virtual void FormClose(tk::TObject* Sender, tk::TCloseAction& Action);
    virtual void rpddPadraoBeforeGetQueryParams(TReportParams& Params, bool& Flag);
    virtual void sbtVisualizarClick(tk::TObject* Sender);
    virtual void sbtSalvarClick(tk::TObject* Sender);
    virtual void sbtFecharClick(tk::TObject* Sender);
    virtual void mnuNovoRelatClick(tk::TObject* Sender);
    virtual void mnuAtualizarClick(tk::TObject* Sender);

protected:
    // Runs the chosen report; false (with its message shown) when nothing was
    // produced.
    bool RunSelected();
    // The table's text of `key` with its "%s" replaced by `args` in order.
    std::string MessageText(const TMessages& table, const std::string& key,
                            const std::vector<std::string>& args = {}) const;

private:
    std::vector<TReportEntry> entries_;
    bool activated_ = false;
};

// "%s" in `text` replaced by `args` in order (missing ones by "").
std::string FormatMessage(const std::string& text, const std::vector<std::string>& args);

}  // namespace host
