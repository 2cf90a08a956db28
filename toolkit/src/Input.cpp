/*
 * Plays user actions (clicks, keys, typing, pasting, selections) against the forms, refusing with
 * false what a user could not do at that moment. The actions check visibility, enabled state and
 * the active modal form first, then run their effect through Application().Dispatch. Keys and
 * ASCII text meet in RouteKey, which decides whether a shortcut, a button, the form or the focused
 * control gets them. The lookup functions at the end find forms, buttons and components for a
 * script, and throw ScriptError when a required one is absent.
 */
#include "tk/Input.h"

#include <cctype>
#include <functional>

#include "tk/Exceptions.h"
#include "tk/Utf8.h"

namespace tk {

namespace {

// The form a menu item belongs to: its owner chain, or the form whose menu holds it.
TForm* FormOfItem(const TMenuItem& item) {
    // An item with no form in its owner chain yields null, and ClickMenuItem then skips the form
    // check.
    for (TComponent* c = item.Owner(); c; c = c->Owner())
        if (auto* form = dynamic_cast<TForm*>(c)) return form;
    return nullptr;
}

bool FormTakesInput(const TForm* form) {
    // A null form is refused, so a control that sits on no form takes no input either.
    if (!form || !form->Visible() || !form->Enabled()) return false;
    const TForm* modal = Screen().ActiveModal();
    // While a modal form is active, input to the other forms is blocked.
    return !modal || modal == form;
}

bool TakesInput(const TControl& control) {
    return control.Showing() && control.EnabledInChain() && FormTakesInput(control.ParentForm());
}

TForm* InputForm() {
    // The modal form comes first, whichever form is active; without one, an invisible active form
    // counts as none.
    if (TForm* modal = Screen().ActiveModal()) return modal;
    TForm* form = Screen().ActiveForm();
    return form && form->Visible() ? form : nullptr;
}

// A control of `root` that answers `key` for the focused control.
TControl* FindKeyControl(TWinControl& root, const TWinControl& focused, int key, TShiftState shift) {
    for (TControl* c : root.ControlList()) {
        // The search is depth first in ControlList order, so the first match wins. A match that
        // cannot take input is passed over, but its children are still searched.
        if (c->AnswersKey(focused, key, shift) && TakesInput(*c)) return c;
        if (auto* win = dynamic_cast<TWinControl*>(c))
            if (TControl* found = FindKeyControl(*win, focused, key, shift)) return found;
    }
    return nullptr;
}

TButton* FindButtonWhere(TWinControl& root, const std::function<bool(const TButton&)>& wanted) {
    for (TControl* c : root.ControlList()) {
        // The wanted test runs before the input check, and a hidden or disabled default or cancel
        // button lets the search go on to another one.
        if (auto* b = dynamic_cast<TButton*>(c); b && wanted(*b) && TakesInput(*b)) return b;
        if (auto* win = dynamic_cast<TWinControl*>(c))
            if (TButton* found = FindButtonWhere(*win, wanted)) return found;
    }
    return nullptr;
}

// Gives the character a key produces, or 0 for none, in which case RouteKey sends no key press.
// Letter codes are upper case, so 'A' (65) without Shift becomes 65 + 32 = 97, 'a'.
char CharFor(int key, TShiftState shift) {
    if (shift.Contains(ssCtrl) || shift.Contains(ssAlt)) return 0;
    if (key >= 'A' && key <= 'Z') return static_cast<char>(shift.Contains(ssShift) ? key : key + 32);
    if (key >= '0' && key <= '9') return shift.Contains(ssShift) ? 0 : static_cast<char>(key);
    switch (key) {
        case VK_SPACE: return ' ';
        case VK_BACK: return '\b';
        case VK_RETURN: return '\r';
        case VK_ESCAPE: return 27;
        case VK_DECIMAL: return ',';
        default: return 0;
    }
}

// One key through the form: shortcuts, dialog keys, key down, key press.
void RouteKey(TForm& form, int key, TShiftState shift, char ch) {
    // The handlers called below may destroy the form or the focused control, so these tokens are
    // tested before either is touched again.
    const auto formAlive = form.Alive();
    TWinControl* target = form.ActiveControl();
    if (target && !target->CanFocus()) target = nullptr;
    const auto targetAlive = target ? target->Alive() : std::weak_ptr<const bool>();
    auto targetOk = [&] { return target && !targetAlive.expired(); };

    bool claimed = false;
    if (key != 0) {
        if (TMainMenu* menu = form.Menu()) {
            // Menu shortcuts come before the focused control has any say, even for keys it wants.
            if (TMenuItem* item = menu->FindShortCut(ShortCut(key, shift))) {
                item->Click();
                return;
            }
        }
        // Without a usable focused control this search is skipped, since AnswersKey judges the key
        // relative to the focus.
        if (target)
            if (TControl* button = FindKeyControl(form, *target, key, shift)) {
                button->Click();
                return;
            }
        // A control that claims the key keeps Enter and Escape from the default and cancel
        // buttons, and may keep Tab. The claim also stops an Escape from closing a modal form at
        // the end.
        claimed = target && target->WantsKey(key, shift);
        if (!claimed) {
            // Ctrl+Tab leaves a control that keeps Tab for itself (a grid).
            if (key == VK_TAB && !shift.Contains(ssAlt)) {
                // Shift reverses the direction.
                form.SelectNext(!shift.Contains(ssShift));
                return;
            }
            if (key == VK_RETURN) {
                // A focused button takes Enter itself; the default button is only looked for when
                // the focus is elsewhere.
                TButton* b = dynamic_cast<TButton*>(target);
                if (!b) b = FindButtonWhere(form, [](const TButton& x) { return x.Default(); });
                if (b) {
                    b->Click();
                    return;
                }
            }
            if (key == VK_ESCAPE) {
                if (TButton* b = FindButtonWhere(form, [](const TButton& x) { return x.Cancel(); })) {
                    b->Click();
                    return;
                }
            }
        }
        // The key-down handlers work on this copy. The form sees it first when KeyPreview is set,
        // and a value of 0 afterwards ends the key, including its character.
        int k = key;
        if (form.KeyPreview()) {
            form.KeyDown(k, shift);
            if (formAlive.expired()) return;
        }
        if (k != 0 && targetOk()) {
            target->KeyDown(k, shift);
            if (formAlive.expired()) return;
        }
        if (k == 0) return;
        // Help opens only after the form and the control have had the chance to consume F1.
        if (k == VK_F1) {
            Application().ShowHelp(form.HelpContext());
            return;
        }
    }
    if (ch == 0) return;
    // As with k, a form that sets this copy to 0 during preview keeps the character from the
    // control.
    char c = ch;
    if (form.KeyPreview()) {
        form.KeyPress(c);
        if (formAlive.expired()) return;
    }
    if (c != 0 && targetOk()) target->KeyPress(c);
    // Escape that nothing used cancels a modal form, as its cancel button would.
    if (c == 27 && !claimed && !formAlive.expired() && form.Modal() && form.ModalResult() == mrNone) form.Close();
}

}  // namespace

// Moves the focus as a mouse click would, then runs the action. True means the click was
// dispatched, not that the action ran. Both arguments are captured by reference and must outlive
// the dispatched step.
bool ClickWith(TControl& control, const std::function<void()>& action) {
    if (!TakesInput(control)) return false;
    Application().Dispatch([&control, &action] {
        const auto alive = control.Alive();
        if (auto* win = dynamic_cast<TWinControl*>(&control); win && win->FocusOnClick() && win->CanFocus()) {
            TForm* form = win->ParentForm();
            form->FocusControl(win);
            // Moving the focus can run handlers that destroy the control or keep the focus
            // elsewhere, and the click is then dropped. The alive test must come first because win
            // may already dangle.
            if (alive.expired() || form->ActiveControl() != win) return;
        }
        action();
    });
    return true;
}

bool Click(TControl& control) {
    return ClickWith(control, [&control] { control.Click(); });
}

bool DblClick(TControl& control) {
    if (!Click(control)) return false;
    // The first click may have disabled or hidden the control. The second half is then skipped,
    // but the result stays true because a click was made.
    if (!TakesInput(control)) return true;
    Application().Dispatch([&control] { control.DblClick(); });
    return true;
}

bool Focus(TWinControl& control) {
    if (!TakesInput(control) || !control.CanFocus()) return false;
    Application().Dispatch([&control] { control.ParentForm()->FocusControl(&control); });
    return true;
}

bool ClickMenuItem(TMenuItem& item) {
    if (!item.Usable() || item.IsLine()) return false;
    if (TForm* form = FormOfItem(item); form && !FormTakesInput(form)) return false;
    Application().Dispatch([&item] { item.Click(); });
    return true;
}

bool PressKey(int key, TShiftState shift) {
    TForm* form = InputForm();
    if (!form) return false;
    // The character is derived from the key and shift state here, whereas TypeText starts from the
    // character and derives the key.
    Application().Dispatch([&] { RouteKey(*form, key, shift, CharFor(key, shift)); });
    return true;
}

// Types one character per dispatch and looks up the input form afresh for each, since a character
// may close a form or open a modal one. On false, the characters before the failing one have
// already been delivered.
bool TypeText(const std::string& text) {
    for (char32_t cp : utf8::Decode(text)) {
        TForm* form = InputForm();
        if (!form) return false;
        // Characters outside ASCII have no key code, so they go straight to InsertText without key
        // events. With no control able to take the focus they are skipped and typing continues.
        if (cp >= 0x80) {
            TWinControl* target = form->ActiveControl();
            if (target && target->CanFocus())
                Application().Dispatch([target, cp] { target->InsertText(utf8::Encode(cp)); });
            continue;
        }
        const char ch = static_cast<char>(cp);
        // Punctuation keeps key 0, so RouteKey passes over shortcuts and key down and delivers
        // only the character.
        int key = 0;
        TShiftState shift;
        // Both 'b' and 'B' give key 'B'; only the upper-case one adds ssShift.
        if (std::isalpha(static_cast<unsigned char>(ch))) {
            key = std::toupper(static_cast<unsigned char>(ch));
            if (std::isupper(static_cast<unsigned char>(ch))) shift.Include(ssShift);
        } else if (std::isdigit(static_cast<unsigned char>(ch))) {
            key = ch;
        } else if (ch == ' ') {
            key = VK_SPACE;
        } else if (ch == '\n' || ch == '\r') {
            key = VK_RETURN;
        } else if (ch == '\t') {
            key = VK_TAB;
        } else if (ch == '\b') {
            key = VK_BACK;
        }
        // A newline arrives as the '\r' that Enter produces. A tab carries no character, so it
        // acts through its key alone.
        const char typed = ch == '\n' ? '\r' : (ch == '\t' ? 0 : ch);
        Application().Dispatch([form, key, shift, typed] { RouteKey(*form, key, shift, typed); });
    }
    return true;
}

bool Paste(const std::string& text) {
    TForm* form = InputForm();
    if (!form) return false;
    TWinControl* target = form->ActiveControl();
    if (!target || !target->CanFocus()) return false;
    // The text goes in with one InsertText call, so no key handlers run for its characters.
    Application().Dispatch([target, &text] { target->InsertText(text); });
    return true;
}

bool SelectComboItem(TComboBox& combo, int index) {
    if (!TakesInput(combo)) return false;
    Application().Dispatch([&combo, index] {
        const auto alive = combo.Alive();
        TForm* form = combo.ParentForm();
        form->FocusControl(&combo);
        // The selection is made only if the combo survived the focus change and really holds the
        // focus.
        if (alive.expired() || form->ActiveControl() != &combo) return;
        combo.SelectByUser(index);
    });
    return true;
}

bool SelectPage(TPageControl& pages, TTabSheet& page) {
    // A page of another page control is refused, just like blocked input.
    if (!TakesInput(pages) || page.PageControl() != &pages) return false;
    Application().Dispatch([&pages, &page] { pages.SelectByUser(&page); });
    return true;
}

bool DragSplitter(TSplitter& splitter, int delta) {
    if (!TakesInput(splitter)) return false;
    Application().Dispatch([&splitter, delta] { splitter.MoveBy(delta); });
    return true;
}

bool CloseForm(TForm& form) {
    // With a modal form active, only that form can be closed this way.
    if (!FormTakesInput(&form)) return false;
    Application().Dispatch([&form] { form.Close(); });
    return true;
}

TForm* ActiveModal() { return Screen().ActiveModal(); }

TForm& RequireModal() {
    TForm* modal = Screen().ActiveModal();
    if (!modal) throw ScriptError("Nenhum formulário modal aberto.");
    return *modal;
}

TMessageForm& RequireMessageDlg() {
    TForm& modal = RequireModal();
    auto* dialog = dynamic_cast<TMessageForm*>(&modal);
    // A modal form of another kind is an error of its own, distinct from having none open.
    if (!dialog) throw ScriptError("O formulário modal " + modal.Describe() + " não é uma mensagem.");
    return *dialog;
}

namespace {

// Expects wanted already lower-cased and stripped of its hotkey mark, because the captions are
// reduced the same way before comparing.
TControl* FindCaptioned(TWinControl& root, const std::string& wanted) {
    for (TControl* c : root.ControlList()) {
        const bool button = dynamic_cast<TButton*>(c) || dynamic_cast<TSpeedButton*>(c);
        if (button && utf8::ToLower(StripHotkey(c->Caption())) == wanted) return c;
        if (auto* win = dynamic_cast<TWinControl*>(c))
            if (TControl* found = FindCaptioned(*win, wanted)) return found;
    }
    return nullptr;
}

TComponent* FindDeep(TComponent& owner, const std::string& name) {
    // Direct components are tried before nested ones, so at each level the nearer of two equal
    // names wins.
    if (TComponent* c = owner.FindComponent(name)) return c;
    for (std::size_t i = 0; i < owner.ComponentCount(); ++i)
        if (TComponent* c = FindDeep(*owner.Components(i), name)) return c;
    return nullptr;
}

}  // namespace

bool PressButton(TForm& form, const std::string& caption) {
    TControl* button = FindCaptioned(form, utf8::ToLower(StripHotkey(caption)));
    // A missing button throws, while one that exists but cannot take input makes Click return
    // false. Visibility plays no part in the search.
    if (!button) throw ScriptError("O formulário " + form.Describe() + " não tem o botão '" + caption + "'.");
    return Click(*button);
}

TComponent& RequireComponent(TComponent& owner, const std::string& name) {
    if (TComponent* c = FindDeep(owner, name)) return *c;
    throw ScriptError("Componente '" + name + "' não encontrado em '" + owner.Name() + "'.");
}

}  // namespace tk
