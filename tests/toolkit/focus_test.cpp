// Focus moves: exit and enter order, vetoes, refocusing checks, tab order.
#include <stdexcept>

#include "Fixture.h"

namespace {

using tk::TEdit;
using tk::TPanel;
using tk::TWinControl;

// form
//   panHeader        (tab 0)
//     edtA           (tab 0)
//     panInner       (tab 1)
//       edtB, edtC
//   edtD             (tab 1)
class FocusTest : public ToolkitTest {
protected:
    // Builds the tree above with logging handlers on each control, then shows the form with edtD
    // focused. Tests start from that state with an empty log. Some tests call this again between
    // cases, after TearDown.
    void SetUp() override {
        ToolkitTest::SetUp();
        form = NewForm("frmFocus");
        panHeader = Add<TPanel>(form, "panHeader");
        edtA = Add<TEdit>(panHeader, "edtA");
        panInner = Add<TPanel>(panHeader, "panInner");
        edtB = Add<TEdit>(panInner, "edtB");
        edtC = Add<TEdit>(panInner, "edtC");
        edtD = Add<TEdit>(form, "edtD");
        for (TWinControl* c : {static_cast<TWinControl*>(panHeader), static_cast<TWinControl*>(edtA),
                               static_cast<TWinControl*>(panInner), static_cast<TWinControl*>(edtB),
                               static_cast<TWinControl*>(edtC), static_cast<TWinControl*>(edtD)}) {
            c->OnEnter = [this](tk::TObject* s) { log.push_back("enter:" + Name(s)); };
            c->OnExit = [this](tk::TObject* s) { log.push_back("exit:" + Name(s)); };
        }
        // Showing the form fires the enter handlers for edtD; the log is cleared afterwards so
        // that tests see only their own moves.
        form->SetActiveControl(edtD);
        form->Show();
        log.clear();
    }

