/*
 * Runs the report dialog: it lists the definitions of one report code, makes a PDF from the chosen
 * one, shows or saves it, and can copy a definition under a new title. The constructor builds the
 * controls and ties buttons and menu entries to shared handlers. FillReportList keeps entries_ and
 * the combo box in the same order, which SelectedEntry relies on. Viewing and saving both go
 * through RunSelected and then read the run that rpddPadrao keeps. The report code is read from
 * the caption of lblCodRel, so that must be set before the form is activated.
 */
#include "host/forms/DadosGerRel.h"

#include "base/Text.h"

#include "host/report/ReportPreview.h"
#include "host/services/Consiste.h"

#include "data/Utf8.h"
#include "tk/Dialogs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace host {
namespace {

// Creates the file and writes the whole text, or leaves no new file behind. O_EXCL makes the open
// fail when the name exists, even as a symbolic link, so an existing file is not overwritten.
bool WriteNewFile(const std::filesystem::path& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal that arrives before anything is written is no failure; the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as a failure too, otherwise the loop could go round for ever.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result counts as well.
    if (::close(fd) != 0) ok = false;
    // The file was created by this call, so removing it after a failure cannot destroy someone
    // else's.
    if (!ok) ::unlink(file.c_str());
    return ok;
}

std::string Trimmed(const std::string& s) { return std::string(base::Trim(s, " \t")); }

}  // namespace

