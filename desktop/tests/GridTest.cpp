// The data grid: painted by the model through a QtCanvas (owner-drawn cells
// included), its clicks go to the cell, title or edit button under the
// mouse, and typing edits the record.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <memory>

#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "data/controls/DBGrid.h"
#include "desktop/Convert.h"
#include "desktop/Widgets.h"
#include "desktop/tests/Fixture.h"

namespace {

// Feeds mouse and key events to the grid's Qt widget and checks what arrives in the grid model, in
// the data set behind it and in the painted pixels. Each test starts with three records, A1, B2
// and C3, on the first of them, and two columns: a read-only code and an editable quantity with an
// edit button. Input goes from widget to grid to data set, while painting and both scroll bars
// follow the model back. Tests therefore call Settle after changing the model and before reading
// widget geometry.
class GridTest : public DesktopTest {
protected:
    void SetUp() override {
        // The base installs the platform first, since the form and grid below are created on it.
        DesktopTest::SetUp();
        items.AddField("CODIGO", data::ftString, 5);
        items.AddField("QTDE", data::ftFloat).SetDisplayFormat("0.00");
        // The fields are declared first; the data set is created from them and only then takes
        // records.
        items.CreateDataSet();
        for (const auto& [code, qty] : {std::pair{"A1", 1.5}, std::pair{"B2", 2.0}, std::pair{"C3", 3.25}}) {
            items.Append();
            items["CODIGO"].SetAsString(code);
            items["QTDE"].SetAsFloat(qty);
            items.Post();
        }
        // Appending leaves the last record current. The tests count on starting at record 1.
        items.First();
        form = NewForm("frmGrade", 400, 300);
        grid = Add<data::TDBGrid>(form, "dbgItens", 10, 10, 300, 150);
        grid->SetTabStop(true);
        grid->SetDataSource(&source);
        data::TColumn& code = grid->Columns().Add();
        code.SetFieldName("CODIGO");
        // Tests that type into this column have to switch this off first.
        code.SetReadOnly(true);
        data::TColumn& qty = grid->Columns().Add();
        qty.SetFieldName("QTDE");
        qty.SetButtonStyle(data::cbsEllipsis);
    }
    // The base destroys the form and its grid here, while the data source and data set the grid is
    // bound to, members of this fixture, still exist.
    void TearDown() override { DesktopTest::TearDown(); }
    // Rows count records from 0, so row 2 is record 3. The point serves as a widget position too,
    // but only for a cell in view: one scrolled away has an empty rectangle.
    QPoint CellCenter(int column, int row) const {
        const tk::TRect r = grid->CellRect(column, row);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }

    data::TClientDataSet items;
    // Takes the address of the data set, so it is declared after it and destroyed before it.
    data::TDataSource source{&items};
    tk::TForm* form = nullptr;
    data::TDBGrid* grid = nullptr;
};

TEST_F(GridTest, ClicksReachTheCellTitleAndEditButtonUnderTheMouse) {
    std::vector<std::string> log;
    grid->OnCellClick = [&](data::TColumn& c) {
        log.push_back("cell " + c.FieldName() + " " + std::to_string(items.RecNo()));
    };
    grid->OnTitleClick = [&](data::TColumn& c) { log.push_back("title " + c.FieldName()); };
    grid->OnEditButtonClick = [&](tk::TObject*) { log.push_back("button " + std::to_string(items.RecNo())); };
    ShowNow(*form);
    auto* widget = dynamic_cast<desktop::GridWidget*>(WidgetOf(*grid));
    ASSERT_NE(widget, nullptr);

    QTest::mouseClick(widget, Qt::LeftButton, {}, CellCenter(1, 2));
    // The title click must not move the current cell: it stays on the quantity of record 3, the
    // column that has the edit button.
    const tk::TRect title = grid->TitleRect(0);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(title.Left + 5, title.Top + 5));
    Settle();
    // Asked only now because the rectangle is empty until a cell with a button is selected.
    const QRect button = widget->EditButtonRect();
    ASSERT_FALSE(button.isEmpty());
    QTest::mouseClick(widget, Qt::LeftButton, {}, button.center());
    // One log for all three handlers proves the order and also that no click is reported twice,
    // such as a button click that counts as a cell click too.
    EXPECT_EQ(log, (std::vector<std::string>{"cell QTDE 3", "title CODIGO", "button 3"}));
    EXPECT_TRUE(grid->Focused());
    EXPECT_EQ(QApplication::focusWidget(), widget);
}

