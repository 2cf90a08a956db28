// Modal forms, message dialogs, scripts, and the dispatch point.
#include <optional>
#include <stdexcept>

#include "Fixture.h"

namespace {

using tk::TButton;
using tk::TForm;

// These tests run modal forms and message dialogs without a user by queuing steps that act in the
// user's place. A step has to be queued before the call that opens the dialog, since that call
// returns only once a step has answered or closed it, or an exception ends it. When the queue runs
// dry the modal call throws, so a forgotten answer fails the test instead of hanging it. Other
// tests cover the dispatch point, which turns exceptions from an action into error dialogs, and
// how forms are closed, freed and activated.
class ModalTest : public ToolkitTest {
protected:
    // A dialog with OK / Cancel buttons.
    TForm* NewDialog(const std::string& name, const std::string& caption) {
        TForm* dialog = NewForm(name);
        dialog->SetCaption(caption);
        auto* ok = Add<TButton>(dialog, "btnOk");
        // The '&' marks the hotkey and is ignored when a script looks for the button; letter case
        // is ignored too, so both "ok" and "OK" find it.
        ok->SetCaption("&OK");
        // Pressing a button with a modal result ends ShowModal with that value, so no click
        // handler is needed.
        ok->SetModalResult(tk::mrOk);
        auto* cancel = Add<TButton>(dialog, "btnCancel");
        cancel->SetCaption("Cancelar");
        cancel->SetModalResult(tk::mrCancel);
        return dialog;
    }
};

TEST_F(ModalTest, ShowModalReturnsTheResultOfThePressedButton) {
    TForm* main = NewForm("frmMain");
    main->Show();
    TForm* dialog = NewDialog("frmDialog", "Importação de AF");
    platform->Queue([] { tk::PressButton(tk::RequireModal(), "ok"); });
    EXPECT_EQ(dialog->ShowModal(), tk::mrOk);
    EXPECT_FALSE(dialog->Visible());
    // Besides returning the result, ShowModal must leave no trace: the dialog is hidden, no modal
    // form is registered and the main form is active again.
    EXPECT_EQ(tk::Screen().ActiveModal(), nullptr);
    EXPECT_EQ(tk::Screen().ActiveForm(), main);
}

TEST_F(ModalTest, NestedModalsReturnInnermostFirst) {
    TForm* outer = NewDialog("frmOuter", "Externo");
    std::vector<std::string> trail;
    // In the outer dialog a button asks a question; its answer decides the outer result.
    auto* ask = Add<TButton>(outer, "btnAsk");
    ask->SetCaption("Perguntar");
    // The question opens inside this click handler, so the outer dialog waits at depth 2 until it
    // is answered. The answer is then mapped to the outer result: Yes (6) becomes mrOk.
    ask->OnClick = [&](tk::TObject*) {
        const int answer = tk::MessageDlg("Confirma operação?", tk::mtConfirmation, tk::mbYesNo, 0);
        trail.push_back("inner=" + std::to_string(answer));
        outer->SetModalResult(answer == tk::mrYes ? tk::mrOk : tk::mrCancel);
    };
    platform->Queue([&] {
        trail.push_back("outer step, depth " + std::to_string(tk::Screen().ModalDepth()));
        // This press does not return until the question is answered, so the step queued next runs
        // while this one is still in progress.
        tk::PressButton(tk::RequireModal(), "Perguntar");
    });
    platform->Queue([&] {
        tk::TMessageForm& question = tk::RequireMessageDlg();
        trail.push_back("inner step, depth " + std::to_string(tk::Screen().ModalDepth()) + ": " + question.Message());
        EXPECT_EQ(question.Caption(), "Confirmação");
        EXPECT_EQ(question.ButtonCaptions(), (std::vector<std::string>{"Sim", "Não"}));
        tk::PressButton(question, "Sim");
    });
    EXPECT_EQ(outer->ShowModal(), tk::mrOk);
    EXPECT_EQ(trail,
              (std::vector<std::string>{"outer step, depth 1", "inner step, depth 2: Confirma operação?", "inner=6"}));
    // An empty queue proves that both steps ran.
    EXPECT_EQ(platform->Pending(), 0u);
}

TEST_F(ModalTest, ExhaustedScriptNamesTheFormAndItsText) {
    TForm* dialog = NewDialog("frmImporta", "Importação de AF");
    // The exception is caught by hand because its message has to name the form and its caption, to
    // help find the dialog nobody answered.
    try {
        dialog->ShowModal();
        FAIL() << "ShowModal returned without a script";
    } catch (const tk::ScriptExhausted& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("frmImporta"), std::string::npos) << what;
        EXPECT_NE(what.find("Importação de AF"), std::string::npos) << what;
    }
    // The exception leaves through ShowModal, which must still hide the dialog and take it off the
    // modal stack.
    EXPECT_FALSE(dialog->Visible());
    EXPECT_FALSE(dialog->Modal());
    EXPECT_EQ(tk::Screen().ActiveModal(), nullptr);

