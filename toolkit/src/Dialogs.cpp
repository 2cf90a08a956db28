/*
 * Builds modal message boxes and returns the user's answer. MessageDlg and MessageDlgCaptions
 * create a TMessageForm without an owner, and its constructors turn a button set or a list of
 * captions into pairs of caption and modal result. They also pick the default and cancel positions
 * and hand everything to Build, which sizes the form around the text and creates the label and
 * buttons. The result of ShowModal goes straight back to the caller.
 */
#include "tk/Dialogs.h"

#include <algorithm>

#include "tk/Utf8.h"

namespace tk {

namespace {

const char* ButtonName(TMsgDlgBtn b) {
    switch (b) {
        case mbYes: return "Yes";
        case mbNo: return "No";
        case mbOK: return "OK";
        case mbCancel: return "Cancel";
        case mbAbort: return "Abort";
        case mbRetry: return "Retry";
        case mbIgnore: return "Ignore";
        case mbAll: return "All";
        case mbNoToAll: return "NoToAll";
        case mbYesToAll: return "YesToAll";
        case mbHelp: return "Help";
    }
    return "Button";
}

// Fixes the order on screen from left to right, whatever order the caller named the buttons in: a
// set of mbCancel and mbYes shows Yes, then Cancel.
constexpr TMsgDlgBtn kOrder[] = {mbYes,    mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                 mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};

}  // namespace

std::string DialogTitle(TMsgDlgType type) {
    switch (type) {
        case mtWarning: return "Aviso";
        case mtError: return "Erro";
        case mtInformation: return "Informação";
        case mtConfirmation: return "Confirmação";
        case mtCustom: break;
    }
    // mtCustom has no title of its own and takes the application's.
    return Application().Title();
}

std::string ButtonCaption(TMsgDlgBtn button) {
    switch (button) {
        case mbYes: return "&Sim";
        case mbNo: return "&Não";
        case mbOK: return "OK";
        case mbCancel: return "Cancelar";
        case mbAbort: return "&Abortar";
        case mbRetry: return "&Repetir";
        case mbIgnore: return "&Ignorar";
        case mbAll: return "&Todos";
        case mbNoToAll: return "N&ão para todos";
        case mbYesToAll: return "Sim para t&odos";
        case mbHelp: return "A&juda";
    }
    return {};
}

// mbHelp maps to mrNone because it is not an answer; its click opens the help instead.
TModalResult ButtonResult(TMsgDlgBtn button) {
    switch (button) {
        case mbYes: return mrYes;
        case mbNo: return mrNo;
        case mbOK: return mrOk;
        case mbCancel: return mrCancel;
        case mbAbort: return mrAbort;
        case mbRetry: return mrRetry;
        case mbIgnore: return mrIgnore;
        case mbAll: return mrAll;
        case mbNoToAll: return mrNoToAll;
        case mbYesToAll: return mrYesToAll;
        case mbHelp: return mrNone;
    }
    return mrNone;
}

TMessageForm::TMessageForm(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext)
    : text_(text), type_(type) {
    SetHelpContext(helpContext);
    std::vector<std::pair<std::string, TModalResult>> list;
    std::vector<TMsgDlgBtn> shown;
    for (TMsgDlgBtn b : kOrder)
        if (buttons.Contains(b)) shown.push_back(b);
    // An empty set still gets one button, which Build needs for its default index.
    if (shown.empty()) shown.push_back(mbOK);
    for (TMsgDlgBtn b : shown) list.emplace_back(ButtonCaption(b), ButtonResult(b));
    auto indexOf = [&](TMsgDlgBtn b) {
        const auto it = std::find(shown.begin(), shown.end(), b);
        return it == shown.end() ? -1 : static_cast<int>(it - shown.begin());
    };
    // The default is OK, then Yes, then the first button; cancel is Cancel, then No, then OK, else
    // -1 for none. So Yes and No give default 0 and cancel 1, while Abort, Retry and Ignore give
    // default 0 and no cancel button.
    int defaultIndex = indexOf(mbOK);
    if (defaultIndex < 0) defaultIndex = indexOf(mbYes);
    if (defaultIndex < 0) defaultIndex = 0;
    int cancelIndex = indexOf(mbCancel);
    if (cancelIndex < 0) cancelIndex = indexOf(mbNo);
    if (cancelIndex < 0) cancelIndex = indexOf(mbOK);
    Build(list, defaultIndex, cancelIndex);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Build fills buttons_ in the order of shown, so the same index fits both lists. The names
        // replace the "Button1" style ones given there.
        buttons_[i]->SetName(ButtonName(shown[i]));
        if (shown[i] == mbHelp) {
            buttons_[i]->OnClick = [this](TObject*) { Application().ShowHelp(HelpContext()); };
        }
    }
}

// The result of a button is mrCustomBase plus its position, so the third caption returns
// mrCustomBase + 2. No button acts as cancel, which leaves Escape to KeyDown.
TMessageForm::TMessageForm(const std::string& text, TMsgDlgType type, const std::vector<std::string>& captions,
                           int helpContext, int defaultIndex)
    : text_(text), type_(type) {
    SetHelpContext(helpContext);
    std::vector<std::pair<std::string, TModalResult>> list;
    for (std::size_t i = 0; i < captions.size(); ++i)
        list.emplace_back(captions[i], mrCustomBase + static_cast<int>(i));
    if (list.empty()) list.emplace_back(ButtonCaption(mbOK), mrCustomBase);
    // The clamp needs a list that is not empty, hence the OK button added above. With three
    // captions, a defaultIndex of 7 becomes 2.
    Build(list, std::clamp(defaultIndex, 0, static_cast<int>(list.size()) - 1), -1);
}

