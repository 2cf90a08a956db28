#pragma once
// Small host dialogs built from ordinary toolkit forms, so every platform
// shows them and scripts drive them: a one-line question, the save dialog and
// a pop-up menu holder.
#include "tk/Component.h"
#include "tk/Forms.h"
#include "tk/Menus.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace host {

// Shows the modal form "frmInputQuery" (caption; label "lblPrompt"; edit
// "edtValor" holding `value`; buttons "OK" and "Cancelar"). OK (or Enter)
// stores the typed text in `value` and answers true; Cancelar, Escape or
// closing the form leaves `value` alone and answers false.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

// The desktop's own file dialog, when the platform has one: the title, the
// suggested path (folder and name) and the extension; answers the chosen
// path, or nothing when the user cancelled.
using TSaveFileChooser = std::function<std::optional<std::filesystem::path>(
    const std::string& title, const std::filesystem::path& suggested, const std::string& ext)>;
void SetSaveFileChooser(TSaveFileChooser chooser);
const TSaveFileChooser& SaveFileChooser();

// The user's documents folder: $XDG_DOCUMENTS_DIR, else ~/Documents when it
// exists, else the home folder (the working folder without one).
std::filesystem::path DocumentsFolder();

// The host's save dialog: the desktop's file dialog (SetSaveFileChooser),
// else a file name asked through InputQuery.
class TSaveDialog : public tk::TComponent {
public:
    std::string_view ClassName() const override { return "TSaveDialog"; }

    const std::string& Title() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }
    const std::filesystem::path& FileName() const { return fileName_; }
    void SetFileName(std::filesystem::path name) { fileName_ = std::move(name); }
    // Added to a name typed without extension ("pdf").
    const std::string& DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(std::string ext) { defaultExt_ = std::move(ext); }
    // Where the dialog starts; a relative name is taken under it (the user's
    // documents folder when empty).
    const std::filesystem::path& InitialDir() const { return initialDir_; }
    void SetInitialDir(std::filesystem::path dir) { initialDir_ = std::move(dir); }

    // True when the user gave a name: FileName() is then the absolute path.
    bool Execute();

private:
    std::string title_ = "Salvar como";
    std::filesystem::path fileName_;
    std::string defaultExt_;
    std::filesystem::path initialDir_;
};

// A pop-up menu: the entries (owned by the form, attached with
// Items().Add) of a context menu.
class TPopupMenu : public tk::TComponent {
public:
    TPopupMenu();
    std::string_view ClassName() const override { return "TPopupMenu"; }
    tk::TMenuItem& Items() { return *root_; }
    const tk::TMenuItem& Items() const { return *root_; }

private:
    tk::TMenuItem* root_ = nullptr;
};

}  // namespace host