TEST_F(GridTest, TypingIntoACellEditsTheRecord) {
    ShowNow(*form);
    auto* widget = WidgetOf(*grid);
    QTest::mouseClick(widget, Qt::LeftButton, {}, CellCenter(1, 0));
    // The comma is the decimal mark. The editor keeps the text as typed, and the data set goes
    // into editing without a separate key to start it.
    QTest::keyClicks(widget, "7,5");
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->EditorText(), "7,5");
    EXPECT_EQ(items.State(), data::dsEdit);
    // Leaving the row posts the edit and moves to record 2, so the test goes back to the first
    // record to read 7.5.
    QTest::keyClick(widget, Qt::Key_Down);
    EXPECT_EQ(items.State(), data::dsBrowse);
    EXPECT_EQ(items.RecNo(), 2);
    items.First();
    EXPECT_DOUBLE_EQ(items["QTDE"].AsFloat(), 7.5);
}

TEST_F(GridTest, OwnerDrawnCellsPaintThroughTheCanvas) {
    grid->OnDrawColumnCell = [this](tk::TObject*, const tk::TRect& rect, int, data::TColumn& column,
                                    data::TGridDrawState) {
        if (column.FieldName() != "QTDE") return;
        tk::TCanvas& canvas = grid->Canvas();
        canvas.Brush.Color = tk::clRed;
        canvas.FillRect(rect);
    };
    ShowNow(*form);
    // Cell positions can be used as pixel positions because the picture has one pixel per widget
    // unit on these screens.
    const QImage image = WidgetOf(*grid)->grab().toImage();
    // Row 1 is not the selected row, so the highlight cannot account for either colour.
    EXPECT_EQ(image.pixelColor(CellCenter(1, 1)), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(CellCenter(0, 1)), QColor(Qt::red));
}

TEST_F(GridTest, RowsPaintTheirOwnValuesWhileAMessageIsShownDuringEntry) {
    // An unknown code typed into a cell is refused with a message while the
    // grid stays on screen: the other rows still show their own codes.
    items["CODIGO"].OnValidate = [](data::TField& field) {
        if (field.AsString() == "ZZ9") tk::MessageDlg("Produto não cadastrado.", tk::mtError, {tk::mbOK}, 0);
    };
    std::vector<std::string> painted;
    grid->OnDrawColumnCell = [&](tk::TObject*, const tk::TRect&, int, data::TColumn& column, data::TGridDrawState) {
        // Reads the field, not a stored text, so it yields the right code only if the grid
        // presents each row's own record while painting it.
        if (column.FieldName() == "CODIGO") painted.push_back(column.Field()->DisplayText());
    };
    grid->Columns()[0].SetReadOnly(false);
    ShowNow(*form);
    QWidget* widget = WidgetOf(*grid);
    QTest::mouseClick(widget, Qt::LeftButton, {}, CellCenter(0, 1));
    QTest::keyClicks(widget, "ZZ9");
    bool shown = false;
    // Queued ahead of the Down key: the key press validates the code, the message opens inside
    // that press, and the timer fires in the message's loop.
    QTimer::singleShot(0, [&] {
        shown = tk::Screen().ActiveModal() != nullptr;
        // Drops what earlier paints recorded; repaint then paints at once, with the message still
        // open.
        painted.clear();
        widget->repaint();
        tk::Screen().ActiveModal()->SetModalResult(tk::mrOk);
        platform->View().Route([] {});
    });
    QTest::keyClick(widget, Qt::Key_Down);
    EXPECT_TRUE(shown);
    // Each paint pass: the rows' own codes, the edited row with the typed one.
    ASSERT_FALSE(painted.empty());
    // Three records are painted per pass, so six entries are two passes and a remainder would mean
    // a row left out or painted twice. Passes after the message closes count too; the handler only
    // shows a message, so the typed code stays.
    ASSERT_EQ(painted.size() % 3, 0u);
    for (std::size_t i = 0; i < painted.size(); i += 3)
        EXPECT_EQ(std::vector<std::string>(painted.begin() + i, painted.begin() + i + 3),
                  (std::vector<std::string>{"A1", "ZZ9", "C3"}));
}