    // Through a dispatch too: the failure reaches the test with the message.
    try {
        // Dispatch normally turns exceptions into a dialog. A script failure has to pass through,
        // or the test would go on as if the action had merely failed.
        tk::Application().Dispatch([] { tk::MessageDlg("Filial não cadastrada.", tk::mtError, {tk::mbOK}, 0); });
        FAIL() << "the dispatch swallowed the script failure";
    } catch (const tk::ScriptExhausted& e) {
        EXPECT_NE(std::string(e.what()).find("Filial não cadastrada."), std::string::npos) << e.what();
    }
}

TEST_F(ModalTest, ScriptErrorForMissingButtonReachesTheTest) {
    TForm* dialog = NewDialog("frmDialog", "Diálogo");
    // The step throws inside the modal call, and the error comes out of ShowModal instead of being
    // shown as a dialog.
    platform->Queue([] { tk::PressButton(tk::RequireModal(), "Inexistente"); });
    EXPECT_THROW(dialog->ShowModal(), tk::ScriptError);
    EXPECT_EQ(tk::Screen().ActiveModal(), nullptr);
}

TEST_F(ModalTest, ClosingAModalFormAnswersCancelUnlessTheCloseHandlerRefuses) {
    TForm* dialog = NewDialog("frmDialog", "Diálogo");
    std::vector<std::string> trail;
    // The first close is refused through caNone, so the dialog stays open and the second step
    // finds it. That step lifts the refusal before closing again, which ends the call with
    // mrCancel.
    bool refuse = true;
    dialog->OnClose = [&](tk::TObject*, tk::TCloseAction& action) {
        trail.push_back("close");
        if (refuse) action = tk::caNone;
    };
    platform->Queue([&] { tk::CloseForm(tk::RequireModal()); });
    platform->Queue([&] {
        trail.push_back(tk::RequireModal().Visible() ? "still open" : "closed");
        refuse = false;
        tk::CloseForm(tk::RequireModal());
    });
    EXPECT_EQ(dialog->ShowModal(), tk::mrCancel);
    EXPECT_EQ(trail, (std::vector<std::string>{"close", "still open", "close"}));
}

TEST_F(ModalTest, CloseActionFreeReleasesTheFormAfterTheUserAction) {
    TForm* dialog = NewDialog("frmDialog", "Diálogo");
    dialog->OnClose = [](tk::TObject*, tk::TCloseAction& action) { action = tk::caFree; };
    // This handle can be asked whether the form still exists, so the test never has to touch a
    // pointer to a freed form.
    const auto alive = dialog->Alive();
    int result = 0;
    platform->Queue([] { tk::PressButton(tk::RequireModal(), "OK"); });
    // The form is released when the outermost action ends, not when ShowModal returns. Code in the
    // action may therefore still read the dialog after it has closed.
    tk::Application().Dispatch([&] {
        result = dialog->ShowModal();
        // Still there while the action that opened it runs.
        EXPECT_FALSE(alive.expired());
    });
    EXPECT_EQ(result, tk::mrOk);
    EXPECT_TRUE(alive.expired());
}

TEST_F(ModalTest, NonModalCloseAppliesTheAction) {
    struct Case {
        tk::TFormStyle style;
        // No value means the handler leaves the proposed action alone, which shows the default for
        // each form style.
        std::optional<tk::TCloseAction> set;
        bool visible, alive;
        tk::TWindowState state;
    };
    // By default a normal form is hidden and an MDI child is minimised but stays visible; neither
    // is destroyed. In the caFree row the visible flag and state go unchecked, as no form is left
    // to ask.
    const Case cases[] = {
        {tk::fsNormal, std::nullopt, false, true, tk::wsNormal},
        {tk::fsMDIChild, std::nullopt, true, true, tk::wsMinimized},
        {tk::fsNormal, tk::caFree, false, false, tk::wsNormal},
        {tk::fsNormal, tk::caNone, true, true, tk::wsNormal},
    };
    for (const Case& c : cases) {
        TForm* form = NewForm("frmScreen");
        form->SetFormStyle(c.style);
        form->OnClose = [&c](tk::TObject*, tk::TCloseAction& action) {
            if (c.set) action = *c.set;
        };
        form->Show();
        const auto alive = form->Alive();
        tk::CloseForm(*form);
        EXPECT_EQ(alive.expired(), !c.alive);
        // The pointer may be used only if the form survived. Survivors are freed here so that the
        // next row starts without them.
        if (!alive.expired()) {
            EXPECT_EQ(form->Visible(), c.visible);
            EXPECT_EQ(form->WindowState(), c.state);
            form->Free();
        }
    }
}