// Puts the arguments in place of each "%s" in order. A "%s" without an argument becomes empty and
// surplus arguments are dropped: "'%s' em '%s'" with only "a" gives "'a' em ''". Any other '%'
// stays as it is.
std::string FormatMessage(const std::string& text, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            // The argument goes straight to the output and is not scanned again, so a file name
            // that contains "%s" comes through intact.
            if (next < args.size()) out += args[next];
            ++next;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

TfrmDadosGerRel::TfrmDadosGerRel() {
    SetBorderStyle(tk::bsDialog);
    SetPosition(tk::poScreenCenter);
    SetClientWidth(386);
    SetClientHeight(150);

    msgPadrao = Create<TMessages>("msgPadrao");
    msgPadrao->Add("Arq_Rel_Err",
                   "O arquivo contendo a definição do relatório de código '%s' não foi encontrado no diretório '%s'.");
    msgPadrao->Add("NovoCaption", "Título do relatório");
    msgPadrao->Add("NovoPrompt", "Informe o título do relatório:");
    msgPadrao->Add("Dados_Imp", "Não existem dados a serem impressos.");
    msgPadrao->Add("Nao_dados", "Não há dados a serem impressos.");
    msgMensagens = Create<TMessages>("msgMensagens");
    msgMensagens->Add("Relat_Gerado", "Relatório gerado no arquivo '%s'.");
    msgMensagens->Add("Relat_Salvo", "Relatório salvo no arquivo '%s'.");
    msgMensagens->Add("Arq_Existe", "O arquivo '%s' já existe. Deseja substituí-lo?");
    msgMensagens->Add("Arq_Grav_Err", "Não foi possível gravar o arquivo '%s'.");
    msgMensagens->Add("Titulo_Inf", "O título do relatório deve ser informado.");

    panMenu = Create<tk::TPanel>("panMenu");
    panMenu->SetParent(this);
    panMenu->SetAlign(tk::alBottom);
    panMenu->SetHeight(36);
    panMenu->SetWidth(386);

    // Makes one button of the bottom panel. Buttons are 70 wide and start 72 apart (6, 78, 150),
    // which leaves a gap of 2.
    const auto button = [this](const std::string& name, const std::string& caption, const std::string& hint, int left) {
        auto* b = Create<TButtonFlat>(name);
        b->SetParent(panMenu);
        b->SetBounds(left, 5, 70, 25);
        b->SetCaption(caption);
        b->SetHint(hint);
        return b;
    };
    sbtVisualizar = button("sbtVisualizar", "&Visualizar", "Gerar o relatório em PDF", 6);
    sbtSalvar = button("sbtSalvar", "&Salvar", "Gerar o relatório e salvar o PDF", 78);
    sbtFechar = button("sbtFechar", "&Fechar", "Fechar", 150);

    lblCodRel = Create<tk::TLabel>("lblCodRel");
    lblCodRel->SetParent(panMenu);
    lblCodRel->SetAutoSize(false);
    lblCodRel->SetBounds(232, 10, 70, 16);
    lblCodRel->SetAlignment(tk::taRightJustify);
    lblCodTela = Create<tk::TLabel>("lblCodTela");
    lblCodTela->SetParent(panMenu);
    lblCodTela->SetAutoSize(false);
    lblCodTela->SetBounds(306, 10, 74, 16);
    lblCodTela->SetAlignment(tk::taRightJustify);

    grbDadosRel = Create<tk::TGroupBox>("grbDadosRel");
    grbDadosRel->SetParent(this);
    grbDadosRel->SetAlign(tk::alClient);
    grbDadosRel->SetWidth(386);

    panRelat = Create<tk::TPanel>("panRelat");
    panRelat->SetParent(grbDadosRel);
    panRelat->SetAlign(tk::alTop);
    panRelat->SetHeight(50);
    panRelat->SetWidth(382);
    panRelat->SetBevelOuter(tk::bvNone);

    lblRelat = Create<tk::TLabel>("lblRelat");
    lblRelat->SetParent(panRelat);
    lblRelat->SetAutoSize(false);
    lblRelat->SetBounds(8, 6, 200, 16);
    lblRelat->SetCaption("&Relatório");

    cbbReportNames = Create<tk::TComboBox>("cbbReportNames");
    cbbReportNames->SetParent(panRelat);
    cbbReportNames->SetStyle(tk::csDropDownList);
    cbbReportNames->SetBounds(8, 22, 312, 21);
    cbbReportNames->SetTabStop(true);
    lblRelat->SetFocusControl(cbbReportNames);

    bvlSeparador = Create<tk::TBevel>("bvlSeparador");
    bvlSeparador->SetParent(grbDadosRel);
    bvlSeparador->SetAlign(tk::alTop);
    bvlSeparador->SetShape(tk::bsTopLine);
    bvlSeparador->SetHeight(4);
    bvlSeparador->SetWidth(382);

    lblArquivo = Create<tk::TLabel>("lblArquivo");
    lblArquivo->SetParent(grbDadosRel);
    lblArquivo->SetAutoSize(false);
    lblArquivo->SetAlign(tk::alClient);
    lblArquivo->SetWordWrap(true);
    // The label shows file paths; without this an '&' in a path would be taken as an accelerator
    // mark and not shown.
    lblArquivo->SetShowAccelChar(false);

    rpddPadrao = Create<TReportDesignerDialog>("rpddPadrao");
    svdRelatorio = Create<TSaveDialog>("svdRelatorio");
    svdRelatorio->SetTitle("Salvar relatório");
    svdRelatorio->SetDefaultExt("pdf");

    // The form owns the entry; Items().Add only places it in the menu.
    const auto item = [this](TPopupMenu* menu, const std::string& name, const std::string& caption) {
        auto* i = Create<tk::TMenuItem>(name);
        i->SetCaption(caption);
        menu->Items().Add(i);
        return i;
    };
    ppmRelatorios = Create<TPopupMenu>("ppmRelatorios");
    mnuNovoRelat = item(ppmRelatorios, "mnuNovoRelat", "&Novo relatório...");
    mnuAtualizar = item(ppmRelatorios, "mnuAtualizar", "&Atualizar lista");
    ppmArquivo = Create<TPopupMenu>("ppmArquivo");
    mnuVisualizar = item(ppmArquivo, "mnuVisualizar", "&Visualizar");
    mnuSalvarComo = item(ppmArquivo, "mnuSalvarComo", "&Salvar como...");

    OnCreate = [this](tk::TObject* s) { FormCreate(s); };
    OnActivate = [this](tk::TObject* s) { FormActivate(s); };
    OnClose = [this](tk::TObject* s, tk::TCloseAction& a) { FormClose(s, a); };
    rpddPadrao->OnBeforeGetQueryParams = [this](TReportParams& p, bool& f) { rpddPadraoBeforeGetQueryParams(p, f); };
    sbtVisualizar->OnClick = [this](tk::TObject* s) { sbtVisualizarClick(s); };
    mnuVisualizar->OnClick = [this](tk::TObject* s) { sbtVisualizarClick(s); };
    sbtSalvar->OnClick = [this](tk::TObject* s) { sbtSalvarClick(s); };
    mnuSalvarComo->OnClick = [this](tk::TObject* s) { sbtSalvarClick(s); };
    sbtFechar->OnClick = [this](tk::TObject* s) { sbtFecharClick(s); };
    mnuNovoRelat->OnClick = [this](tk::TObject* s) { mnuNovoRelatClick(s); };
    mnuAtualizar->OnClick = [this](tk::TObject* s) { mnuAtualizarClick(s); };
    SetActiveControl(cbbReportNames);
}

std::string TfrmDadosGerRel::MessageText(const TMessages& table, const std::string& key,
                                         const std::vector<std::string>& args) const {
    return FormatMessage(table.Msg(key), args);
}

// The pointer leads into entries_ and dies with the next FillReportList. Code that may trigger a
// refill, even through a dialog that activates the form again, has to copy the entry first.
const TReportEntry* TfrmDadosGerRel::SelectedEntry() const {
    const int index = cbbReportNames->ItemIndex();
    if (index < 0 || index >= static_cast<int>(entries_.size())) return nullptr;
    return &entries_[static_cast<std::size_t>(index)];
}

void TfrmDadosGerRel::FillReportList() {
    const TReportEntry* chosen = SelectedEntry();
    // The name is copied because `chosen` points into the list that is replaced two statements
    // further down.
    const std::string keep = chosen != nullptr ? chosen->name : std::string();
    rpddPadrao->SetReportCode(lblCodRel->Caption());
    entries_ = rpddPadrao->Reports();
    std::vector<std::string> items;
    // The first report is selected unless the one chosen before is still listed; an empty list
    // selects nothing (-1).
    int select = entries_.empty() ? -1 : 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const TReportEntry& e = entries_[i];
        // Titles need not be unique. Two reports "Vendas" named A and B are shown as "Vendas [A]"
        // and "Vendas [B]", while a title used once stands alone.
        const bool shared = std::count_if(entries_.begin(), entries_.end(),
                                          [&](const TReportEntry& o) { return o.title == e.title; }) > 1;
        std::string text = e.title;
        if (shared) text += " [" + e.name + "]";
        // A broken definition stays in the list with a mark; leaving it out would shift the combo
        // box indexes against entries_.
        if (!e.error.empty()) text += " (inválido)";
        items.push_back(std::move(text));
        if (e.name == keep) select = static_cast<int>(i);
    }
    cbbReportNames->SetItems(items);
    cbbReportNames->SetItemIndex(select);
}

