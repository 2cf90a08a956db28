// Finding a field's grid column and reading what the grid shows for it.
#include "Fixture.h"

#include "host/services/GridText.h"

#include "data/ClientDataSet.h"
#include "data/DataSource.h"

#include <string>

namespace {

// Checks that a field's column can be found in a data grid and that the text read for it is what
// the cell shows. The fixture chains a client data set to a data source and that to a grid on a
// form, with one column per field. It leaves the data set closed, so a test meets the closed state
// first and opens it with CreateDataSet. Grid text is then read with no row, with a posted row and
// while a cell is being edited.
class GridTextTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        items.AddField("CDARVPROD", data::ftString, 20);
        items.AddField("NMPRODUTO", data::ftString, 50);
        items.AddField("QTENTRMERC", data::ftFloat).SetDisplayFormat("#####0.000");
        items.AddField("CDMARCA", data::ftString, 5);
        source.SetDataSet(&items);
        form = tk::Application().CreateForm<tk::TForm>("frmTela");
        grid = form->Create<data::TDBGrid>("dbgPadrao");
        grid->SetParent(form);
        grid->SetDataSource(&source);
        // Columns are added in field order, so the expected indexes are 0 to 3.
        for (const char* name : {"CDARVPROD", "NMPRODUTO", "QTENTRMERC", "CDMARCA"})
            grid->Columns().Add().SetFieldName(name);
    }

    data::TClientDataSet items;
    data::TDataSource source;
    tk::TForm* form = nullptr;
    data::TDBGrid* grid = nullptr;
};

TEST_F(GridTextTest, IndiceColFindsTheColumnOfAField) {
    EXPECT_EQ(Consiste::IndiceCol(*grid, "CDARVPROD"), 0);
    EXPECT_EQ(Consiste::IndiceCol(*grid, "QTENTRMERC"), 2);
    EXPECT_EQ(Consiste::IndiceCol(*grid, "cdmarca"), 3);
    EXPECT_EQ(Consiste::IndiceCol(*grid, "NRLOTEESTQ"), -1);
}

TEST_F(GridTextTest, GridTextIsWhatTheCellShows) {
    EXPECT_EQ(Consiste::GridText(*grid, "CDARVPROD", false), "");  // closed set
    items.CreateDataSet();
    EXPECT_EQ(Consiste::GridText(*grid, "CDARVPROD", false), "");  // no row
    items.Append();
    items.FieldByName("CDARVPROD").SetAsString("01.01.000001");
    items.FieldByName("QTENTRMERC").SetAsFloat(2);
    items.Post();

    EXPECT_EQ(Consiste::GridText(*grid, "CDARVPROD", false), "01.01.000001");
    EXPECT_EQ(Consiste::GridText(*grid, "QTENTRMERC", false), "2,000");  // the display format, decimal comma
    // With the last argument true the display format is left out: 2 reads as "2" instead of
    // "2,000".
    EXPECT_EQ(Consiste::GridText(*grid, "QTENTRMERC", true), "2");
    EXPECT_EQ(Consiste::GridText(*grid, "CDMARCA", false), "");
    EXPECT_EQ(Consiste::GridText(*grid, "NRLOTEESTQ", false), "");

    // While the quantity is being typed, the cell shows the editor's text.
    grid->SetSelectedIndex(Consiste::IndiceCol(*grid, "QTENTRMERC"));
    grid->SetEditorMode(true);
    // The posted row still holds 2, so an empty result proves that the editor's text wins, and
    // only for the selected column.
    grid->SetEditorText("");
    EXPECT_EQ(Consiste::GridText(*grid, "QTENTRMERC", false), "");
    EXPECT_EQ(Consiste::GridText(*grid, "CDARVPROD", false), "01.01.000001");
}

}  // namespace