void TMessageForm::Build(const std::vector<std::pair<std::string, TModalResult>>& buttons, int defaultIndex,
                         int cancelIndex) {
    SetCaption(DialogTitle(type_));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    // The dialog grows with its text: as wide as the longest line allows (up
    // to 600), then as many wrapped lines as the text needs, with room for a
    // wider real font.
    std::vector<std::size_t> paragraphs;
    // Measures the text line by line. Empty text still yields one entry of length 0, so
    // max_element has something to point at.
    for (std::size_t start = 0;;) {
        const std::size_t end = text_.find('\n', start);
        paragraphs.push_back(utf8::Length(text_.substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const int charWidth = HeadlessCharWidth(Font());
    const std::size_t longest = *std::max_element(paragraphs.begin(), paragraphs.end());
    const int buttonsWidth = static_cast<int>(buttons.size()) * 83;
    // Takes the wider of text and button row. If charWidth is 7, a longest line of 40 asks for 40
    // * 7 + 80 = 360 and two buttons for 190, so the width is 360.
    const int width = std::clamp(std::max(static_cast<int>(longest) * charWidth + 80, buttonsWidth + 24), 200, 600);
    // Counts each character as a quarter wider than measured. At width 360 and charWidth 7 that is
    // 284 * 4 / 35 = 32 per line, so a paragraph of 40 rounds up to 2 lines. An empty paragraph
    // still takes one.
    const int perLine = std::max(1, (width - 76) * 4 / (charWidth * 5));
    int lines = 0;
    for (const std::size_t length : paragraphs)
        lines += std::max(
            1, static_cast<int>((length + static_cast<std::size_t>(perLine) - 1) / static_cast<std::size_t>(perLine)));
    const int textHeight = lines * HeadlessLineHeight(Font());
    SetClientWidth(width);
    SetClientHeight(textHeight + 80);

    auto* label = Create<TLabel>("Message");
    label->SetParent(this);
    label->SetWordWrap(true);
    label->SetShowAccelChar(false);
    label->SetBounds(60, 16, width - 76, textHeight);
    label->SetCaption(text_);

    // Each button takes 83: 75 of width and a gap of 8, of which half goes on either side. Two
    // buttons in a width of 360 start at 101 and 184 and end at 259, leaving 101 on both sides.
    int x = (width - buttonsWidth) / 2 + 4;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto* b = Create<TButton>("Button" + std::to_string(i + 1));
        b->SetParent(this);
        b->SetCaption(buttons[i].first);
        b->SetModalResult(buttons[i].second);
        b->SetBounds(x, textHeight + 36, 75, 25);
        b->SetDefault(static_cast<int>(i) == defaultIndex);
        b->SetCancel(static_cast<int>(i) == cancelIndex);
        x += 83;
        buttons_.push_back(b);
    }
    SetActiveControl(buttons_[static_cast<std::size_t>(defaultIndex)]);
    SetKeyPreview(true);
}

// Moves both the default mark and the active control to the first button with this result. If no
// button has it, nothing changes.
void TMessageForm::SetDefaultAnswer(TModalResult result) {
    const auto it = std::find_if(buttons_.begin(), buttons_.end(),
                                 [result](const TButton* b) { return b->ModalResult() == result; });
    if (it == buttons_.end()) return;
    for (TButton* b : buttons_) b->SetDefault(b == *it);
    SetActiveControl(*it);
}

// The base runs first, so Escape closes the form only if Key still holds it afterwards. Key is
// cleared to mark it as handled.
void TMessageForm::KeyDown(int& Key, TShiftState Shift) {
    TForm::KeyDown(Key, Shift);
    // A cancel button takes Escape before the form sees it.
    if (Key != VK_ESCAPE) return;
    Key = 0;
    Close();
}

std::vector<std::string> TMessageForm::ButtonCaptions() const {
    std::vector<std::string> out;
    for (const TButton* b : buttons_) out.push_back(StripHotkey(b->Caption()));
    return out;
}

// Hotkey marks and case are dropped on both sides, so "sim" and "&Sim" find the same button.
// Returns null if none matches.
TButton* TMessageForm::FindButton(const std::string& caption) const {
    const std::string wanted = utf8::ToLower(StripHotkey(caption));
    for (TButton* b : buttons_)
        if (utf8::ToLower(StripHotkey(b->Caption())) == wanted) return b;
    return nullptr;
}

// Appends the text and the plain captions to the form's own description, ending for example in ":
// Salvar? [Sim, Não]".
std::string TMessageForm::Describe() const {
    std::string out = TForm::Describe() + ": " + text_ + " [";
    const auto captions = ButtonCaptions();
    for (std::size_t i = 0; i < captions.size(); ++i) out += (i ? ", " : "") + captions[i];
    return out + "]";
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
    auto form = MakeUnowned<TMessageForm>("MessageDlg", text, type, buttons, helpContext);
    return form->ShowModal();
}

TModalResult MessageDlgCaptions(const std::string& text, TMsgDlgType type, const std::vector<std::string>& captions,
                                int helpContext, int defaultIndex) {
    auto form = MakeUnowned<TMessageForm>("MessageDlg", text, type, captions, helpContext, defaultIndex);
    return form->ShowModal();
}

void ShowMessage(const std::string& text) { MessageDlg(text, mtInformation, {mbOK}, 0); }

}  // namespace tk
