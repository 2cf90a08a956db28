// Key routing: key preview, consumption, shortcuts, dialog keys, typing.
#include "Fixture.h"

namespace {

using tk::TEdit;

// These tests send simulated keys to a shown form with two edits and record which handlers see
// each key and in what order. A key can reach a menu shortcut, the form's handler, the focused
// control or a dialog-key action such as Tab or Enter, and the tests pin down which of these takes
// it. The form and edit handlers append to one shared log, and a handler consumes a key by setting
// its reference argument to 0. SetUp gives the first edit the focus before showing the form, so a
// test can type at once.
class KeysTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        form = NewForm("frmKeys");
        edit = Add<TEdit>(form, "edtCode");
        other = Add<TEdit>(form, "edtOther");
        form->OnKeyDown = [this](tk::TObject*, int& key, tk::TShiftState) {
            log.push_back("form:" + std::to_string(key));
            // Zeroing the key here also suppresses the later key-press events: with 'A' consumed,
            // the log holds "form:65" and no "formpress:a".
            if (key == formConsumes) key = 0;
        };
        form->OnKeyPress = [this](tk::TObject*, char& key) { log.push_back(std::string("formpress:") + key); };
        edit->OnKeyDown = [this](tk::TObject*, int& key, tk::TShiftState) {
            log.push_back("edit:" + std::to_string(key));
        };
        edit->OnKeyPress = [this](tk::TObject*, char& key) {
            log.push_back(std::string("editpress:") + key);
            // The character is logged before it is dropped, so a rejected 'x' still shows up in
            // the log but not in the text.
            if (key == 'x') key = 0;
        };
        form->SetActiveControl(edit);
        form->Show();
    }

    tk::TForm* form = nullptr;
    TEdit* edit = nullptr;
    TEdit* other = nullptr;
    // No key code is -1, so by default the form handler logs keys without consuming them.
    int formConsumes = -1;
    std::vector<std::string> log;
};

