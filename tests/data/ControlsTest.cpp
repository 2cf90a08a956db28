/*
 * Drives a data-bound grid, a bound label and a navigator through a headless platform with
 * simulated keys and clicks, then checks what reached the data set, the handlers and the painted
 * canvas. The fixture loads three rows, puts the cursor on the first and shows a form with the
 * grid focused, so the tests can count rows and columns from there. Typed text stays in the grid's
 * editor until the cell is left or the set posts, and only then reaches the field. An exception
 * raised while input is handled lands in the errors list, which is why the tests read that list
 * instead of catching.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Items.h"
#include "data/ClientDataSet.h"
#include "data/controls/DBCtrls.h"
#include "data/controls/DBGrid.h"
#include "data/controls/GridInput.h"
#include "tk/Toolkit.h"

using namespace data;

namespace {

// A form with an item grid (product, quantity, brand) over a small item set,
// and an edit to move the focus to.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        platform = &tk::UseHeadless();
        tk::Application().OnException = [this](const std::exception& e) { errors.push_back(e.what()); };
        ds.AddField("CDARVPROD", ftString, 20).SetDisplayLabel("Código");
        ds.AddField("QTENTRMERC", ftFloat).SetDisplayFormat("#####0.000");
        ds.FieldByName("QTENTRMERC").SetDisplayLabel("Quantidade");
        ds.AddField("CDMARCA", ftString, 5).SetDisplayLabel("Marca");
        // Gets no grid column; the owner-drawing test reads it for the brand's name, and the focus
        // test uses it as a field that no column shows.
        ds.AddField("NMMARCA", ftString, 20).SetVisible(false);
        ds.CreateDataSet();
        // The list compiles only if all tuples deduce the same type, so a quantity must be written
        // 10.0 and not 10.
        for (const auto& [code, qty, brand, name] :
             {std::tuple{"1.01", 2.0, "00001", "Boa"}, std::tuple{"1.02", 0.5, "", ""},
              std::tuple{"1.03", 10.0, "00002", "Outra"}}) {
            ds.Append();
            ds["CDARVPROD"].SetAsString(code);
            ds["QTENTRMERC"].SetAsFloat(qty);
            ds["CDMARCA"].SetAsString(brand);
            ds["NMMARCA"].SetAsString(name);
            ds.Post();
        }
        // Empties the change log of the three appends, so that ChangeCount() in a test counts that
        // test's own edits only.
        ds.MergeChangeLog();
        // The last append left the cursor on row 3, while the tests rely on starting at row 1.
        ds.First();

        form = tk::Application().CreateForm<tk::TForm>("frmItens");
        form->SetBounds(0, 0, 600, 400);
        grid = form->Create<TDBGrid>("dbgPadrao");
        grid->SetParent(form);
        grid->SetBounds(0, 0, 500, 150);
        grid->SetDataSource(&source);
        TColumn& product = grid->Columns().Add();
        product.SetFieldName("CDARVPROD");
        // Only the column is read-only, not the field: code can still set CDARVPROD directly, as
        // the Escape test does.
        product.SetReadOnly(true);
        product.SetWidth(95);
        TColumn& qty = grid->Columns().Add();
        qty.SetFieldName("QTENTRMERC");
        qty.SetWidth(76);
        qty.Title().SetAlignment(tk::taRightJustify);
        TColumn& brand = grid->Columns().Add();
        brand.SetFieldName("CDMARCA");
        brand.SetWidth(119);
        edit = form->Create<tk::TEdit>("edtOutro");
        edit->SetParent(form);
        edit->SetTop(200);
        form->SetActiveControl(grid);
        form->Show();
    }
    // Runs before the members are destroyed. The handler must go because it captures this fixture
    // while the application lives on, and the form must go while the data source its grid points
    // to still exists.
    void TearDown() override {
        tk::Application().OnException = nullptr;
        tk::Application().DestroyComponents();
        tk::Application().ProcessMessages();
    }

    TClientDataSet ds;
    // Must stay below ds, whose address it takes; members are also destroyed in reverse order, so
    // the source goes before the set.
    TDataSource source{&ds};
    tk::HeadlessPlatform* platform = nullptr;
    // The form and its controls are destroyed through the application in TearDown; these pointers
    // own nothing.
    tk::TForm* form = nullptr;
    TDBGrid* grid = nullptr;
    tk::TEdit* edit = nullptr;
    std::vector<std::string> errors;
};

}  // namespace

TEST_F(Controls, TypingIntoAnEditableCellPutsTheSetInEdit) {
    grid->SetSelectedIndex(2);
    // The first character opens the editor and replaces the old text: the cell holds 00001, yet
    // the editor shows just 7.
    tk::TypeText("7");
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->EditorText(), "7");
    EXPECT_EQ(ds["CDMARCA"].AsString(), "00001");  // not yet written
    tk::TypeText("5");
    // The editor goes from 75 back to 7, and the next key makes it 79.
    tk::PressKey(tk::VK_BACK);
    tk::TypeText("9");
    EXPECT_EQ(grid->EditorText(), "79");
    ds.Post();  // posting writes what the editor holds
    EXPECT_EQ(ds["CDMARCA"].AsString(), "79");
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(ds.ChangeCount(), 1);

    // A read-only column takes no typing.
    grid->SetSelectedIndex(0);
    tk::TypeText("x");
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_TRUE(errors.empty());
}

// Tab works in three steps: the editor's text is written to the field, OnColExit runs, and the
// column changes only if the handler did not throw. The handler can therefore judge the new value
// through the field.
TEST_F(Controls, LeavingACellWritesTheEditorBeforeColumnExit) {
    std::vector<std::string> seen;
    grid->OnColExit = [&](tk::TObject*) {
        seen.push_back(ds["QTENTRMERC"].IsNull() ? "null" : ds["QTENTRMERC"].AsString());
        // Null has to be tested before the comparison below: it reads as 0, so an emptied cell
        // would otherwise end in the silent abort and lose its message.
        if (ds["QTENTRMERC"].IsNull()) {
            grid->SetSelectedIndex(1);  // back to the quantity, as a failing check does
            throw std::runtime_error("Quantidade do produto deve ser informada.");
        }
        if (ds["QTENTRMERC"].AsFloat() <= 0) throw tk::EAbort();
    };
    grid->SetSelectedIndex(1);
    // Typed with a decimal comma, while AsString gives a dot, hence 2.5 in the log.
    tk::TypeText("2,5");
    tk::PressKey(tk::VK_TAB);
    EXPECT_EQ(seen, (std::vector<std::string>{"2.5"}));
    EXPECT_EQ(grid->SelectedIndex(), 2);
    EXPECT_DOUBLE_EQ(ds["QTENTRMERC"].AsFloat(), 2.5);

    struct Case {
        const char* typed;  // "" clears the cell
        const char* seen;
        const char* error;
    } cases[] = {
        {"", "null", "Quantidade do produto deve ser informada."},
        {"-2", "-2", nullptr},  // an abort: no message
        {"0", "0", nullptr},
    };
    // The row is never posted or cancelled between cases, so each starts from the value the case
    // before it left, and the set stays in dsEdit throughout.
    for (const Case& c : cases) {
        grid->SetSelectedIndex(1);
        seen.clear();
        errors.clear();
        // Typing an empty string would press no key, so the clearing case could not be tried with
        // TypeText.
        grid->SetEditorText(c.typed);
        tk::PressKey(tk::VK_TAB);
        EXPECT_EQ(seen, (std::vector<std::string>{c.seen})) << c.typed;
        EXPECT_EQ(grid->SelectedIndex(), 1) << c.typed;  // the cursor stays in the column
        EXPECT_EQ(ds.State(), dsEdit) << c.typed;
        EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.typed;
    }
}

TEST_F(Controls, ARefusedEditorTextKeepsTheCellAndTheText) {
    int exits = 0;
    grid->OnColExit = [&](tk::TObject*) { ++exits; };
    grid->SetSelectedIndex(1);
    // So 1.5 is taken neither as one and a half nor as 15, but refused.
    tk::TypeText("1.5");  // the dot only groups thousands
    tk::PressKey(tk::VK_TAB);
    // Has to be fatal, since the next line reads errors[0].
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("'1.5' não é um valor válido para"), std::string::npos) << errors[0];
    // The write to the field comes before OnColExit, so a refused text ends the move before the
    // handler is reached.
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    EXPECT_EQ(grid->EditorText(), "1.5");
    EXPECT_DOUBLE_EQ(ds["QTENTRMERC"].AsFloat(), 2.0);
    // Leaving the grid is refused the same way: the focus stays.
    tk::Click(*edit);
    EXPECT_EQ(form->ActiveControl(), grid);
}

TEST_F(Controls, ClicksReportTheirColumn) {
    std::vector<std::string> log;
    grid->OnCellClick = [&](TColumn& c) { log.push_back("cell " + c.FieldName() + " " + ds["CDARVPROD"].AsString()); };
    grid->OnTitleClick = [&](TColumn& c) { log.push_back("title " + c.FieldName()); };
    grid->OnEditButtonClick = [&](tk::TObject*) { log.push_back("button " + grid->SelectedField()->FieldName()); };
    tk::Focus(*edit);
    // Column and row count from zero without the titles: 2, 2 is CDMARCA of the third record. The
    // log shows 1.03, so the cursor has already moved when the handler runs.
    ClickCell(*grid, 2, 2);
    EXPECT_EQ(form->ActiveControl(), grid);
    // Reports its column but moves nothing: the later button events still name CDMARCA and the
    // record is still the third.
    ClickTitle(*grid, 1);
    ClickEditButton(*grid);  // no button: auto style
    grid->Columns()[2].SetButtonStyle(cbsEllipsis);
    ClickEditButton(*grid);
    // Ctrl+Enter is the keyboard's way to the button, so it adds the second button entry.
    tk::PressKey(tk::VK_RETURN, {tk::ssCtrl});
    EXPECT_EQ(log,
              (std::vector<std::string>{"cell CDMARCA 1.03", "title QTENTRMERC", "button CDMARCA", "button CDMARCA"}));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(grid->SelectedField(), &ds["CDMARCA"]);
}

// The request goes from the field to the grid that shows it, which takes the focus from the edit
// and selects the field's column. A field without a column leaves the selection as it was.
TEST_F(Controls, AFieldAsksItsGridForTheFocus) {
    tk::Focus(*edit);
    tk::Application().Dispatch([&] { ds["CDMARCA"].FocusControl(); });
    EXPECT_EQ(form->ActiveControl(), grid);
    EXPECT_EQ(grid->SelectedField(), &ds["CDMARCA"]);
    tk::Application().Dispatch([&] { ds["NMMARCA"].FocusControl(); });  // shown by no column
    EXPECT_EQ(grid->SelectedField(), &ds["CDMARCA"]);
}

TEST_F(Controls, ClickingAnotherRowPostsTheEditedOne) {
    grid->SetSelectedIndex(2);
    tk::TypeText("3");
    // The 3 is still only in the editor here. Moving to another row posts the pending edit first,
    // which writes the editor's text and returns the set to browse.
    ClickCell(*grid, 2, 1);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecNo(), 3);
    ds.First();
    EXPECT_EQ(ds["CDMARCA"].AsString(), "3");
    // Escape while inserting removes the new row.
    ds.Append();
    // With a value set, the new row is no longer an untouched insert, and Escape must still drop
    // it.
    ds["CDARVPROD"].SetAsString("9.99");
    tk::PressKey(tk::VK_ESCAPE);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(Controls, OwnerDrawingGetsEachCellWithItsStateAndRow) {
    struct Call {
        int row;
        int dataCol;
        std::string field;
        tk::TRect rect;
        bool selected, focused;
        tk::TColor brush;
    };
    std::vector<Call> calls;
    grid->SetDefaultDrawing(false);
    grid->SetSelectedIndex(2);
    // Makes the second row current, so the selected cell is neither in the first row nor in the
    // last.
    ds.Next();
    // The brand column shows the brand's name, read from the row being drawn.
    grid->OnDrawColumnCell = [&](tk::TObject*, const tk::TRect& r, int dataCol, TColumn& column, TGridDrawState s) {
        // The row is worked out from the calls made so far, three per row: the fifth call finds
        // four entries, and 4 / 3 gives row 1. This holds only while cells are drawn row by row.
        calls.push_back({static_cast<int>(calls.size()) / 3, dataCol, column.FieldName(), r, s.Contains(gdSelected),
                         s.Contains(gdFocused), grid->Canvas().Brush.Color});
        if (column.FieldName() == "CDMARCA")
            grid->Canvas().TextRect(r, r.Left + 3, r.Top + 3, ds["NMMARCA"].AsString());
    };
    const auto canvas = platform->Paint(*grid);
    ASSERT_EQ(calls.size(), 9u);
    for (const Call& c : calls) {
        EXPECT_EQ(c.rect, grid->CellRect(c.dataCol, c.row));
        // Follows from SetSelectedIndex(2) and one Next(): third column, second row, both counted
        // from zero.
        const bool current = c.row == 1 && c.dataCol == 2;
        EXPECT_EQ(c.selected, current) << c.row << "," << c.dataCol;
        EXPECT_EQ(c.focused, current) << c.row << "," << c.dataCol;
        EXPECT_EQ(c.brush, current ? tk::clHighlight : tk::clWindow) << c.row << "," << c.dataCol;
    }
    EXPECT_EQ(calls[2].field, "CDMARCA");
    // Without default drawing only the titles and the handler's texts appear.
    EXPECT_EQ(canvas->Texts(),
              (std::vector<std::string>{"Código", "Quantidade", "Marca", "", "Boa", "\u25B6", "", "", "Outra"}));
    EXPECT_EQ(ds.RecNo(), 2);  // drawing moved nothing

    grid->SetDefaultDrawing(true);
    grid->OnDrawColumnCell = nullptr;
    const auto plain = platform->Paint(*grid);
    // Each row adds four texts, the indicator first: empty, or the arrow on the current row.
    // Quantities follow the display format, so 0.5 appears as 0,500.
    EXPECT_EQ(plain->Texts(), (std::vector<std::string>{"Código", "Quantidade", "Marca", "", "1.01", "2,000", "00001",
                                                        "\u25B6", "1.02", "0,500", "", "", "1.03", "10,000", "00002"}));
}

TEST_F(Controls, BeginUpdateHoldsRepaintsUntilEndUpdate) {
    const int before = platform->RepaintCount(*grid);
    grid->BeginUpdate();
    ds.DisableControls();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds["CDMARCA"].SetAsString("X");
        ds.Post();
    }
    // Ends the data set's own hold and refreshes the linked controls; the grid's hold is still on,
    // so even this may not repaint it.
    ds.EnableControls();
    EXPECT_EQ(platform->RepaintCount(*grid), before);
    grid->EndUpdate();
    // Asks for more repaints, not for a fixed number, as how many there are is not part of the
    // rule.
    EXPECT_GT(platform->RepaintCount(*grid), before);
}

TEST_F(Controls, DataTextAndNavigatorFollowTheCurrentRow) {
    auto* text = form->Create<TDBText>("dbtNome");
    text->SetParent(form);
    text->SetDataSource(&source);
    text->SetDataField("QTENTRMERC");
    auto* nav = form->Create<TDBNavigator>("dbnPadrao");
    nav->SetParent(form);
    nav->SetDataSource(&source);
    // Lets the click on nbDelete remove the row at once, with no question that nobody would
    // answer.
    nav->SetConfirmDelete(false);
    EXPECT_EQ(text->Caption(), "2,000");
    // On the first row there is nowhere to go back to, so nbFirst is off, and nbPost is off
    // because nothing is being edited.
    EXPECT_FALSE(nav->Button(nbFirst)->Enabled());
    EXPECT_TRUE(nav->Button(nbNext)->Enabled());
    EXPECT_FALSE(nav->Button(nbPost)->Enabled());

    tk::Click(*nav->Button(nbLast));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(text->Caption(), "10,000");
    EXPECT_FALSE(nav->Button(nbLast)->Enabled());
    EXPECT_TRUE(nav->Button(nbPrior)->Enabled());

    tk::Click(*nav->Button(nbEdit));
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_TRUE(nav->Button(nbPost)->Enabled());
    EXPECT_FALSE(nav->Button(nbEdit)->Enabled());
    // Set in code without posting: the label follows the field at once, and Cancel brings back
    // 10,000.
    ds["QTENTRMERC"].SetAsFloat(4);
    EXPECT_EQ(text->Caption(), "4,000");
    tk::Click(*nav->Button(nbCancel));
    EXPECT_EQ(text->Caption(), "10,000");

    tk::Click(*nav->Button(nbDelete));
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.Close();
    EXPECT_EQ(text->Caption(), "");
    EXPECT_FALSE(nav->Button(nbInsert)->Enabled());
}