TEST_F(ModalTest, MessageDialogButtonsAnswerTheirResults) {
    struct Case {
        tk::TMsgDlgType type;
        tk::TMsgDlgButtons buttons;
        std::string press;  // caption, or "<Esc>" / "<Enter>"
        int result;
        std::string title;
    };
    // Escape picks Cancel when that button exists and No when the choice is only Yes or No. Enter
    // takes Yes in the confirmation.
    const Case cases[] = {
        {tk::mtConfirmation, tk::mbYesNo, "Sim", tk::mrYes, "Confirmação"},
        {tk::mtConfirmation, tk::mbYesNo, "Não", tk::mrNo, "Confirmação"},
        {tk::mtConfirmation, tk::mbYesNo, "<Esc>", tk::mrNo, "Confirmação"},
        {tk::mtConfirmation, tk::mbYesNo, "<Enter>", tk::mrYes, "Confirmação"},
        {tk::mtWarning, tk::mbYesNoCancel, "Cancelar", tk::mrCancel, "Aviso"},
        {tk::mtWarning, tk::mbYesNoCancel, "<Esc>", tk::mrCancel, "Aviso"},
        {tk::mtError, {tk::mbOK}, "OK", tk::mrOk, "Erro"},
        {tk::mtInformation, tk::mbAbortRetryIgnore, "Repetir", tk::mrRetry, "Informação"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        std::string title;
        platform->Queue([&] {
            tk::TMessageForm& dialog = tk::RequireMessageDlg();
            // The caption is copied while the dialog is open, because the test has no access to it
            // once MessageDlg has returned.
            title = dialog.Caption();
            if (c.press == "<Esc>") tk::PressKey(tk::VK_ESCAPE);
            else if (c.press == "<Enter>") tk::PressKey(tk::VK_RETURN);
            else tk::PressButton(dialog, c.press);
        });
        EXPECT_EQ(tk::MessageDlg("Texto", c.type, c.buttons, 0), c.result);
        EXPECT_EQ(title, c.title);
    }
}

TEST_F(ModalTest, CustomCaptionsAnswerTenPlusTheirIndex) {
    // The result is 10 plus the position, so "Cancelar" at index 2 answers 12. That differs from
    // mrCancel, which comes from Escape or the close box.
    const std::vector<std::string> captions{"Confirmar", "Ignorar", "Cancelar"};
    struct Case {
        std::string press;
        int result;
    };
    // No button is the cancel one: Escape answers as the close box.
    const Case cases[] = {
        {"Confirmar", 10}, {"Ignorar", 11}, {"Cancelar", 12}, {"<close>", tk::mrCancel}, {"<Esc>", tk::mrCancel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        platform->Queue([&] {
            tk::TMessageForm& dialog = tk::RequireMessageDlg();
            EXPECT_EQ(dialog.ButtonCaptions(), captions);
            EXPECT_EQ(dialog.Message(), "Existem produtos com quantidade divergente da AF.");
            if (c.press == "<close>") tk::CloseForm(dialog);
            else if (c.press == "<Esc>") tk::PressKey(tk::VK_ESCAPE);
            else tk::PressButton(dialog, c.press);
        });
        EXPECT_EQ(tk::MessageDlgCaptions("Existem produtos com quantidade divergente da AF.", tk::mtConfirmation,
                                         captions, 0),
                  c.result);
    }
}

TEST_F(ModalTest, HelpButtonShowsTheHelpContextAndKeepsTheDialogOpen) {
    // Help does not end the dialog, so a second step is needed to answer it, and that step must
    // find the same dialog still open.
    platform->Queue([] { tk::PressButton(tk::RequireMessageDlg(), "Ajuda"); });
    platform->Queue([] { tk::PressButton(tk::RequireMessageDlg(), "OK"); });
    EXPECT_EQ(tk::MessageDlg("Texto", tk::mtInformation, {tk::mbOK, tk::mbHelp}, 10811600), tk::mrOk);
    EXPECT_EQ(platform->HelpRequests(), (std::vector<int>{10811600}));
}

TEST_F(ModalTest, DispatchSwallowsAbortAndShowsOtherErrors) {
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string shown;  // empty: no dialog
    };
    // The aborted action shows nothing, and a thrown value that is not a standard exception gets a
    // general message because it carries no text.
    const Case cases[] = {
        {"abort", [] { tk::Abort(); }, ""},
        {"error", [] { throw std::runtime_error("Quantidade deve ser maior que zero."); },
         "Quantidade deve ser maior que zero."},
        {"toolkit error", [] { throw tk::EInvalidOperation("Operação inválida."); }, "Operação inválida."},
        {"not a std exception", [] { throw 42; }, "Erro inesperado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown, title;
        // No step is queued for the abort row, so a dialog opened by mistake would throw for lack
        // of an answer.
        if (!c.shown.empty()) {
            platform->Queue([&] {
                tk::TMessageForm& dialog = tk::RequireMessageDlg();
                shown = dialog.Message();
                title = dialog.Caption();
                EXPECT_EQ(dialog.DlgType(), tk::mtError);
                tk::PressButton(dialog, "OK");
            });
        }
        // False means that the action did not complete, and this includes a silent abort. The
        // empty action at the end is the contrast and returns true.
        EXPECT_FALSE(tk::Application().Dispatch(c.action));
        EXPECT_EQ(shown, c.shown);
        if (!c.shown.empty()) {
            EXPECT_EQ(title, "Erro");
        }
        // For the error rows this shows that the dialog opened, since its step would otherwise
        // still be waiting.
        EXPECT_EQ(platform->Pending(), 0u);
    }
    EXPECT_TRUE(tk::Application().Dispatch([] {}));
}

TEST_F(ModalTest, OnExceptionReplacesTheErrorDialog) {
    std::vector<std::string> reported;
    // No answer is queued, so the test also shows that the usual dialog stays away once this
    // handler is set. An abort stays silent and is not passed to it.
    tk::Application().OnException = [&](const std::exception& e) { reported.push_back(e.what()); };
    tk::Application().Dispatch([] { throw std::runtime_error("falhou"); });
    tk::Application().Dispatch([] { tk::Abort(); });
    EXPECT_EQ(reported, (std::vector<std::string>{"falhou"}));
}

TEST_F(ModalTest, FailingCreateHandlerIsReportedAndTheFormExists) {
    struct CreatingScreen : TForm {
        CreatingScreen() {
            // The handler is set in the constructor so that it is in place when CreateForm raises
            // the event.
            OnCreate = [](tk::TObject*) { throw std::runtime_error("Filial não cadastrada."); };
        }
    };
    std::string shown;
    AnswerNext("OK", &shown);
    auto* screen = tk::Application().CreateForm<CreatingScreen>("frmScreen");
    // A failing create handler does not undo the creation: the error is shown and the caller still
    // gets the form.
    EXPECT_NE(screen, nullptr);
    EXPECT_EQ(shown, "Filial não cadastrada.");
}

TEST_F(ModalTest, ActivationEventsOnShowAndOnReturnFromAModal) {
    TForm* main = NewForm("frmMain");
    std::vector<std::string> trail;
    main->OnActivate = [&](tk::TObject*) { trail.push_back("activate main"); };
    main->OnDeactivate = [&](tk::TObject*) { trail.push_back("deactivate main"); };
    main->Show();
    TForm* dialog = NewDialog("frmDialog", "Diálogo");
    dialog->OnActivate = [&](tk::TObject*) { trail.push_back("activate dialog"); };
    platform->Queue([] { tk::PressButton(tk::RequireModal(), "Cancelar"); });
    EXPECT_EQ(dialog->ShowModal(), tk::mrCancel);
    // The main form is deactivated before the dialog is activated, and activated again when the
    // dialog ends. The dialog has no deactivate handler here, so its own departure leaves no
    // entry.
    EXPECT_EQ(trail,
              (std::vector<std::string>{"activate main", "deactivate main", "activate dialog", "activate main"}));
}

TEST_F(ModalTest, InputBelowTheModalFormIsRefused) {
    TForm* main = NewForm("frmMain");
    auto* button = Add<TButton>(main, "btnMain");
    int clicks = 0;
    button->OnClick = [&](tk::TObject*) { ++clicks; };
    main->Show();
    TForm* dialog = NewDialog("frmDialog", "Diálogo");
    // Starting from true means the check below fails if the step never ran.
    bool delivered = true;
    platform->Queue([&] {
        delivered = tk::Click(*button);
        tk::PressButton(tk::RequireModal(), "OK");
    });
    dialog->ShowModal();
    EXPECT_FALSE(delivered);
    EXPECT_EQ(clicks, 0);
    // The same click succeeds once the dialog has gone, so the refusal came from the modal state
    // and not from the button.
    EXPECT_TRUE(tk::Click(*button));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ModalTest, ScreenCursorReachesThePlatform) {
    tk::Screen().SetCursor(tk::crHourGlass);
    tk::Screen().SetCursor(tk::crDefault);
    // The history keeps both changes in order, so a cursor that is set and reset at once can still
    // be verified.
    EXPECT_EQ(platform->CursorHistory(), (std::vector<tk::TCursor>{tk::crHourGlass, tk::crDefault}));
}

}  // namespace