    // The sender must be a TComponent, as the controls here are; for another object the cast would
    // give null.
    static std::string Name(tk::TObject* s) { return dynamic_cast<tk::TComponent*>(s)->Name(); }

public:  // the case tables name the fields by member pointer
    tk::TForm* form = nullptr;
    TPanel* panHeader = nullptr;
    TPanel* panInner = nullptr;
    TEdit *edtA = nullptr, *edtB = nullptr, *edtC = nullptr, *edtD = nullptr;
    // Handler calls in the order they ran, as "enter:name" or "exit:name".
    std::vector<std::string> log;
};

TEST_F(FocusTest, ExitsInnermostFirstThenEntersOutermostFirst) {
    struct Move {
        TEdit* FocusTest::*target;
        std::vector<std::string> expected;
    };
    // Each move starts where the one before ended, so the order of the rows matters. Containers
    // shared by the old and the new field are neither left nor entered: from edtC to edtA,
    // panInner is left but panHeader stays.
    const Move moves[] = {
        {&FocusTest::edtB, {"exit:edtD", "enter:panHeader", "enter:panInner", "enter:edtB"}},
        {&FocusTest::edtC, {"exit:edtB", "enter:edtC"}},
        {&FocusTest::edtA, {"exit:edtC", "exit:panInner", "enter:edtA"}},
        {&FocusTest::edtB, {"exit:edtA", "enter:panInner", "enter:edtB"}},
        {&FocusTest::edtD, {"exit:edtB", "exit:panInner", "exit:panHeader", "enter:edtD"}},
    };
    for (const Move& m : moves) {
        log.clear();
        ASSERT_TRUE(tk::Focus(*(this->*m.target)));
        EXPECT_EQ(log, m.expected);
        EXPECT_EQ(form->ActiveControl(), this->*m.target);
        EXPECT_TRUE((this->*m.target)->Focused());
    }
}

TEST_F(FocusTest, ThrowingExitHandlerStopsTheMove) {
    tk::Focus(*edtB);
    struct Case {
        const char* name;
        TWinControl* vetoer;
        std::vector<std::string> expected;
    };
    // The vetoing control is the last one in each list: the controls outside it are not asked, and
    // edtD is not entered.
    const Case cases[] = {
        {"field", edtB, {"exit:edtB"}},
        {"inner panel", panInner, {"exit:edtB", "exit:panInner"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWinControl* vetoer = c.vetoer;
        // Logs before aborting, so the veto itself shows in the trail. Abort ends the move
        // silently; Focus returns normally and no dialog waits for an answer.
        vetoer->OnExit = [this](tk::TObject* s) {
            log.push_back("exit:" + Name(s));
            tk::Abort();
        };
        log.clear();
        tk::Focus(*edtD);
        EXPECT_EQ(log, c.expected);
        // The focus stays on the field even when its own exit handler has already run and it was
        // the panel that refused.
        EXPECT_EQ(form->ActiveControl(), edtB);
        // Trying again runs the same checks again.
        log.clear();
        tk::Focus(*edtD);
        EXPECT_EQ(log, c.expected);
        // Puts the plain logging handler back, otherwise the field's veto would stop the next case
        // before the panel is reached.
        vetoer->OnExit = [this](tk::TObject* s) { log.push_back("exit:" + Name(s)); };
    }
}

TEST_F(FocusTest, FailingCheckRefocusesItsFieldAndAbandonsTheMove) {
    struct Case {
        const char* name;
        // Binds the handlers after the controls have been rebuilt, since a handler set earlier
        // would be lost with the old controls. The lambdas read the fields through this when they
        // run, so they meet the new ones.
        std::function<void()> bind;
        std::vector<std::string> expected;
        // A member pointer, not a TEdit*, because the table is built before SetUp replaces the
        // controls; a plain pointer would refer to a destroyed one.
        TEdit* FocusTest::*focusAfter;
    };
    const Case cases[] = {
        {"field check refocuses itself",
         [this] {
             edtB->OnExit = [this](tk::TObject*) {
                 log.push_back("check:edtB");
                 edtB->SetFocus();
                 tk::Abort();
             };
         },
         {"check:edtB"},
         &FocusTest::edtB},
        {"panel check puts the focus on another field of the panel",
         [this] {
             panHeader->OnExit = [this](tk::TObject*) {
                 log.push_back("check:panHeader");
                 edtA->SetFocus();
                 tk::Abort();
             };
         },
         {"exit:edtB", "exit:panInner", "check:panHeader", "enter:edtA"},
         &FocusTest::edtA},
        {"refocus without throwing also replaces the move",
         [this] {
             panInner->OnExit = [this](tk::TObject*) {
                 log.push_back("check:panInner");
                 edtC->SetFocus();
             };
         },
         {"exit:edtB", "check:panInner", "enter:edtC"},
         &FocusTest::edtC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroys the form and its handlers, so that no check from the previous case takes part
        // in the next.
        TearDown();
        SetUp();
        tk::Focus(*edtB);
        c.bind();
        log.clear();
        tk::Focus(*edtD);
        // In the first case edtB already has the focus, so refocusing it logs nothing. In the
        // second, edtA lies inside panHeader, which was never left, so only edtA is entered. In
        // the third nothing is thrown, yet the outer move notices that the focus went elsewhere
        // and gives up before leaving panHeader or entering edtD.
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(form->ActiveControl(), this->*c.focusAfter);
    }
}

TEST_F(FocusTest, ErrorInExitHandlerIsShownAndKeepsTheFocus) {
    tk::Focus(*edtA);
    edtA->OnExit = [](tk::TObject*) { throw std::runtime_error("Filial não cadastrada."); };
    std::string shown;
    // Must be queued before the move: the error dialog is modal, so Focus does not return until
    // this step has pressed its button.
    AnswerNext("OK", &shown);
    tk::Focus(*edtD);
    EXPECT_EQ(shown, "Filial não cadastrada.");
    EXPECT_EQ(form->ActiveControl(), edtA);
    // Nothing left in the queue proves that the dialog came up and that the answer was used.
    EXPECT_EQ(platform->Pending(), 0u);
}

TEST_F(FocusTest, SetFocusOnTheFocusedControlDoesNothing) {
    tk::Focus(*edtB);
    log.clear();
    // Both ways of giving the focus are tried, the control's own method and the simulated user
    // action; neither may run an exit or enter handler.
    edtB->SetFocus();
    tk::Focus(*edtB);
    EXPECT_TRUE(log.empty());
}

TEST_F(FocusTest, FocusGivenBeforeShowEntersWhenShown) {
    tk::TForm* second = NewForm("frmSecond");
    auto* pan = Add<TPanel>(second, "pan");
    auto* edt = Add<TEdit>(pan, "edt");
    auto* other = Add<TEdit>(second, "other");
    std::vector<std::string> events;
    pan->OnEnter = [&](tk::TObject*) { events.push_back("enter:pan"); };
    edt->OnEnter = [&](tk::TObject*) { events.push_back("enter:edt"); };
    other->OnEnter = [&](tk::TObject*) { events.push_back("enter:other"); };
    // The form is not shown yet, so the field is only remembered as its active control. The enter
    // events wait for Show, which then runs them from the panel inwards.
    edt->SetFocus();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(second->ActiveControl(), edt);
    second->Show();
    EXPECT_EQ(events, (std::vector<std::string>{"enter:pan", "enter:edt"}));
    EXPECT_EQ(tk::Screen().ActiveControl(), edt);
}

TEST_F(FocusTest, FormWithoutActiveControlFocusesFirstTabStop) {
    tk::TForm* second = NewForm("frmSecond");
    auto* late = Add<TEdit>(second, "late");
    auto* early = Add<TEdit>(second, "early");
    // Tab order is set against creation order, so that picking the first created field would fail
    // the test.
    late->SetTabOrder(1);
    early->SetTabOrder(0);
    second->Show();
    EXPECT_EQ(second->ActiveControl(), early);
}

TEST_F(FocusTest, TabFollowsTabOrderThroughNestedContainers) {
    // Reverse the creation order by tab order, and add stops to skip.
    panInner->SetTabOrder(0);
    edtA->SetTabOrder(1);
    edtC->SetTabOrder(0);
    edtB->SetTabOrder(1);
    auto* readOnlyName = Add<TEdit>(form, "edtName");
    // Each of the next controls is out of the tab order for a different reason: no tab stop,
    // disabled, and inside a hidden container.
    readOnlyName->SetTabStop(false);
    auto* disabled = Add<TEdit>(panInner, "edtDisabled");
    disabled->SetEnabled(false);
    auto* hiddenPanel = Add<TPanel>(form, "panHidden");
    Add<TEdit>(hiddenPanel, "edtHidden");
    hiddenPanel->SetVisible(false);

    tk::Focus(*edtD);
    std::vector<std::string> forward;
    // Four stops remain, so the fifth Tab shows that the cycle starts over.
    for (int i = 0; i < 5; ++i) {
        tk::PressKey(tk::VK_TAB);
        forward.push_back(form->ActiveControl()->Name());
    }
    // From edtD, the last stop, Tab wraps to the first. Tab order counts within each container:
    // panInner comes before edtA in panHeader, and edtC before edtB in panInner, which gives C, B,
    // A and then D.
    EXPECT_EQ(forward, (std::vector<std::string>{"edtC", "edtB", "edtA", "edtD", "edtC"}));
    std::vector<std::string> backward;
    for (int i = 0; i < 3; ++i) {
        tk::PressKey(tk::VK_TAB, {tk::ssShift});
        backward.push_back(form->ActiveControl()->Name());
    }
    // Starts from edtC, where the forward run ended, so the first step back wraps to edtD.
    EXPECT_EQ(backward, (std::vector<std::string>{"edtD", "edtA", "edtB"}));
}

TEST_F(FocusTest, TabOutOfPanelRunsThePanelExit) {
    tk::Focus(*edtC);
    log.clear();
    // edtC is the last stop of panInner, and panInner the last in panHeader, so a single Tab
    // leaves both panels.
    tk::PressKey(tk::VK_TAB);
    EXPECT_EQ(log, (std::vector<std::string>{"exit:edtC", "exit:panInner", "exit:panHeader", "enter:edtD"}));
}

TEST_F(FocusTest, HidingDisablingOrDestroyingTheFocusedControlDropsTheFocusSilently) {
    // The containers around the lost control stay entered; leaving them later
    // runs their exit.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> nextMove;
    };
    // When only the field is lost, panInner is still entered and its exit runs on the next move.
    // When panInner itself is hidden or destroyed, it is dropped with the field and has no exit
    // left to run. edtA is inside panHeader, so panHeader appears in none of the rows.
    const Case cases[] = {
        {"disable field", [this] { edtB->SetEnabled(false); }, {"exit:panInner", "enter:edtA"}},
        {"hide container", [this] { panInner->SetVisible(false); }, {"enter:edtA"}},
        {"destroy field", [this] { edtB->Free(); }, {"exit:panInner", "enter:edtA"}},
        {"destroy container", [this] { panInner->Free(); }, {"enter:edtA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case disables, hides or destroys part of the tree, so the next one needs a new
        // tree.
        TearDown();
        SetUp();
        tk::Focus(*edtB);
        log.clear();
        c.act();
        EXPECT_TRUE(log.empty());
        // The focus does not jump to a neighbour; the form has no active control until the next
        // move.
        EXPECT_EQ(form->ActiveControl(), nullptr);
        tk::Focus(*edtA);
        EXPECT_EQ(log, c.nextMove);
    }
}

TEST_F(FocusTest, DestroyingTheFormFiresNoHandlers) {
    tk::Focus(*edtB);
    // Losing the active form could fire this as well, so it writes to the same log that must stay
    // empty.
    form->OnDeactivate = [this](tk::TObject*) { log.push_back("deactivate"); };
    log.clear();
    form->Free();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(tk::Screen().ActiveForm(), nullptr);
    EXPECT_EQ(tk::Screen().ActiveControl(), nullptr);
}

TEST_F(FocusTest, HandlerDestroyingTheTargetEndsTheMove) {
    tk::Focus(*edtA);
    // The target disappears after the move has begun, so the move has to check it again once the
    // exit handlers have run. The focus then stays on edtA.
    edtA->OnExit = [this](tk::TObject*) { edtD->Free(); };
    tk::Focus(*edtD);
    EXPECT_EQ(form->ActiveControl(), edtA);
}

TEST_F(FocusTest, CannotFocusDisabledOrInvisibleControls) {
    edtB->SetEnabled(false);
    EXPECT_FALSE(edtB->CanFocus());
    // The simulated user action reports a refusal by returning false, while SetFocus, called from
    // code, throws.
    EXPECT_FALSE(tk::Focus(*edtB));
    EXPECT_THROW(edtB->SetFocus(), tk::EInvalidOperation);
    // Enabled again so that from here on only the state of a container can be the reason for a
    // refusal.
    edtB->SetEnabled(true);
    panHeader->SetVisible(false);
    EXPECT_FALSE(edtB->CanFocus());
    panHeader->SetVisible(true);
    // A disabled container blocks its fields just as a hidden one does, although edtB itself is
    // enabled and visible.
    panInner->SetEnabled(false);
    EXPECT_FALSE(edtB->CanFocus());
}

}  // namespace

// A speed button asked to take the focus joins the tab order at its place;
// Space and Enter click it (Enter not the form's default button), Escape
// stays the form's; hidden or disabled it is passed over.
TEST_F(FocusTest, ASpeedButtonWithTabStopTakesTheFocusAndAnswersSpaceAndEnter) {
    // Keeps the default of no tab stop, for comparison with the button below that asks for one.
    auto* plain = Add<tk::TSpeedButton>(form, "sbtSemFoco");
    auto* flat = Add<tk::TSpeedButton>(form, "sbtConfirma");
    flat->SetFlat(true);
    flat->SetTabStop(true);
    auto* byDefault = Add<tk::TButton>(form, "btnPadrao");
    byDefault->SetDefault(true);
    // Leaves the default button out of the tab order, so it can be reached only through Enter,
    // which the focused speed button must take first.
    byDefault->SetTabStop(false);
    int clicks = 0, defaults = 0, plainClicks = 0;
    flat->OnClick = [&](tk::TObject*) { ++clicks; };
    byDefault->OnClick = [&](tk::TObject*) { ++defaults; };
    plain->OnClick = [&](tk::TObject*) { ++plainClicks; };
    EXPECT_FALSE(plain->TabStop());

    tk::Focus(*edtD);
    // The next stop after edtD is sbtConfirma, because sbtSemFoco before it has no tab stop.
    tk::PressKey(tk::VK_TAB);
    ASSERT_TRUE(flat->Focused());
    EXPECT_EQ(form->ActiveControl()->Name(), "sbtConfirma");
    tk::PressKey(tk::VK_SPACE);
    tk::PressKey(tk::VK_RETURN);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(defaults, 0);
    EXPECT_EQ(plainClicks, 0);
    tk::PressKey(tk::VK_TAB, {tk::ssShift});
    EXPECT_EQ(form->ActiveControl(), edtD);

    // Each round takes the button out in one way, and restores both properties at the end so the
    // next round tests one cause alone.
    for (const bool hide : {true, false}) {
        SCOPED_TRACE(hide ? "hidden" : "disabled");
        if (hide) flat->SetVisible(false);
        else flat->SetEnabled(false);
        tk::Focus(*edtD);
        tk::PressKey(tk::VK_TAB);
        EXPECT_FALSE(flat->Focused());
        // The Tab must still move on to another control; staying on edtD would also leave the
        // button without focus.
        EXPECT_NE(form->ActiveControl(), edtD);
        flat->SetVisible(true);
        flat->SetEnabled(true);
    }
    // Hidden while focused, the button drops the focus; without a tab stop again it is out.
    tk::Focus(*edtD);
    tk::PressKey(tk::VK_TAB);
    ASSERT_TRUE(flat->Focused());
    flat->SetVisible(false);
    EXPECT_EQ(form->ActiveControl(), nullptr);
    flat->SetVisible(true);
    flat->SetTabStop(false);
    // Hiding the button left the form without an active control, so the walk needs a new starting
    // point.
    tk::Focus(*edtD);
    tk::PressKey(tk::VK_TAB);
    EXPECT_FALSE(flat->Focused());
    // Still the two clicks from Space and Enter: gaining and losing the focus did not click the
    // button.
    EXPECT_EQ(clicks, 2);
}
