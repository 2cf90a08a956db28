#include "host/forms/ShowAvi.h"

#include "tk/StdCtrls.h"

#include <memory>

namespace Showavi {
namespace {

struct State {
    tk::TForm* form = nullptr;
    // Expires with the form, so a stale `form` pointer is detected before it is used.
    std::weak_ptr<const bool> formAlive;
    tk::TLabel* label = nullptr;
    int depth = 0;
    tk::TCursor savedCursor = tk::crDefault;
};

State& state() {
    static State s;
    return s;
}

const char* textOf(int kind) {
    return kind == aviConnecting ? "Conectando ao servidor de aplicação..." : "Aguarde, processando...";
}

tk::TForm* formFor() {
    State& s = state();
    if (s.form == nullptr || s.formAlive.expired()) {
        s.form = tk::Application().Create<tk::TForm>("frmShowAvi");
        s.formAlive = s.form->Alive();
        s.form->SetCaption("Aguarde");
        s.form->SetBorderStyle(tk::bsNone);
        s.form->SetPosition(tk::poMainFormCenter);
        s.form->SetBounds(0, 0, 260, 60);
        s.label = s.form->Create<tk::TLabel>("lblAviso");
        s.label->SetParent(s.form);
        s.label->SetAlign(tk::alClient);
        s.label->SetAlignment(tk::taCenter);
        s.label->SetLayout(tk::tlCenter);
    }
    return s.form;
}

// Shown and hidden straight through the platform: the form a user works in
// stays the active one, so no activation handler runs for the animation.
void setShown(tk::TForm& form, bool shown) {
    if (form.Visible() == shown) return;
    // The qualified call runs TControl's own version and bypasses any override in TForm.
    form.tk::TControl::SetVisible(shown);
    if (shown) {
        tk::GetPlatform().ShowForm(form);
    } else if (tk::Platform* p = tk::CurrentPlatform()) {
        p->HideForm(form);
    }
}

}  // namespace

void ActiveShowAvi(tk::TForm* mainForm, int kind) {
    State& s = state();
    tk::TForm* form = formFor();
    s.label->SetCaption(textOf(kind));
    // Going from 0 to 1 continues below; from 1 to 2 returns here, so the saved cursor is not
    // overwritten with the hourglass.
    if (s.depth++ > 0) return;
    if (mainForm != nullptr) {
        form->SetBounds(mainForm->Left() + (mainForm->Width() - form->Width()) / 2,
                        mainForm->Top() + (mainForm->Height() - form->Height()) / 2, form->Width(), form->Height());
    }
    s.savedCursor = tk::Screen().Cursor();
    tk::Screen().SetCursor(tk::crHourGlass);
    setShown(*form, true);
}

void DeactiveShowAvi() {
    State& s = state();
    if (s.depth == 0) return;
    if (--s.depth > 0) return;
    // The cursor is restored below even if the form is already gone.
    if (s.form != nullptr && !s.formAlive.expired()) setShown(*s.form, false);
    tk::Screen().SetCursor(s.savedCursor);
}

void HideForMessage() {
    State& s = state();
    if (s.depth == 0 || s.form == nullptr || s.formAlive.expired() || !s.form->Visible()) return;
    setShown(*s.form, false);
    tk::Screen().SetCursor(s.savedCursor);
}

bool IsShown() {
    const State& s = state();
    return s.depth > 0 && s.form != nullptr && !s.formAlive.expired() && s.form->Visible();
}

int Depth() { return state().depth; }

tk::TForm* AnimationForm() {
    const State& s = state();
    return s.formAlive.expired() ? nullptr : s.form;
}

}  // namespace Showavi
