/*
 * Runs a modal search over a linked data source on behalf of an associated edit, started by a
 * click or by a key pressed in that edit. Execute holds the whole sequence: the before event may
 * veto, the source is tested, the list is shown, and the after event runs before the focus moves.
 * The edit is a borrowed pointer, kept valid through free notifications.
 */
#include "host/search/BtnPesquisa.h"

#include "host/controls/Glyphs.h"
#include "host/search/Pesquisa.h"
#include "host/services/Consiste.h"

namespace host {

TBtnPesquisa::TBtnPesquisa() {
    SetLook(glyphs::Procurar());
    SetHint("Pesquisar");
    SetWidth(23);
    SetHeight(22);
}

void TBtnPesquisa::SetAssociate(tk::TWinControl* control) {
    if (control == associate_) return;
    if (associate_ != nullptr) RemoveFreeNotification(associate_);
    associate_ = control;
    if (associate_ != nullptr) FreeNotification(associate_);
}

bool TBtnPesquisa::AnswersKey(const tk::TWinControl& focused, int key, tk::TShiftState shift) const {
    if (&focused != associate_) return false;
    const bool plain = !shift.Contains(tk::ssCtrl) && !shift.Contains(tk::ssAlt) && !shift.Contains(tk::ssShift);
    // F2 counts only without modifiers, while Ctrl+Enter still counts with Shift held, since only
    // Alt is excluded there.
    return (key == tk::VK_F2 && plain) ||
           (key == tk::VK_RETURN && shift.Contains(tk::ssCtrl) && !shift.Contains(tk::ssAlt));
}

std::string TBtnPesquisa::DisplayHint() const {
    if (associate_ == nullptr) return Hint();
    return (Hint().empty() ? std::string("Pesquisar") : Hint()) + " (F2 ou Ctrl+Enter)";
}

void TBtnPesquisa::Notification(tk::TComponent* component, tk::TOperation operation) {
    TButtonFlat::Notification(component, operation);
    if (operation == tk::opRemove && component == associate_) associate_ = nullptr;
}

bool TBtnPesquisa::Execute() {
    bool proceed = true;
    if (OnBeforePesq) OnBeforePesq(this, proceed);
    if (!proceed) return false;

    // Read after OnBeforePesq, because that handler may assign, open or fill the source.
    data::TDataSet* ds = link_.DataSet();
    if (ds == nullptr || !ds->Active() || ds->IsEmpty()) {
        // With a text set, MensErro goes on to tk::Abort; without one the search ends quietly with
        // false.
        if (!emptyError_.empty()) Consiste::MensErro(emptyError_, true);
        return false;
    }

    TSearchOptions options;
    options.allColumns = allColumns_;
    if (pesqChave_ && associate_ != nullptr) options.initialText = associate_->Text();
    if (!Search(*link_.DataSource(), title_, options)) return false;

    if (OnAfterPesq) OnAfterPesq(this);
    if (associate_ != nullptr && associate_->CanFocus() && !associate_->Focused()) associate_->SetFocus();
    return true;
}

void TBtnPesquisa::Click() {
    if (OnClick) OnClick(this);
    Execute();
}

}  // namespace host