TEST_F(GridTest, OnlyAnEditableCellInEditingShowsACaret) {
    grid->Columns()[0].SetReadOnly(false);
    ShowNow(*form);
    QWidget* widget = WidgetOf(*grid);
    // Pixels of the highlight text colour in the selected cell: its text, and the caret when there is one.
    const auto light = [&] {
        const QImage image = widget->grab().toImage();
        const tk::TRect cell = grid->CellRect(0, items.RecNo() - 1);
        // Text and caret share this colour. The text is the same in each count, so a difference
        // between two counts is the caret.
        const QColor text = desktop::ToQColor(tk::clHighlightText);
        int n = 0;
        for (int y = cell.Top; y < cell.Bottom; ++y)
            for (int x = cell.Left; x < cell.Right; ++x) n += image.pixelColor(x, y) == text ? 1 : 0;
        return n;
    };
    QTest::mouseClick(widget, Qt::LeftButton, {}, CellCenter(0, 0));
    // F2 switches the editor on and off without changing the text.
    QTest::keyClick(widget, Qt::Key_F2);
    ASSERT_TRUE(grid->EditorMode());
    const int editing = light();
    QTest::keyClick(widget, Qt::Key_F2);
    ASSERT_FALSE(grid->EditorMode());
    const int browsing = light();
    // A caret one pixel wide and at least 8 high adds 8 or more pixels.
    EXPECT_GE(editing - browsing, 8) << "no caret in the edited cell";
    // A cell that cannot be edited shows no caret, even with the editor on.
    QTest::keyClick(widget, Qt::Key_F2);
    // The editor is still on here; making the column read-only must be enough to take the caret
    // away.
    grid->Columns()[0].SetReadOnly(true);
    Settle();
    EXPECT_EQ(light(), browsing);
}