TEST_F(KeysTest, KeyPreviewRunsTheFormHandlerFirst) {
    struct Case {
        bool preview;
        int consumedByForm;
        int key;
        std::vector<std::string> expected;
    };
    // VK_F5 is 116 and produces no character, so those rows log key-down events alone. 'A' is key
    // code 65 and, without Shift, types a lower-case 'a', which adds the two press entries.
    const Case cases[] = {
        {true, -1, tk::VK_F5, {"form:116", "edit:116"}},
        {false, -1, tk::VK_F5, {"edit:116"}},
        {true, tk::VK_F5, tk::VK_F5, {"form:116"}},
        {true, -1, 'A', {"form:65", "edit:65", "formpress:a", "editpress:a"}},
        {true, 'A', 'A', {"form:65"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preview=" << c.preview << " key=" << c.key);
        form->SetKeyPreview(c.preview);
        formConsumes = c.consumedByForm;
        // The rows share one form and one log, so entries of the previous row must go before the
        // next key.
        log.clear();
        tk::PressKey(c.key);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(KeysTest, ConsumedKeyPressTypesNothing) {
    tk::TypeText("axb");
    EXPECT_EQ(edit->Text(), "ab");
}

TEST_F(KeysTest, FormHandlerMayMoveTheFocus) {
    // The receipt screen's F12: the form's handler puts the focus on a field.
    form->SetKeyPreview(true);
    // This replaces the logging handler from SetUp, so formConsumes has no effect in this test.
    form->OnKeyDown = [this](tk::TObject*, int& key, tk::TShiftState) {
        if (key == tk::VK_F12 && other->Enabled()) other->SetFocus();
    };
    tk::PressKey(tk::VK_F12);
    EXPECT_EQ(form->ActiveControl(), other);
    // The focus has to return to the first edit, or the last check could not tell a refused move
    // from a focus that never left.
    tk::Focus(*edit);
    other->SetEnabled(false);
    tk::PressKey(tk::VK_F12);
    EXPECT_EQ(form->ActiveControl(), edit);
}

TEST_F(KeysTest, MenuShortcutFiresUsableItemOnly) {
    // A shortcut is the key code plus modifier bits: 'N' is 78 and Ctrl adds 16384, giving 16462.
    EXPECT_EQ(tk::ShortCut('N', {tk::ssCtrl}), 16462);
    EXPECT_EQ(tk::ShortCutToText(16462), "Ctrl+N");
    EXPECT_EQ(tk::TextToShortCut("Ctrl+N"), 16462);
    auto* menu = form->Create<tk::TMainMenu>("mnuMenu");
    auto* top = form->Create<tk::TMenuItem>("mnuManutencao");
    auto* line = form->Create<tk::TMenuItem>("N1");
    auto* item = form->Create<tk::TMenuItem>("mnuConsiste");
    menu->Items().Add(top);
    top->Add(line);
    top->Add(item);
    line->SetCaption("-");
    item->SetCaption("Con&sistir Entrega");
    item->SetShortCut(16462);
    int clicks = 0;
    item->OnClick = [&](tk::TObject*) { ++clicks; };
    form->SetMenu(menu);
    EXPECT_TRUE(line->IsLine());
    EXPECT_EQ(tk::StripHotkey(item->Caption()), "Consistir Entrega");

    struct Case {
        bool itemEnabled;
        bool parentEnabled;
        int clicks;
        bool editSawKey;
    };
    // A disabled parent blocks its item just as a disabled item does. When the shortcut finds no
    // usable item, the key travels on to the edit and leaves an entry in the log.
    const Case cases[] = {{true, true, 1, false}, {false, true, 0, true}, {true, false, 0, true}};
    for (const Case& c : cases) {
        item->SetEnabled(c.itemEnabled);
        top->SetEnabled(c.parentEnabled);
        clicks = 0;
        log.clear();
        tk::PressKey('N', {tk::ssCtrl});
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(!log.empty(), c.editSawKey);
        // This clicks the item a second time, so it has to follow the check of the click count.
        EXPECT_EQ(tk::ClickMenuItem(*item), c.itemEnabled && c.parentEnabled);
    }
}

// A control that handles Tab itself, as a grid moving between cells does.
class TabGrid : public tk::TWinControl {
public:
    TabGrid() { SetTabStop(true); }
    // Claiming Tab here keeps it from being used for focus movement, and it arrives in KeyDown
    // instead.
    bool WantsKey(int key, tk::TShiftState) const override { return key == tk::VK_TAB; }
    void KeyDown(int& key, tk::TShiftState shift) override {
        // The inherited handling runs first and may clear the key through the reference; a Tab
        // consumed there is not counted.
        tk::TWinControl::KeyDown(key, shift);
        if (key == tk::VK_TAB) ++tabs;
    }
    int tabs = 0;
};

TEST_F(KeysTest, ControlThatWantsTabKeepsTheFocus) {
    auto* grid = Add<TabGrid>(form, "dbgGrid");
    tk::Focus(*grid);
    tk::PressKey(tk::VK_TAB);
    EXPECT_EQ(grid->tabs, 1);
    EXPECT_EQ(form->ActiveControl(), grid);
    // The same key from a plain edit moves the focus on, which shows that the grid's claim made
    // the difference.
    tk::Focus(*edit);
    tk::PressKey(tk::VK_TAB);
    EXPECT_EQ(form->ActiveControl(), other);
}

TEST_F(KeysTest, EnterAndEscapeClickDefaultAndCancelButtons) {
    auto* ok = Add<tk::TButton>(form, "btnOk");
    auto* cancel = Add<tk::TButton>(form, "btnCancel");
    ok->SetDefault(true);
    cancel->SetCancel(true);
    std::vector<std::string> clicked;
    ok->OnClick = [&](tk::TObject*) { clicked.push_back("ok"); };
    cancel->OnClick = [&](tk::TObject*) { clicked.push_back("cancel"); };
    tk::PressKey(tk::VK_RETURN);
    tk::PressKey(tk::VK_ESCAPE);
    tk::Focus(*cancel);
    tk::PressKey(tk::VK_RETURN);  // the focused button
    tk::PressKey(tk::VK_SPACE);
    // Enter in the edit clicks the default button and Escape the cancel one. Once the cancel
    // button has the focus, Enter goes to it instead of the default button, and Space clicks it
    // too.
    EXPECT_EQ(clicked, (std::vector<std::string>{"ok", "cancel", "cancel", "cancel"}));
}

TEST_F(KeysTest, EditTypingHonoursMaxLengthSelectionAndReadOnly) {
    // The limit stops typing at "1234"; Backspace then leaves "123", and Home with Delete removes
    // the first digit, leaving "23".
    edit->SetMaxLength(4);
    tk::TypeText("123456");
    EXPECT_EQ(edit->Text(), "1234");
    tk::PressKey(tk::VK_BACK);
    tk::PressKey(tk::VK_HOME);
    tk::PressKey(tk::VK_DELETE);
    EXPECT_EQ(edit->Text(), "23");
    // Entering by Tab selects everything; typing replaces it.
    tk::PressKey(tk::VK_TAB);
    tk::PressKey(tk::VK_TAB, {tk::ssShift});
    EXPECT_EQ(edit->SelLength(), 2);
    tk::TypeText("Zé");
    EXPECT_EQ(edit->Text(), "Zé");
    // Programs may set longer texts than users may type.
    edit->SetText("1234567890");
    EXPECT_EQ(edit->Text(), "1234567890");
    edit->SetReadOnly(true);
    tk::TypeText("9");
    EXPECT_EQ(edit->Text(), "1234567890");
}

TEST_F(KeysTest, ClipboardKeysCopyCutAndPaste) {
    tk::TypeText("abc");
    tk::PressKey('A', {tk::ssCtrl});
    tk::PressKey('X', {tk::ssCtrl});
    EXPECT_EQ(edit->Text(), "");
    EXPECT_EQ(tk::Clipboard().AsText(), "abc");
    // The first paste refills the emptied edit and leaves the caret behind the text, so the second
    // appends and gives "abcabc".
    tk::PressKey('V', {tk::ssCtrl});
    tk::PressKey('V', {tk::ssCtrl});
    EXPECT_EQ(edit->Text(), "abcabc");
}

TEST_F(KeysTest, F1ShowsTheFormHelpContext) {
    form->SetHelpContext(10811200);
    tk::PressKey(tk::VK_F1);
    EXPECT_EQ(platform->HelpRequests(), (std::vector<int>{10811200}));
}

}  // namespace
