#include "host/controls/InputDialogs.h"

#include "tk/StdCtrls.h"

#include <memory>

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
    value = edit->Text();
    return true;
}

bool TSaveDialog::Execute() {
    std::string name = fileName_.filename().string();
    if (!InputQuery(title_, "Nome do arquivo:", name)) return false;
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return false;
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    std::filesystem::path path(name);
    if (!defaultExt_.empty() && !path.has_extension()) path += "." + defaultExt_;
    if (path.is_relative()) path = (initialDir_.empty() ? std::filesystem::current_path() : initialDir_) / path;
    fileName_ = path.lexically_normal();
    return true;
}

TPopupMenu::TPopupMenu() { root_ = Create<tk::TMenuItem>(""); }

}  // namespace host
