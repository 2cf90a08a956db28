// The date edit: what counts as a date, what GetDate gives (the zero date for
// an empty edit), the check that keeps the focus, the valid-date colour, the
// time and the week-day names.
#include "tests/host/forms/Fixture.h"

#include "host/controls/DateEditPlus.h"

#include <optional>
#include <string>

namespace {

using formtest::FormsTest;
using host::TDateEditPlus;

// Two edits are needed because the date is checked when the focus leaves. Only the first has a
// valid-date colour and an exit counter, so it is the one under test and the other is just
// somewhere to go.
class DateEditTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        form = tk::Application().CreateForm<tk::TForm>("frmDatas");
        depDtInicial = tk::Make<TDateEditPlus>(form, "depDtInicial");
        depDtInicial->SetParent(form);
        depDtInicial->SetValidColor(tk::clBlue);
        depDtInicial->OnExit = [this](tk::TObject*) { ++exits; };
        depDtFinal = tk::Make<TDateEditPlus>(form, "depDtFinal");
        depDtFinal->SetParent(form);
        form->SetActiveControl(depDtInicial);
        form->Show();
    }

    tk::TForm* form = nullptr;
    TDateEditPlus* depDtInicial = nullptr;
    TDateEditPlus* depDtFinal = nullptr;
    int exits = 0;
};

TEST_F(DateEditTest, TypedTextsAndTheDatesTheyHold) {
    struct Case {
        const char* typed;
        std::optional<data::DateTime> date;  // nothing: not a date
        bool empty;
    };
    using data::DateTime;
    // Covers both ends of the accepted range, with 31/12/1899 one day too early, the leap day in
    // 2024 and 2025, a zero day, a thirteenth month and an unfinished entry. The empty text is a
    // case of its own: GetDate gives the zero date without throwing.
    const Case cases[] = {
        {"18122026", DateTime::FromParts(2026, 12, 18), false},
        {"29022024", DateTime::FromParts(2024, 2, 29), false},
        {"01011900", DateTime::FromParts(1900, 1, 1), false},
        {"31129999", DateTime::FromParts(9999, 12, 31), false},
        {"31022026", std::nullopt, false},
        {"29022025", std::nullopt, false},
        {"00012026", std::nullopt, false},
        {"01132026", std::nullopt, false},
        {"31121899", std::nullopt, false},
        {"1205", std::nullopt, false},
        {"", DateTime(), true},
    };
    for (const Case& c : cases) {
        // The same edit serves all cases, so the text of the one before must go first.
        depDtInicial->Clear();
        tk::Focus(*depDtInicial);
        tk::TypeText(c.typed);
        SCOPED_TRACE(depDtInicial->EditText());
        EXPECT_EQ(depDtInicial->IsEmpty(), c.empty);
        // The empty case does carry a date, the zero date, so has_value alone would wrongly expect
        // a valid one.
        EXPECT_EQ(depDtInicial->HasValidDate(), c.date.has_value() && !c.empty);
        if (c.date) EXPECT_EQ(depDtInicial->GetDate(), *c.date);
        else EXPECT_THROW(depDtInicial->GetDate(), tk::Exception);
        EXPECT_EQ(depDtInicial->Font().Color, c.date && !c.empty ? tk::clBlue : tk::clWindowText);
    }
}

TEST_F(DateEditTest, LeavingWithAnInvalidDateIsReportedAndKeepsTheFocus) {
    tk::TypeText("31022026");
    std::string message;
    AnswerNext("OK", &message);
    // The edit shows its message during this call, which is why the answer is queued beforehand.
    // The focus comes back, and OnExit does not fire for a refused exit.
    tk::Focus(*depDtFinal);
    EXPECT_EQ(message, "'31/02/2026' não é uma data válida.");
    EXPECT_EQ(form->ActiveControl(), depDtInicial);
    EXPECT_EQ(exits, 0);

    AnswerNext("OK", &message);
    tk::Focus(*depDtFinal);  // leaving again checks again
    EXPECT_EQ(form->ActiveControl(), depDtInicial);

    // Selecting everything lets the typed date replace the invalid one.
    depDtInicial->SelectAll();
    tk::TypeText("28022026");
    tk::Focus(*depDtFinal);
    EXPECT_EQ(form->ActiveControl(), depDtFinal);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(platform->Pending(), 0u);

    // An empty edit is no error.
    tk::Focus(*depDtInicial);
    depDtInicial->Clear();
    tk::Focus(*depDtFinal);
    EXPECT_EQ(form->ActiveControl(), depDtFinal);
}

TEST_F(DateEditTest, TimeIsDroppedUnlessKeptAndOldDatesEmptyTheEdit) {
    const data::DateTime noon = data::DateTime::FromParts(2026, 12, 18, 12, 30);
    depDtInicial->SetDate(noon);
    EXPECT_EQ(depDtInicial->Text(), "18/12/2026");
    // The time 12:30 given to SetDate is gone, leaving midnight of the same day.
    EXPECT_EQ(depDtInicial->GetDate(), data::DateTime::FromParts(2026, 12, 18));
    EXPECT_EQ(depDtInicial->WeekDayName(), "Sexta");

    depDtInicial->SetKeepTime(true);
    depDtInicial->SetDate(noon);
    EXPECT_EQ(depDtInicial->GetDate(), noon);

    // The zero date empties the edit even with KeepTime still on, and an empty edit has no
    // week-day name.
    depDtInicial->SetDate(data::DateTime());
    EXPECT_TRUE(depDtInicial->IsEmpty());
    EXPECT_EQ(depDtInicial->GetDate(), data::DateTime());
    EXPECT_EQ(depDtInicial->WeekDayName(), "");

    // The names start with Sunday: 20/12/2026 is a Sunday and gives the first one. A list with a
    // single name is refused.
    depDtInicial->SetWeekDays({"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sáb"});
    depDtInicial->SetText("20/12/2026");
    EXPECT_EQ(depDtInicial->WeekDayName(), "Dom");
    EXPECT_THROW(depDtInicial->SetWeekDays({"Domingo"}), tk::Exception);
}

}  // namespace
