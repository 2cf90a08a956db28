// The AF selection list: loading, the supplier text, the check-box column,
// the one-supplier rule of the ticks, tick-all and the keyboard.
#include "ImportFixture.h"

#include "host/forms/ShowAvi.h"
#include "host/services/Consiste.h"

#include "data/controls/GridInput.h"

namespace import_test {
namespace {

using Cli_ger11401::stFornecedor;

// Positions in the grid counted from 0, as ClickCell, ClickTitle and CellRect take them. Moving a
// grid column means changing them here.
constexpr int kCheckColumn = 0;
constexpr int kSupplierColumn = 1;
constexpr int kAfColumn = 2;

// Takes a row counted from 0 and reads it through WithViewRow instead of SetRecNo, since tests
// check the current record after calling this.
std::string Flag(TfrmImporta& d, int row) {
    std::string flag;
    d.cdsAutoForne.WithViewRow(row, [&] { flag = d.cdsAutoForne["IDCHECK"].AsString(); });
    return flag;
}

// Record numbers start at 1, so row 0 is record 1. The changed row stays current afterwards; a
// test that needs another current row must set it after this call.
void SetFlag(TfrmImporta& d, int row, const std::string& flag) {
    d.cdsAutoForne.SetRecNo(row + 1);
    d.cdsAutoForne.Edit();
    d.cdsAutoForne["IDCHECK"].SetAsString(flag);
    d.cdsAutoForne.Post();
}

class ImportListTest : public ImportTest {
protected:
    // The fixture's three schedules of AF 901 (supplier 1001, branch 0001).
    void FilterFixture() {
        // Both ends of the period count: the list then holds schedules of 10 March and of 12
        // March.
        Type(&TfrmImporta::medFornecedor, "19999999000152");
        Type(&TfrmImporta::depDtInicial, "10/03/2026");
        Type(&TfrmImporta::depDtFinal, "12/03/2026");
    }
};

// The supplier column shows a text computed from other fields of the row, so a stored FORNECEDOR
// value never reaches the user.
TEST_F(ImportListTest, SupplierTextIsBuiltFromTheRowWhateverTheServerSent) {
    OpenReceipt();
    EnterList();
    Step([](TfrmImporta& d) {
        data::TClientDataSet& list = d.cdsAutoForne;
        ASSERT_TRUE(list.Locate("CDFORNECED", {data::Value("1001")}));
        EXPECT_EQ(list["FORNECEDOR"].DisplayText(), "19.999.999/0001-52 - Distribuidora Aurora Ltda");
        EXPECT_EQ(Consiste::GridText(*d.dbgAutoForne, "FORNECEDOR"), "19.999.999/0001-52 - Distribuidora Aurora Ltda");
        // Stores a different text in the field itself; the display must not change.
        list.Edit();
        list["FORNECEDOR"].SetAsString("texto do servidor");
        list.Post();
        EXPECT_EQ(list["FORNECEDOR"].DisplayText(), "19.999.999/0001-52 - Distribuidora Aurora Ltda");

        ASSERT_TRUE(list.Locate("CDFORNECED", {data::Value("1004")}));
        // An 11-digit number is grouped 3-3-3-2, while the 14-digit one above is grouped
        // 2-3-3-4-2.
        EXPECT_EQ(list["FORNECEDOR"].DisplayText(), "518.518.513-99 - Rosa Maria Figueiredo");
    });
    Cancel();
    Run();
}

// Follows the recorded supplier through its life: set by a click on any column, kept when another
// supplier's row is refused, cleared by unticking, and set anew by the next supplier.
TEST_F(ImportListTest, AnyClickRecordsTheSupplierAndAnotherSuppliersRowIsRefused) {
    OpenReceipt();
    EnterList();
    // Filled in the first step and used again in the later ones, so they live outside the lambdas.
    int a = -1, b = -1;
    Step([&](TfrmImporta& d) {
        a = RowOfSupplier(d, "1001");
        b = RowOfSupplier(d, "1007");
        // Stops the step before a negative row number could reach ClickCell.
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        // A click outside the check-box column records the supplier but leaves the row unticked.
        data::ClickCell(*d.dbgAutoForne, a, kSupplierColumn);
        EXPECT_EQ(stFornecedor, "1001");
        EXPECT_EQ(Flag(d, a), "U");
        data::ClickCell(*d.dbgAutoForne, b, kAfColumn);  // refused: shows the message
    });
    // Closes the message raised by the refused click, so that the next step finds the dialog
    // usable again.
    Answer();
    Step([&](TfrmImporta& d) {
        EXPECT_EQ(Flag(d, b), "U");
        EXPECT_EQ(stFornecedor, "1001");
        // Ticking and unticking an A row clears the record again.
        data::ClickCell(*d.dbgAutoForne, a, kCheckColumn);
        EXPECT_EQ(Flag(d, a), "C");
        data::ClickCell(*d.dbgAutoForne, a, kCheckColumn);
        EXPECT_EQ(Flag(d, a), "U");
        EXPECT_EQ(stFornecedor, "");
        // Allowed now, although the same supplier was refused before, because unticking the other
        // row has emptied the record.
        data::ClickCell(*d.dbgAutoForne, b, kCheckColumn);
        EXPECT_EQ(Flag(d, b), "C");
        EXPECT_EQ(stFornecedor, "1007");
        data::ClickCell(*d.dbgAutoForne, a, kCheckColumn);  // refused
    });
    Answer();
    Step([&](TfrmImporta& d) {
        EXPECT_EQ(Flag(d, a), "U");
        EXPECT_EQ(Flag(d, b), "C");
        // Entering the filter throws the list and the record away.
        tk::Focus(*d.medFornecedor);
        EXPECT_FALSE(d.cdsAutoForne.Active());
        EXPECT_EQ(stFornecedor, "");
    });
    Cancel();
    Run();
    // One message for each of the two refused clicks, and none for the clicks that were accepted.
    EXPECT_EQ(messages, (std::vector<std::string>(2, "Não é possível selecionar AF de fornecedores distintos.")));
}

// Both ways of ticking all rows go through the same checks. The current row decides the direction:
// "U" there ticks every row, anything else unticks every row.
TEST_F(ImportListTest, TitleClickAndCtrlSpaceTickOrUntickEveryRow) {
    struct Case {
        const char* name;
        std::function<void(TfrmImporta&)> tickAll;
    };
    const Case cases[] = {
        {"title click", [](TfrmImporta& d) { data::ClickTitle(*d.dbgAutoForne, kCheckColumn); }},
        {"Ctrl+Space", [](TfrmImporta&) { tk::PressKey(tk::VK_SPACE, {tk::ssCtrl}); }},
    };
    OpenReceipt();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tick-all is refused without a supplier or an AF number in the filter, so the supplier is
        // typed in each round.
        Type(&TfrmImporta::medFornecedor, "19999999000152");
        EnterList();
        Step([&](TfrmImporta& d) {
            // The step makes record 3 current further down, so fewer rows would make it
            // meaningless.
            ASSERT_GE(d.cdsAutoForne.RecordCount(), 3);
            // Starts away from the first record, so that RecNo 1 afterwards shows that tick-all
            // moved there.
            d.cdsAutoForne.SetRecNo(2);
            c.tickAll(d);
            for (int i = 0; i < d.cdsAutoForne.RecordCount(); ++i) EXPECT_EQ(Flag(d, i), "C") << i;
            EXPECT_EQ(d.cdsAutoForne.RecNo(), 1);
            EXPECT_EQ(stFornecedor, "");  // not touched by tick-all

            // Every row is "C" by now, so the same action has to untick them all.
            d.cdsAutoForne.SetRecNo(3);
            c.tickAll(d);
            for (int i = 0; i < d.cdsAutoForne.RecordCount(); ++i) EXPECT_EQ(Flag(d, i), "U") << i;
            EXPECT_EQ(d.cdsAutoForne.RecNo(), 1);

            // Any flag but "U" in the current row unticks every row.
            SetFlag(d, 1, "X");
            // Row 1, which holds "X", is record 2. The other rows are already "U", so this shows
            // that the odd flag is cleared and not turned into a tick.
            d.cdsAutoForne.SetRecNo(2);
            c.tickAll(d);
            for (int i = 0; i < d.cdsAutoForne.RecordCount(); ++i) EXPECT_EQ(Flag(d, i), "U") << i;
        });
        Cancel();
        Run();
    }
}

// Tick-all depends on what the filter holds and not on the rows: with dates alone it is refused
// even on an empty list.
TEST_F(ImportListTest, TickAllNeedsASupplierOrAnAfNumberInTheFilter) {
    OpenReceipt();
    // An empty list: no AF in 2020.
    Type(&TfrmImporta::depDtInicial, "01/01/2020");
    Type(&TfrmImporta::depDtFinal, "31/01/2020");
    EnterList();
    Step([](TfrmImporta& d) {
        ASSERT_TRUE(d.cdsAutoForne.Active());
        EXPECT_TRUE(d.cdsAutoForne.IsEmpty());
        tk::PressKey(tk::VK_SPACE);  // Space on an empty list does nothing
        tk::PressKey(tk::VK_SPACE, {tk::ssCtrl});
        data::ClickTitle(*d.dbgAutoForne, kAfColumn);  // only the check-box title acts
        data::ClickTitle(*d.dbgAutoForne, kCheckColumn);
    });
    Answer();
    Cancel();
    Run();
    // The four inputs on the empty list together raise a single message, which is why one Answer
    // is enough.
    EXPECT_EQ(messages, (std::vector<std::string>{"Não é possível selecionar AF de fornecedores distintos."}));

    // With the AF number alone, tick-all works.
    Type(&TfrmImporta::medNumeroAF, "901");
    EnterList();
    Step([](TfrmImporta& d) {
        ASSERT_EQ(d.cdsAutoForne.RecordCount(), 3);
        data::ClickTitle(*d.dbgAutoForne, kCheckColumn);
        // The three entries differ in their middle parts but share the AF number, and the flag
        // after the colon shows each one ticked.
        EXPECT_EQ(ListRows(d), (std::vector<std::string>{"0000000901/0001/10-03:C", "0000000901/0002/10-03:C",
                                                         "0000000901/0001/12-03:C"}));
    });
    Cancel();
    Run();
    // The messages of both runs add up in one list, so a count still at 1 means the second run
    // raised none.
    EXPECT_EQ(messages.size(), 1u);
}

// The keyboard has to obey the same rule as the mouse: the first Space ticks the row and records
// its supplier, the second meets a different supplier and is refused.
TEST_F(ImportListTest, SpaceTogglesTheCurrentRowUnderTheOneSupplierRule) {
    OpenReceipt();
    EnterList();
    Step([](TfrmImporta& d) {
        const int a = RowOfSupplier(d, "1001");
        const int b = RowOfSupplier(d, "1010");
        d.cdsAutoForne.SetRecNo(a + 1);
        tk::PressKey(tk::VK_SPACE);
        EXPECT_EQ(Flag(d, a), "C");
        EXPECT_EQ(stFornecedor, "1001");
        d.cdsAutoForne.SetRecNo(b + 1);
        tk::PressKey(tk::VK_SPACE, {tk::ssShift});  // refused, whatever Shift says
    });
    Answer();
    Cancel();
    Run();
    EXPECT_EQ(messages, (std::vector<std::string>{"Não é possível selecionar AF de fornecedores distintos."}));
}

// Paints the grid into a bitmap and checks it twice: by the recorded drawing operations, which
// give position, source and colours, and by the resulting pixels.
TEST_F(ImportListTest, CheckBoxColumnIsDrawnFromTheTwoImagesWithOliveTransparent) {
    OpenReceipt();
    FilterFixture();
    EnterList();
    Step([this](TfrmImporta& d) {
        // Rows: 0 ticked, 1 unticked, 2 neither.
        SetFlag(d, 0, "C");
        SetFlag(d, 2, "");
        // Set after the flags because SetFlag moves the current record. Record 2 is row 1, so the
        // unticked box is the one drawn on the highlight.
        d.cdsAutoForne.SetRecNo(2);
        data::TDBGrid& grid = *d.dbgAutoForne;
        tk::TBitmap pixels(grid.Width(), grid.Height());
        const auto canvas = platform->Paint(grid, &pixels);

        // Keeps only the image copies. They are expected in row order, so copies[row] belongs to
        // that row.
        std::vector<tk::TCanvasOp> copies;
        for (const tk::TCanvasOp& op : canvas->Ops())
            if (op.Kind == tk::TCanvasOpKind::BrushCopy) copies.push_back(op);
        ASSERT_EQ(copies.size(), 2u);  // no box for the third row
        for (int row = 0; row < 2; ++row) {
            const tk::TRect cell = grid.CellRect(kCheckColumn, row);
            const tk::TCanvasOp& op = copies[row];
            // The image starts one pixel inside the cell on the left but flush with its top.
            EXPECT_EQ(op.Rect.Left, cell.Left + 1);
            EXPECT_EQ(op.Rect.Top, cell.Top);
            EXPECT_EQ(op.Rect.Bottom, cell.Bottom);  // as tall as the cell, cut there
            EXPECT_EQ(op.Source, (tk::TRect{0, 0, 16, 16}));
            EXPECT_EQ(op.Transparent, tk::clOlive);
            // An olive pixel of the look shows the cell's brush: the normal
            // colour, or the highlight in the current row.
            EXPECT_EQ(pixels.Pixel(cell.Left + 1, cell.Top), tk::ColorToRGB(op.BrushColor));
        }
        EXPECT_EQ(copies[1].BrushColor, tk::clHighlight);

        // The looks: a box whose corner is black, the tick only in imgChecked.
        const tk::TBitmap& on = d.imgChecked->Picture();
        const tk::TBitmap& off = d.imgUnChecked->Picture();
        // The two image controls only supply the pictures and must not appear on the form
        // themselves.
        EXPECT_FALSE(d.imgChecked->Visible());
        EXPECT_FALSE(d.imgUnChecked->Visible());
        for (const tk::TBitmap* look : {&on, &off}) {
            EXPECT_EQ(look->Width(), 16);
            EXPECT_EQ(look->Height(), 16);
            EXPECT_EQ(look->Pixel(0, 15), tk::clOlive);
            EXPECT_EQ(look->Pixel(3, 3), tk::clBlack);
            EXPECT_EQ(look->Pixel(11, 11), tk::clSilver);
        }
        // This point lies on the tick, so it is the one place checked where the two looks differ.
        EXPECT_EQ(on.Pixel(5, 9), tk::clBlack);
        EXPECT_EQ(off.Pixel(5, 9), tk::clWhite);
        const tk::TRect first = grid.CellRect(kCheckColumn, 0);
        // Point (5, 9) of the image lands at Left + 1 + 5 and Top + 9, which holds only if the
        // image is drawn unscaled.
        EXPECT_EQ(pixels.Pixel(first.Left + 1 + 5, first.Top + 9), tk::clBlack);
    });
    Cancel();
    Run();
}

// All three rows carry the same AF number, so finding the clicked row again by that number alone
// could land on the wrong one.
TEST_F(ImportListTest, ClickedRowIsCurrentAgainAmongAfsSharingTheNumber) {
    OpenReceipt();
    FilterFixture();
    EnterList();
    Step([](TfrmImporta& d) {
        ASSERT_EQ(ListRows(d), (std::vector<std::string>{"0000000901/0001/10-03:U", "0000000901/0002/10-03:U",
                                                         "0000000901/0001/12-03:U"}));
        // Rows 2 and 0 are clicked once and end ticked, while row 1 is clicked twice and ends
        // unticked.
        for (int row : {2, 1, 0, 1}) {
            data::ClickCell(*d.dbgAutoForne, row, kCheckColumn);
            EXPECT_EQ(d.cdsAutoForne.RecNo(), row + 1) << row;
        }
        EXPECT_EQ(ListRows(d), (std::vector<std::string>{"0000000901/0001/10-03:C", "0000000901/0002/10-03:U",
                                                         "0000000901/0001/12-03:C"}));
        // A flag neither "C" nor "U": no box; a click unticks, a second ticks.
        SetFlag(d, 1, " ");
        data::ClickCell(*d.dbgAutoForne, 1, kCheckColumn);
        EXPECT_EQ(Flag(d, 1), "U");
        data::ClickCell(*d.dbgAutoForne, 1, kCheckColumn);
        EXPECT_EQ(Flag(d, 1), "C");
        EXPECT_EQ(stFornecedor, "1001");
    });
    Cancel();
    Run();
}

// A failed load must not leave the dialog half busy: the message appears, the wait display is
// gone, and the focus still reaches the grid.
TEST_F(ImportListTest, FailedLoadIsReportedAndLeavesTheListClosed) {
    OpenReceipt();
    // The connection is cut only once the dialog is open, so the receipt form loads normally and
    // the list is what fails.
    Step([this](TfrmImporta&) { relay().stop(); });
    EnterList();
    Answer();
    Step([](TfrmImporta& d) {
        EXPECT_FALSE(d.cdsAutoForne.Active());
        EXPECT_FALSE(Showavi::IsShown());
        EXPECT_EQ(d.ActiveControl(), d.dbgAutoForne);
    });
    Cancel();
    Run();
    ASSERT_EQ(messages.size(), 1u);
    // Only this part of the message is compared, so further details in the text do not matter.
    EXPECT_NE(messages[0].find("Não foi possível conectar ao servidor de aplicação"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace import_test
