// Message dialogs: ordinary toolkit forms shown modally.
#pragma once

#include <string>
#include <vector>

#include "tk/Forms.h"
#include "tk/StdCtrls.h"

namespace tk {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

constexpr TMsgDlgButtons mbYesNo{mbYes, mbNo};
constexpr TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
constexpr TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
constexpr TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};

// "Erro", "Aviso", "Informação", "Confirmação"; the application title for mtCustom.
std::string DialogTitle(TMsgDlgType type);
// "Sim", "Não", "OK", "Cancelar", ...
std::string ButtonCaption(TMsgDlgBtn button);
TModalResult ButtonResult(TMsgDlgBtn button);

// The dialog form. It is named "MessageDlg"; its buttons are TButtons named
// after their role ("Yes", "No", "OK", "Cancel"... or "Button1"... for custom
// captions), in the order shown.
class TMessageForm : public TForm {
public:
    TMessageForm(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
    TMessageForm(const std::string& text, TMsgDlgType type, const std::vector<std::string>& captions, int helpContext,
                 int defaultIndex);
    std::string_view ClassName() const override { return "TMessageForm"; }

    const std::string& Message() const { return text_; }
    TMsgDlgType DlgType() const { return type_; }
    const std::vector<TButton*>& Buttons() const { return buttons_; }
    std::vector<std::string> ButtonCaptions() const;
    // The button with this caption ('&' marks ignored, case-insensitive), or nullptr.
    TButton* FindButton(const std::string& caption) const;
    // Makes the button answering `result` the one Enter presses and the one
    // focused; no such button changes nothing.
    void SetDefaultAnswer(TModalResult result);
    std::string Describe() const override;

protected:
    // Escape without a cancel button closes the dialog as its close box does (mrCancel).
    void KeyDown(int& Key, TShiftState Shift) override;

private:
    void Build(const std::vector<std::pair<std::string, TModalResult>>& buttons, int defaultIndex, int cancelIndex);
    std::string text_;
    TMsgDlgType type_;
    std::vector<TButton*> buttons_;
};

// Shows a message dialog and returns the modal result of the button pressed
// (mrCancel when the dialog is closed without a button). mbHelp shows the help
// context and leaves the dialog open.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
// Dialog with the given captions; the button at index i answers
// mrCustomBase + i (10, 11, 12, ...); closing it without a button answers mrCancel.
TModalResult MessageDlgCaptions(const std::string& text, TMsgDlgType type, const std::vector<std::string>& captions,
                                int helpContext, int defaultIndex = 0);
// An information dialog with an OK button.
void ShowMessage(const std::string& text);

}  // namespace tk