void TfrmDadosGerRel::FormCreate(tk::TObject*) {}

// Each activation reads the list again, so definitions added or removed meanwhile show up, but the
// message about an empty list appears only the first time.
void TfrmDadosGerRel::FormActivate(tk::TObject*) {
    FillReportList();
    if (activated_) return;
    // Set before the message is shown, because closing that dialog can activate this form again
    // and would otherwise bring up a second message.
    activated_ = true;
    if (entries_.empty())
        tk::MessageDlg(MessageText(*msgPadrao, "Arq_Rel_Err", {lblCodRel->Caption(), rpddPadrao->ReportDir().string()}),
                       tk::mtError, {tk::mbOK}, 0);
}

// The form is freed once closed, so a pointer to it must not be used afterwards.
void TfrmDadosGerRel::FormClose(tk::TObject*, tk::TCloseAction& Action) { Action = tk::caFree; }

void TfrmDadosGerRel::rpddPadraoBeforeGetQueryParams(TReportParams&, bool&) {}

// Runs the chosen report and answers true only when it finished with output; the callers then read
// that run through LastRun(). Other outcomes have been dealt with here, so a caller just returns
// on false.
bool TfrmDadosGerRel::RunSelected() {
    // A copy: the list is filled again whenever the form is activated anew.
    const std::optional<TReportEntry> entry =
        SelectedEntry() != nullptr ? std::optional<TReportEntry>(*SelectedEntry()) : std::nullopt;
    const std::string code = entry ? entry->name : lblCodRel->Caption();
    const std::string dir = rpddPadrao->ReportDir().string();
    if (!entry) {
        Consiste::MensErro(MessageText(*msgPadrao, "Arq_Rel_Err", {code, dir}));
        return false;
    }
    TReportRun run;
    try {
        run = rpddPadrao->Execute(entry->name);
    } catch (const EReportNotFound&) {
        // The definition went missing after the list was filled. Filling it again before the
        // message takes the stale entry out of the combo box.
        FillReportList();
        Consiste::MensErro(MessageText(*msgPadrao, "Arq_Rel_Err", {code, dir}));
        return false;
    }
    switch (run.status) {
        // No message here: the user cancelled and knows it.
        case TReportRun::TStatus::Cancelled: return false;
        case TReportRun::TStatus::NoData: Consiste::MensErro(MessageText(*msgPadrao, "Nao_dados")); return false;
        case TReportRun::TStatus::Done: break;
    }
    lblArquivo->SetCaption(MessageText(*msgMensagens, "Relat_Gerado", {run.output.string()}));
    return true;
}

void TfrmDadosGerRel::sbtVisualizarClick(tk::TObject*) {
    if (!RunSelected()) return;
    // With a display the pages are shown; from there the clerk saves or prints.
    if (const TReportPreviewer& preview = ReportPreviewer(); preview && rpddPadrao->LastRun().document)
        preview(rpddPadrao->LastRun());
}