TEST_F(GridTest, TabStaysInTheGridUntilItsLastCellAndCtrlTabLeavesIt) {
    auto* before = Add<tk::TEdit>(form, "edtAntes", 10, 200, 80, 21);
    auto* after = Add<tk::TEdit>(form, "edtDepois", 100, 200, 80, 21);
    // Puts the grid between the two edits, so leaving it forwards and backwards ends on different
    // controls.
    before->SetTabOrder(0);
    grid->SetTabOrder(1);
    after->SetTabOrder(2);
    ShowNow(*form);
    QWidget* widget = WidgetOf(*grid);
    QTest::mouseClick(widget, Qt::LeftButton, {}, CellCenter(0, 0));
    // Each step starts where the one before ended. Column and record are also checked while an
    // edit has the focus, which shows that the grid keeps its place: after Ctrl+Tab it is still
    // column 0, record 2.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const tk::TControl* focus;
        int column;
        int recNo;
    } steps[] = {
        {Qt::Key_Tab, Qt::NoModifier, grid, 1, 1},                               // cell to cell
        {Qt::Key_Tab, Qt::NoModifier, grid, 0, 2},                               // wraps to the next row
        {Qt::Key_Tab, Qt::ControlModifier, after, 0, 2},                         // Ctrl+Tab leaves
        {Qt::Key_Backtab, Qt::ShiftModifier | Qt::ControlModifier, grid, 0, 2},  // and comes back
        {Qt::Key_Backtab, Qt::ShiftModifier, grid, 1, 1},                        // back to the row before
        {Qt::Key_Backtab, Qt::ShiftModifier, grid, 0, 1},                        // the first cell of the first row
        {Qt::Key_Backtab, Qt::ShiftModifier, before, 0, 1},                      // Shift+Tab there leaves
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << "key " << step.key << " mods " << step.mods);
        // Goes to whatever widget has the focus, as some steps start outside the grid.
        QTest::keyClick(QApplication::focusWidget(), step.key, step.mods);
        Settle();
        EXPECT_EQ(tk::Screen().ActiveControl(), step.focus);
        EXPECT_EQ(grid->SelectedIndex(), step.column);
        EXPECT_EQ(items.RecNo(), step.recNo);
        EXPECT_EQ(QApplication::focusWidget(), WidgetOf(*step.focus));
    }
    // Tab from the last cell of the last row goes on to the next control.
    QTest::mouseClick(widget, Qt::LeftButton, {}, CellCenter(1, 2));
    QTest::keyClick(widget, Qt::Key_Tab);
    EXPECT_EQ(tk::Screen().ActiveControl(), after);
}

