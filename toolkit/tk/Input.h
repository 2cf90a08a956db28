// User input entry points. The automation driver, the Qt renderer and the
// tests deliver every input through these, so that each runs as one user
// action through TApplication::Dispatch, as a user would cause it.
//
// Each returns false when the input cannot reach its target (not showing,
// disabled, or on a form below the innermost modal form); handler failures
// are handled by the dispatch point, not reported here.
#pragma once

#include <functional>
#include <string>

#include "tk/Dialogs.h"
#include "tk/Exceptions.h"
#include "tk/ExtCtrls.h"
#include "tk/Forms.h"
#include "tk/Menus.h"
#include "tk/StdCtrls.h"

namespace tk {

// A mouse click: a control that takes the focus on click gets it first (a
// vetoing exit handler keeps the click from happening); then its Click().
bool Click(TControl& control);
// A click on a part of a control (a grid cell, a column title, an edit
// button): like Click, but runs `action` instead of the control's Click().
bool ClickWith(TControl& control, const std::function<void()>& action);
bool DblClick(TControl& control);
// Moves the focus to the control as a click on it would, without clicking.
bool Focus(TWinControl& control);
bool ClickMenuItem(TMenuItem& item);

// A key on the active form (the innermost modal form when one is open):
// 1. a usable menu item of the form's menu with this shortcut is clicked;
// 2. unless the focused control claims the key (WantsKey): Tab / Shift+Tab
//    move the focus in tab order, Enter clicks the focused or the default
//    button, Escape the cancel button;
// 3. OnKeyDown of the form (KeyPreview) and then of the focused control;
//    Key = 0 stops the key; F1 left unhandled shows the form's help context;
// 4. for keys that type a character (letters, digits, Space, Backspace,
//    Enter, Escape without Ctrl/Alt): OnKeyPress of the form (KeyPreview),
//    then of the focused control, whose default handling edits its text.
bool PressKey(int key, TShiftState shift = {});
// Types text one key press at a time into the focused control (each a
// separate user action). ASCII characters go through PressKey's routing;
// other characters are inserted as text.
bool TypeText(const std::string& text);
// Pastes text into the focused control (a masked edit applies its mask).
bool Paste(const std::string& text);

// A choice in a combo box's list (focuses the box first).
bool SelectComboItem(TComboBox& combo, int index);
bool SelectPage(TPageControl& pages, TTabSheet& page);
bool DragSplitter(TSplitter& splitter, int delta);
// The window's close button.
bool CloseForm(TForm& form);

// ---- scripting helpers (failures throw ScriptError) ----
// The innermost modal form, or nullptr.
TForm* ActiveModal();
TForm& RequireModal();
// The innermost modal form as a message dialog.
TMessageForm& RequireMessageDlg();
// Clicks the button (TButton or TSpeedButton) with this caption on the form;
// '&' marks and letter case are ignored.
bool PressButton(TForm& form, const std::string& caption);
// The component named `name` owned by `owner` or by its components.
TComponent& RequireComponent(TComponent& owner, const std::string& name);
template <class T>
T& Require(TComponent& owner, const std::string& name) {
    TComponent& c = RequireComponent(owner, name);
    if (auto* t = dynamic_cast<T*>(&c)) return *t;
    throw ScriptError("O componente '" + name + "' não é do tipo esperado (" + std::string(c.ClassName()) + ").");
}

}  // namespace tk
