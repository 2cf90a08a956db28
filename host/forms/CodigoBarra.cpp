#include "host/forms/CodigoBarra.h"

#include "base/Text.h"

#include "data/DataSet.h"
#include "tk/StdCtrls.h"

#include <string>

namespace Codibarra {
namespace {

std::string trimmed(const std::string& s) { return std::string(base::Trim(s, " \t\r\n")); }

class TfrmCodigoBarra : public tk::TForm {
public:
    TfrmCodigoBarra() {
        SetCaption("Código de Barras");
        SetBorderStyle(tk::bsDialog);
        SetPosition(tk::poMainFormCenter);
        SetBounds(0, 0, 300, 104);
        auto* label = Create<tk::TLabel>("lblCodigoBarra");
        label->SetParent(this);
        label->SetBounds(12, 10, 276, 16);
        label->SetCaption("Código do produto");
        edit_ = Create<tk::TEdit>(kEditName);
        edit_->SetParent(this);
        edit_->SetBounds(12, 28, 276, 22);
        edit_->SetTabOrder(0);
        auto* ok = Create<tk::TButton>("btnOK");
        ok->SetParent(this);
        ok->SetBounds(132, 64, 75, 25);
        ok->SetCaption("OK");
        ok->SetModalResult(tk::mrOk);
        ok->SetDefault(true);
        ok->SetTabOrder(1);
        auto* cancel = Create<tk::TButton>("btnCancelar");
        cancel->SetParent(this);
        cancel->SetBounds(213, 64, 75, 25);
        cancel->SetCaption("Cancelar");
        cancel->SetModalResult(tk::mrCancel);
        cancel->SetCancel(true);
        cancel->SetTabOrder(2);
        SetActiveControl(edit_);
    }
    std::string_view ClassName() const override { return "TfrmCodigoBarra"; }
    tk::TEdit& Edit() const { return *edit_; }

private:
    tk::TEdit* edit_ = nullptr;
};

}  // namespace

void CodigoBarra(data::TField& field, tk::TWinControl* control) {
    auto form = tk::MakeUnowned<TfrmCodigoBarra>(kFormName);
    if (field.Size() > 0) form->Edit().SetMaxLength(field.Size());
    if (tk::TForm* owner = control != nullptr ? control->ParentForm() : nullptr) {
        form->SetBounds(owner->Left() + control->Left(), owner->Top() + control->Top(), form->Width(),
                        form->Height());
    }
    if (form->ShowModal() != tk::mrOk) return;
    const std::string code = trimmed(form->Edit().Text());
    if (code.empty()) return;
    data::TDataSet& set = field.DataSet();
    if (set.State() == data::dsBrowse) set.Edit();
    field.SetAsString(code);
}

}  // namespace Codibarra
