// The data grid: painted by the model through a QtCanvas (owner-drawn cells
// included), its clicks go to the cell, title or edit button under the
// mouse, and typing edits the record.
#include <QTest>
#include <memory>

#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "data/controls/DBGrid.h"
#include "desktop/Widgets.h"
#include "desktop/tests/Fixture.h"

namespace {

class GridTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    items.AddField("CODIGO", data::ftString, 5);
    items.AddField("QTDE", data::ftFloat).SetDisplayFormat("0.00");
    items.CreateDataSet();
    for (const auto& [code, qty] : {std::pair{"A1", 1.5}, std::pair{"B2", 2.0}, std::pair{"C3", 3.25}}) {
      items.Append();
      items["CODIGO"].SetAsString(code);
      items["QTDE"].SetAsFloat(qty);
      items.Post();
    }
    items.First();
    form = NewForm("frmGrade", 400, 300);
    grid = Add<data::TDBGrid>(form, "dbgItens", 10, 10, 300, 150);
    grid->SetTabStop(true);
    grid->SetDataSource(&source);
    data::TColumn& code = grid->Columns().Add();
    code.SetFieldName("CODIGO");
    code.SetReadOnly(true);
    data::TColumn& qty = grid->Columns().Add();
    qty.SetFieldName("QTDE");
    qty.SetButtonStyle(data::cbsEllipsis);
  }
  void TearDown() override { DesktopTest::TearDown(); }
  QPoint CellCenter(int column, int row) const {
    const tk::TRect r = grid->CellRect(column, row);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }

  data::TClientDataSet items;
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
  const tk::TRect title = grid->TitleRect(0);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(title.Left + 5, title.Top + 5));
  Settle();
  const QRect button = widget->EditButtonRect();
  ASSERT_FALSE(button.isEmpty());
  QTest::mouseClick(widget, Qt::LeftButton, {}, button.center());
  EXPECT_EQ(log, (std::vector<std::string>{"cell QTDE 3", "title CODIGO", "button 3"}));
  EXPECT_TRUE(grid->Focused());
  EXPECT_EQ(QApplication::focusWidget(), widget);
}

TEST_F(GridTest, TypingIntoACellEditsTheRecord) {
  ShowNow(*form);
  auto* widget = WidgetOf(*grid);
  QTest::mouseClick(widget, Qt::LeftButton, {}, CellCenter(1, 0));
  QTest::keyClicks(widget, "7,5");
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->EditorText(), "7,5");
  EXPECT_EQ(items.State(), data::dsEdit);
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
  const QImage image = WidgetOf(*grid)->grab().toImage();
  EXPECT_EQ(image.pixelColor(CellCenter(1, 1)), QColor(Qt::red));
  EXPECT_NE(image.pixelColor(CellCenter(0, 1)), QColor(Qt::red));
}

}  // namespace