// Saving makes the report anew, then copies the file produced to the place the user picks.
// Cancelling the dialog or declining to replace a file leaves the produced file where it is.
void TfrmDadosGerRel::sbtSalvarClick(tk::TObject*) {
    if (!RunSelected()) return;
    const std::filesystem::path made = rpddPadrao->LastRun().output;
    // Only the file name is passed on, so the dialog proposes its own folder and not the one the
    // report was made in.
    svdRelatorio->SetFileName(made.filename());
    if (!svdRelatorio->Execute()) return;
    const std::filesystem::path target = svdRelatorio->FileName();
    std::error_code ec;
    // symlink_status looks at the link itself, so a link that leads nowhere also counts as
    // existing and is asked about.
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        const int answer = tk::MessageDlg(MessageText(*msgMensagens, "Arq_Existe", {target.string()}),
                                          tk::mtConfirmation, tk::mbYesNo, 0);
        if (answer != tk::mrYes) return;
    }
    // Overwriting is allowed because the user has agreed to it by now or nothing was there. A
    // failure comes back in ec and becomes a message, not an exception.
    std::filesystem::copy_file(made, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        Consiste::MensErro(MessageText(*msgMensagens, "Arq_Grav_Err", {target.string()}));
        return;
    }
    lblArquivo->SetCaption(MessageText(*msgMensagens, "Relat_Salvo", {target.string()}));
}

void TfrmDadosGerRel::sbtFecharClick(tk::TObject*) { Close(); }

void TfrmDadosGerRel::mnuAtualizarClick(tk::TObject*) { FillReportList(); }

// Copies the selected definition under a new title. The user gives only the title; the file name
// is the report code plus the first free number. The checks and the reading come first, so a
// refusal at any of them leaves the folder unchanged.
void TfrmDadosGerRel::mnuNovoRelatClick(tk::TObject*) {
    const std::optional<TReportEntry> entry =
        SelectedEntry() != nullptr ? std::optional<TReportEntry>(*SelectedEntry()) : std::nullopt;
    if (!entry) {
        Consiste::MensErro(
            MessageText(*msgPadrao, "Arq_Rel_Err", {lblCodRel->Caption(), rpddPadrao->ReportDir().string()}));
        return;
    }
    // A definition that could not be read properly is not copied; its own error is shown instead.
    if (!entry->error.empty()) {
        Consiste::MensErro(entry->error);
        return;
    }
    const std::filesystem::path source = entry->file;
    std::string title = entry->title;
    if (!InputQuery(MessageText(*msgPadrao, "NovoCaption"), MessageText(*msgPadrao, "NovoPrompt"), title)) return;
    // Trimmed before the test, so a title of blanks alone is refused like an empty one.
    title = Trimmed(title);
    if (title.empty()) {
        Consiste::MensErro(MessageText(*msgMensagens, "Titulo_Inf"));
        return;
    }

    // Binary mode keeps the line ends of the source as they are in the copy.
    std::ifstream in(source, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened sets the fail bit without the end bit and is caught here;
    // otherwise its empty text would go on as the definition to copy.
    if (in.bad() || (!in.good() && !in.eof())) {
        Consiste::MensErro(MessageText(*msgPadrao, "Arq_Rel_Err", {entry->name, rpddPadrao->ReportDir().string()}));
        return;
    }
    const std::string copy = WithTitle(text, title);

    // The new definition's name is made here, never taken from the user.
    const std::string code = rpddPadrao->ReportCode();
    // The code becomes part of a file name, so only ASCII letters, digits, '_' and '-' pass.
    // Without '/' and '.' the new file cannot land outside the report folder: "A/1" is refused,
    // and so is an empty code.
    const bool plain = !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    if (!plain) {
        Consiste::MensErro(MessageText(*msgMensagens, "Arq_Grav_Err", {code}));
        return;
    }
    std::error_code ec;
    // Numbering starts at 2. For code "R10" with R10_2 already present, the copy becomes R10_3.
    for (int n = 2; n < 1000; ++n) {
        const std::string name = code + "_" + std::to_string(n);
        // The list and the folder are both asked: the list compares by data::SameName, and the
        // test on disk finds files that the list does not hold.
        const bool taken = std::any_of(entries_.begin(), entries_.end(),
                                       [&](const TReportEntry& e) { return data::SameName(e.name, name); });
        const std::filesystem::path file = rpddPadrao->ReportDir() / (name + ".rep");
        if (taken || std::filesystem::exists(std::filesystem::symlink_status(file, ec))) continue;
        // A file that appears between the test above and this call makes the exclusive open fail,
        // which ends in the message and not in an overwrite.
        if (!WriteNewFile(file, copy)) {
            Consiste::MensErro(MessageText(*msgMensagens, "Arq_Grav_Err", {file.string()}));
            return;
        }
        FillReportList();
        // The new report is looked up by name, since its position is known only after the list has
        // been read again.
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].name == name) cbbReportNames->SetItemIndex(static_cast<int>(i));
        return;
    }
    // Reached only when all 998 names, from _2 to _999, are taken.
    Consiste::MensErro(MessageText(*msgMensagens, "Arq_Grav_Err", {rpddPadrao->ReportDir().string()}));
}

}  // namespace host