TEST_F(GridTest, AScrollBarShowsWhenThereAreMoreRowsAndATallerGridFillsWithRows) {
    ShowNow(*form);
    auto* widget = dynamic_cast<desktop::GridWidget*>(WidgetOf(*grid));
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->VerticalBar()->isVisible());
    // Makes 33 records in all. Each Append moves to the new record, so the grid ends up scrolled
    // down.
    for (int i = 0; i < 30; ++i) {
        items.Append();
        items["CODIGO"].SetAsString("N" + std::to_string(i));
        items.Post();
    }
    Settle();
    QScrollBar* bar = widget->VerticalBar();
    ASSERT_TRUE(bar->isVisible());
    // The bar counts top rows, not records: with 6 rows in view it would end at 27, where the last
    // record is the lowest row shown.
    EXPECT_EQ(bar->maximum(), items.RecordCount() - grid->VisibleRowCount());
    EXPECT_EQ(bar->value(), grid->TopRow());
    EXPECT_GE(bar->geometry().right(), widget->width() - 1);
    // The current row stays in view; moving the thumb moves the rows.
    QTest::keyClick(widget, Qt::Key_Home, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(bar->value(), 0);
    // Record 1 was current and would now be above the view; the current record has to move into
    // the shown rows, index 5 or later.
    bar->setValue(5);
    Settle();
    EXPECT_EQ(grid->TopRow(), 5);
    EXPECT_GE(items.RecNo() - 1, grid->TopRow());
    EXPECT_LT(items.RecNo() - 1, grid->TopRow() + grid->VisibleRowCount());
    // At the end, then made taller: the rows fill the new height at once.
    QTest::keyClick(widget, Qt::Key_End, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    // The form grows first so that the grid, 10 + 880 high, fits inside it. The 33 rows and the
    // title then have over 25 pixels each, and the top row must come back to 0.
    form->SetClientHeight(900);
    grid->SetHeight(880);
    Settle();
    EXPECT_EQ(grid->TopRow(), 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(widget->geometry().height(), 880);
}

TEST_F(GridTest, ColumnsWiderThanTheGridShowAHorizontalBarAndTheCurrentColumnScrollsIntoView) {
    grid->Columns()[0].SetWidth(160);
    grid->Columns()[1].SetWidth(160);
    data::TColumn& again = grid->Columns().Add();
    again.SetFieldName("CODIGO");
    again.SetWidth(160);
    again.SetReadOnly(true);
    ShowNow(*form);
    // On the small screen.
    QWidget* window = platform->View().WindowOf(*form);
    window->move(QGuiApplication::screens().last()->availableGeometry().topLeft() + QPoint(20, 20));
    Settle();
    ASSERT_EQ(window->screen()->size(), QSize(1024, 768));
    auto* widget = dynamic_cast<desktop::GridWidget*>(WidgetOf(*grid));
    ASSERT_NE(widget, nullptr);
    QScrollBar* bar = widget->HorizontalBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry().bottom(), widget->height() - 1);
    // Columns of 160 in a grid of 300 leave room for only one whole column, so the last one is
    // fully visible only as the left one, at index 2.
    EXPECT_EQ(bar->maximum(), 2);
    EXPECT_EQ(grid->LeftCol(), 0);
    // No row hides under the bar.
    const tk::TRect lowest = grid->CellRect(0, grid->TopRow() + grid->VisibleRowCount() - 1);
    EXPECT_LE(lowest.Bottom, bar->geometry().top());

    // The last column, from the keyboard, scrolls into view whole.
    QTest::mouseClick(widget, Qt::LeftButton, {}, CellCenter(0, 0));
    QTest::keyClick(widget, Qt::Key_End);
    Settle();
    ASSERT_EQ(grid->SelectedIndex(), 2);
    EXPECT_EQ(grid->LeftCol(), 2);
    EXPECT_EQ(bar->value(), 2);
    const tk::TRect last = grid->CellRect(2, items.RecNo() - 1);
    ASSERT_FALSE(last.IsEmpty());
    EXPECT_GE(last.Left, grid->IndicatorWidth());
    EXPECT_LE(last.Right, widget->width());
    // A column scrolled off to the left has no rectangle at all.
    EXPECT_TRUE(grid->CellRect(0, items.RecNo() - 1).IsEmpty());
    QTest::keyClick(widget, Qt::Key_Home);
    Settle();
    EXPECT_EQ(grid->LeftCol(), 0);
    EXPECT_EQ(bar->value(), 0);

    // Moving the thumb scrolls the columns and leaves the selection.
    bar->setValue(1);
    Settle();
    EXPECT_EQ(grid->LeftCol(), 1);
    EXPECT_EQ(grid->SelectedIndex(), 0);

    // Wide enough for every column: no bar, nothing scrolled.
    grid->SetWidth(560);
    Settle();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(grid->LeftCol(), 0);
}

TEST_F(GridTest, AColumnIsAtLeastAsWideAsItsTitleOnEitherScreen) {
    grid->Columns()[0].Title().SetCaption("Código");
    // Far too narrow for its title, so the set width must give way.
    grid->Columns()[0].SetWidth(12);
    grid->Columns()[1].Title().SetCaption("Quantidade recebida");
    ShowNow(*form);
    QWidget* window = platform->View().WindowOf(*form);
    auto* widget = dynamic_cast<desktop::GridWidget*>(WidgetOf(*grid));
    ASSERT_NE(widget, nullptr);
    for (const QScreen* screen : QGuiApplication::screens()) {
        window->move(screen->availableGeometry().topLeft() + QPoint(20, 20));
        Settle();
        ASSERT_EQ(window->screen(), screen);
        // Taking the picture paints the grid on the current screen, so the title rectangles below
        // are read after that paint.
        const QImage shot = widget->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        for (int c = 0; c < 2; ++c) {
            const data::TColumn& column = grid->Columns()[c];
            const QFontMetrics metrics(desktop::ToQFont(column.Title().Font()));
            const tk::TRect title = grid->TitleRect(c);
            // The text is measured in the title's own font, with 4 pixels to spare: a title 50
            // wide needs a column of at least 54.
            EXPECT_GE(title.Width(), metrics.horizontalAdvance(desktop::Q(column.Title().Caption())) + 4)
                << column.Title().Caption() << " on " << screen->name().toStdString();
        }
    }
}

}  // namespace
