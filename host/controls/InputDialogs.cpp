/*
 * Asks the user for a line of text or for the file to save to, and finds the folder where saving
 * starts. InputQuery builds a modal form for one question and changes the caller's string only on
 * OK. TSaveDialog::Execute takes its folder from the initial directory or DocumentsFolder and its
 * name from the installed chooser, or from InputQuery when there is none; both ways end in a
 * normalised path.
 */
#include "host/controls/InputDialogs.h"

#include "tk/StdCtrls.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <utility>

namespace host {

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    auto form = tk::MakeUnowned<tk::TForm>("frmInputQuery");
    form->SetCaption(caption);
    form->SetBorderStyle(tk::bsDialog);
    form->SetPosition(tk::poScreenCenter);
    form->SetClientWidth(360);
    form->SetClientHeight(96);

    auto* label = tk::Make<tk::TLabel>(form.get(), "lblPrompt");
    label->SetParent(form.get());
    label->SetBounds(8, 8, 344, 16);
    label->SetCaption(prompt);

    auto* edit = tk::Make<tk::TEdit>(form.get(), "edtValor");
    edit->SetParent(form.get());
    edit->SetBounds(8, 28, 344, 21);
    edit->SetTabStop(true);
    edit->SetText(value);
    label->SetFocusControl(edit);

    auto* ok = tk::Make<tk::TButton>(form.get(), "OK");
    ok->SetParent(form.get());
    ok->SetBounds(196, 60, 75, 25);
    ok->SetCaption("OK");
    ok->SetDefault(true);
    ok->SetModalResult(tk::mrOk);
    ok->SetTabStop(true);

    auto* cancel = tk::Make<tk::TButton>(form.get(), "Cancel");
    cancel->SetParent(form.get());
    cancel->SetBounds(277, 60, 75, 25);
    cancel->SetCaption("Cancelar");
    cancel->SetCancel(true);
    cancel->SetModalResult(tk::mrCancel);
    cancel->SetTabStop(true);

    form->SetActiveControl(edit);
    if (form->ShowModal() != tk::mrOk) return false;
    // The form still exists here, and with it the edit it owns, so the text can be read after the
    // modal loop has ended.
    value = edit->Text();
    return true;
}

namespace {

TSaveFileChooser& chooserSlot() {
    // Built on first use, so a chooser can be installed during start-up whatever the order in
    // which other statics are built.
    static TSaveFileChooser chooser;
    return chooser;
}

}  // namespace

void SetSaveFileChooser(TSaveFileChooser chooser) { chooserSlot() = std::move(chooser); }
const TSaveFileChooser& SaveFileChooser() { return chooserSlot(); }

std::filesystem::path DocumentsFolder() {
    std::error_code ec;
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && *xdg == '/')
        if (std::filesystem::is_directory(xdg, ec)) return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::filesystem::current_path(ec);
    // The desktop's own choice: XDG_DOCUMENTS_DIR="$HOME/Documentos" in user-dirs.dirs.
    std::ifstream dirs(std::filesystem::path(home) / ".config" / "user-dirs.dirs");
    for (std::string line; std::getline(dirs, line);) {
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        // The length test keeps the key's own opening quote from passing as the closing one when
        // the line stops right after it.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // With HOME=/home/u, "$HOME/Documentos" becomes "/home/u/Documentos"; 5 is the length of
        // "$HOME".
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        if (!value.empty() && value.front() == '/' && std::filesystem::is_directory(value, ec)) return value;
    }
    for (const char* name : {"Documents", "Documentos"}) {
        const std::filesystem::path dir = std::filesystem::path(home) / name;
        if (std::filesystem::is_directory(dir, ec)) return dir;
    }
    return home;
}

bool TSaveDialog::Execute() {
    const std::filesystem::path folder = initialDir_.empty() ? DocumentsFolder() : initialDir_;
    if (const TSaveFileChooser& chooser = SaveFileChooser()) {
        // Only the last part of the earlier name is suggested, so a folder from a previous save
        // does not override the starting one.
        const std::optional<std::filesystem::path> chosen = chooser(title_, folder / fileName_.filename(), defaultExt_);
        if (!chosen || chosen->empty()) return false;
        std::filesystem::path path = *chosen;
        // With "pdf" as the extension, "nota" becomes "nota.pdf", while "nota.v2" already has an
        // extension and stays.
        if (!defaultExt_.empty() && !path.has_extension()) path += "." + defaultExt_;
        fileName_ = (path.is_relative() ? folder / path : path).lexically_normal();
        return true;
    }
    std::string name = fileName_.filename().string();
    if (!InputQuery(title_, "Nome do arquivo:", name)) return false;
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    std::filesystem::path path(name);
    if (!defaultExt_.empty() && !path.has_extension()) path += "." + defaultExt_;
    if (path.is_relative()) path = folder / path;
    fileName_ = path.lexically_normal();
    return true;
}

// The root is an untitled item that only holds the entries; Items() dereferences it, so it has to
// exist from construction on.
TPopupMenu::TPopupMenu() { root_ = Create<tk::TMenuItem>(""); }

}  // namespace host
