/*
 * Keeps a label and a row of navigation buttons in step with a data set through private data
 * links. Each link's notifications lead to one refresh method: the label rereads its field's
 * display text, and the navigator works out again which buttons are enabled. Clicks go the other
 * way, through BtnClick, which tests the same enabling rule before it acts on the data set. The
 * navigator's buttons exist only after AfterConstruction, so its layout and update methods do
 * nothing before that.
 */
#include "data/controls/DBCtrls.h"

#include "tk/Dialogs.h"

namespace data {

// ---- TDBText ---------------------------------------------------------------------

TDBText::TDBText() { SetShowAccelChar(false); }

// Members go in reverse order of declaration, so dataField_ is destroyed before link_. The flag
// makes a Refresh that arrives in between return before it reads that string.
TDBText::~TDBText() { dying_ = true; }

void TDBText::SetDataField(std::string name) {
    dataField_ = std::move(name);
    Refresh();
}

TField* TDBText::Field() const {
    const TDataSet* ds = link_.DataSet();
    return ds && !dataField_.empty() ? ds->FindField(dataField_) : nullptr;
}

// An inactive link or an unknown field blanks the label. SetText is skipped when the text is
// unchanged, so scrolling between equal values causes no extra update.
void TDBText::Refresh() {
    if (dying_ || Destroying()) return;
    const TField* f = link_.Active() ? Field() : nullptr;
    const std::string text = f ? f->DisplayText() : std::string();
    if (text != Text()) SetText(text);
}

// ---- TDBNavigator ----------------------------------------------------------------

namespace {
struct ButtonInfo {
    const char* name;
    const char* caption;
    const char* hint;
};
// Indexed by TNavigateBtn value, so the rows must keep the order of that enum.
constexpr ButtonInfo kButtons[] = {
    {"First", "\u00AB", "Primeiro"}, {"Prior", "\u2039", "Anterior"}, {"Next", "\u203A", "Próximo"},
    {"Last", "\u00BB", "Último"},    {"Insert", "+", "Incluir"},      {"Delete", "\u2212", "Excluir"},
    {"Edit", "\u270E", "Alterar"},   {"Post", "\u2714", "Confirmar"}, {"Cancel", "\u2716", "Cancelar"},
};
}  // namespace

TDBNavigator::TDBNavigator() { SetBounds(0, 0, 241, 25); }

TDBNavigator::~TDBNavigator() { dying_ = true; }

void TDBNavigator::AfterConstruction() {
    tk::TCustomControl::AfterConstruction();
    for (int b = nbFirst; b <= nbCancel; ++b) {
        auto* button = Create<tk::TSpeedButton>(kButtons[b].name);
        button->SetParent(this);
        button->SetCaption(kButtons[b].caption);
        button->SetHint(kButtons[b].hint);
        button->SetShowHint(true);
        button->OnClick = [this, b](tk::TObject*) { BtnClick(static_cast<TNavigateBtn>(b)); };
        buttons_[b] = button;
    }
    Layout();
    UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(TNavButtonSet buttons) {
    visible_ = buttons;
    Layout();
}

void TDBNavigator::SetBounds(int left, int top, int width, int height) {
    tk::TCustomControl::SetBounds(left, top, width, height);
    Layout();
}

// Shares the width evenly by integer division: 241 pixels over nine buttons gives 26 each and
// leaves 7 unused at the right. Hidden buttons take no space, and with none shown the width is 0
// rather than a division by zero.
void TDBNavigator::Layout() {
    if (dying_ || !buttons_[0]) return;
    int shown = 0;
    for (int b = nbFirst; b <= nbCancel; ++b) shown += visible_.Contains(static_cast<TNavigateBtn>(b));
    const int width = shown ? Width() / shown : 0;
    int x = 0;
    for (int b = nbFirst; b <= nbCancel; ++b) {
        const bool on = visible_.Contains(static_cast<TNavigateBtn>(b));
        buttons_[b]->SetVisible(on);
        if (!on) continue;
        buttons_[b]->SetBounds(x, 0, width, Height());
        x += width;
    }
}

bool TDBNavigator::ButtonEnabled(TNavigateBtn button) const {
    const TDataSet* ds = link_.DataSet();
    if (!ds || !link_.Active()) return false;
    const bool editing = link_.Editing();
    const bool canModify = ds->CanModify();
    switch (button) {
        case nbFirst:
        case nbPrior: return !ds->Bof() && !ds->IsEmpty();
        case nbNext:
        case nbLast: return !ds->Eof() && !ds->IsEmpty();
        case nbInsert: return canModify;
        case nbDelete: return canModify && !ds->IsEmpty();
        case nbEdit: return canModify && !editing && !ds->IsEmpty();
        case nbPost:
        case nbCancel: return canModify && editing;
    }
    return false;
}

void TDBNavigator::UpdateButtons() {
    if (dying_ || Destroying() || !buttons_[0]) return;
    for (int b = nbFirst; b <= nbCancel; ++b) buttons_[b]->SetEnabled(ButtonEnabled(static_cast<TNavigateBtn>(b)));
}

// The rule is tested again here because code can call this directly, whatever the button looks
// like. OnClick also runs when the user declines a delete.
void TDBNavigator::BtnClick(TNavigateBtn button) {
    TDataSet* ds = link_.DataSet();
    if (!ds || !ButtonEnabled(button)) return;
    if (BeforeAction) BeforeAction(this, button);
    switch (button) {
        case nbFirst: ds->First(); break;
        case nbPrior: ds->Prior(); break;
        case nbNext: ds->Next(); break;
        case nbLast: ds->Last(); break;
        case nbInsert: ds->Insert(); break;
        case nbDelete:
            if (!confirmDelete_ ||
                tk::MessageDlg("Excluir o registro?", tk::mtConfirmation, tk::mbOKCancel, 0) == tk::mrOk)
                ds->Delete();
            break;
        case nbEdit: ds->Edit(); break;
        case nbPost: ds->Post(); break;
        case nbCancel: ds->Cancel(); break;
    }
    if (OnClick) OnClick(this, button);
}

}  // namespace data
