// Message tables, error reports that abandon the action, custom-caption dialogs.
#include "Fixture.h"

#include "host/services/Consiste.h"
#include "host/services/Messages.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Exercises the keyed message table of a form and the dialogs that show its texts or texts given
// directly. SetUp fills a table of three rows, each with a key, a title bar and a text. The dialog
// calls return only when the dialog is closed, so each test queues the button, key or close that
// ends it before making the call. Errors that abandon the action run inside Dispatch, whose result
// tells whether the action reached its end.
class MessagesTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        form = tk::Application().CreateForm<tk::TForm>("frmTela");
        msgPadrao = form->Create<host::TMessages>("msgPadrao");
        msgPadrao->SetRows({{"Prod_inf", "", "Produto deve ser informado."},
                            {"Marca_Inf", "", "Marca deve ser informada."},
                            {"Conf", "Confirmação", "Confirma operação?"}});
    }

    tk::TForm* form = nullptr;
    host::TMessages* msgPadrao = nullptr;
};

TEST_F(MessagesTest, KeysMatchInAnyLetterCase) {
    for (const char* key : {"Prod_inf", "Prod_Inf", "PROD_INF", "prod_inf"})
        EXPECT_EQ(msgPadrao->Msg(key), "Produto deve ser informado.") << key;
    for (const char* key : {"Marca_Inf", "Marca_inf", "marca_INF"})
        EXPECT_EQ(msgPadrao->Msg(key), "Marca deve ser informada.") << key;
}

TEST_F(MessagesTest, MissingKeyIsReportedByName) {
    try {
        msgPadrao->Msg("Prod_Cad");
        // Reached only when Msg returns for a key that has no row, which would hide the missing
        // text from the caller.
        FAIL() << "no row, yet a text";
    } catch (const host::EMessageNotFound& e) {
        EXPECT_NE(std::string(e.what()).find("Prod_Cad"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("msgPadrao"), std::string::npos);
    }
    // The screen adds its own row for it; adding an existing key replaces it.
    msgPadrao->Add("Prod_Cad", "Produto não cadastrado.");
    // PROD_INF differs from the stored Prod_inf in letter case only, so it replaces that row:
    // three rows from SetUp plus Prod_Cad make 4, not 5.
    msgPadrao->Add("PROD_INF", "Informe o produto.");
    EXPECT_EQ(msgPadrao->Msg("prod_cad"), "Produto não cadastrado.");
    EXPECT_EQ(msgPadrao->Msg("Prod_inf"), "Informe o produto.");
    EXPECT_EQ(msgPadrao->Rows().size(), 4u);
}

TEST_F(MessagesTest, ShowMsgReturnsTheClassicAnswer) {
    struct Case {
        const char* button;
        int answer;
    };
    for (const Case c : {Case{"Sim", 6}, Case{"Não", 7}}) {
        std::string text;
        std::string title;
        AnswerNext(c.button, &text, &title);
        EXPECT_EQ(msgPadrao->ShowMsg("conf", tk::mtConfirmation, tk::mbYesNo, 0), c.answer) << c.button;
        EXPECT_EQ(text, "Confirma operação?");
        EXPECT_EQ(title, "Confirmação");  // the row's bar
    }
    // Closed without a button.
    platform->Queue([] { tk::CloseForm(tk::RequireMessageDlg()); });
    // Closing gives mrCancel although the dialog offers only yes and no, so a caller that compares
    // with 6 or 7 must allow for a third answer.
    EXPECT_EQ(msgPadrao->ShowMsg("Conf", tk::mtConfirmation, tk::mbYesNo, 0), tk::mrCancel);
}

TEST_F(MessagesTest, MensErroShowsTheErrorAndAbandonsTheAction) {
    std::string shown;
    bool ranOn = false;
    AnswerNext("OK", &shown);
    // With true as its second argument MensErro does not return: the rest of the action is
    // skipped, and Dispatch absorbs the abort and gives false.
    const bool completed = tk::Application().Dispatch([&] {
        Consiste::MensErro(msgPadrao->Msg("Marca_inf"), true);
        ranOn = true;
    });
    EXPECT_FALSE(completed);
    EXPECT_FALSE(ranOn);
    EXPECT_EQ(shown, "Marca deve ser informada.");
    EXPECT_EQ(platform->Pending(), 0u);  // one dialog only: the abort itself is silent

    AnswerNext("OK", &shown);
    // With false MensErro returns normally once the dialog is closed, so it can be called here
    // without Dispatch around it.
    EXPECT_NO_THROW(Consiste::MensErro("Só um aviso.", false));
    EXPECT_EQ(shown, "Só um aviso.");
}

TEST_F(MessagesTest, MsgAlertExAnswersTenElevenTwelve) {
    const std::vector<std::string> captions = {"Confirmar", "Ignorar", "Cancelar"};
    struct Case {
        const char* press;
        int answer;
    };
    // The answer is 10 plus the zero-based place of the pressed caption: "Ignorar" is at place 1
    // and gives 11.
    for (const Case c : {Case{"Confirmar", 10}, Case{"Ignorar", 11}, Case{"Cancelar", 12}}) {
        std::string text;
        AnswerNext(c.press, &text);
        EXPECT_EQ(Tmsgaler::MsgAlertEx("Existem produtos com quantidade divergente da AF.", tk::mtConfirmation,
                                       captions, 1, 0, 0),
                  c.answer)
            << c.press;
        EXPECT_EQ(text, "Existem produtos com quantidade divergente da AF.");
    }
}

TEST_F(MessagesTest, MsgAlertExDefaultAndCancelButtons) {
    const std::vector<std::string> captions = {"Confirmar", "Ignorar", "Cancelar"};
    // Closing the dialog (close box or Escape) answers as the cancel button:
    // the last one unless named.
    struct Close {
        const char* how;
        std::function<void()> act;
    };
    const Close closes[] = {{"close box", [] { tk::CloseForm(tk::RequireMessageDlg()); }},
                            {"Escape", [] { tk::PressKey(tk::VK_ESCAPE); }}};
    for (const Close& c : closes) {
        SCOPED_TRACE(c.how);
        platform->Queue(c.act);
        EXPECT_EQ(Tmsgaler::MsgAlertEx("?", tk::mtConfirmation, captions, 1, 0, 0), 12);
        platform->Queue(c.act);
        // The fifth argument names the cancel button counting from 1, and 0 stands for the last
        // one. With three captions, 0 answers 12 and 2 answers 11.
        EXPECT_EQ(Tmsgaler::MsgAlertEx("?", tk::mtConfirmation, captions, 1, 2, 0), 11);
    }
    // Enter presses the default button.
    platform->Queue([] { tk::PressKey(tk::VK_RETURN); });
    EXPECT_EQ(Tmsgaler::MsgAlertEx("?", tk::mtConfirmation, captions, 1, 0, 0), 10);
    platform->Queue([] { tk::PressKey(tk::VK_RETURN); });
    // The fourth argument is the default button, also counted from 1, so moving it from 1 to 2
    // moves the answer to Enter from 10 to 11.
    EXPECT_EQ(Tmsgaler::MsgAlertEx("?", tk::mtConfirmation, captions, 2, 0, 0), 11);
    // Nothing is queued to close a dialog here: an empty caption list has to be refused by the
    // exception itself.
    EXPECT_THROW(Tmsgaler::MsgAlertEx("?", tk::mtConfirmation, {}, 1, 0, 0), tk::EInvalidOperation);
}

}  // namespace
