#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/ClientDataSet.h"
#include "data/Errors.h"

using namespace data;
using nlohmann::json;

namespace {

// Shaped like the AF product list that the import fills and searches.
class Locate : public ::testing::Test {
protected:
    // The rows are chosen to tell the options apart. Rows 1 and 5 agree in the four key columns,
    // rows 3 and 4 hold "p2" and "P2", and row 4 has a null name. The scroll hook is set after
    // SetData, so loading cannot add to the count.
    void SetUp() override {
        ds.AddField("CDFILDEST", ftString, 4);
        ds.AddField("NRAUTOFORN", ftString, 10);
        ds.AddField("DTPROGENTRE", ftDateTime);
        ds.AddField("CDPRODUTO", ftString, 10);
        ds.AddField("NMPRODUTO", ftString, 20);
        ds.AddField("QTDE", ftFloat);
        ds.SetData(json::parse(R"({
          "fields": [{"name":"CDFILDEST","type":"string","size":4},
                     {"name":"NRAUTOFORN","type":"string","size":10},
                     {"name":"DTPROGENTRE","type":"datetime"},
                     {"name":"CDPRODUTO","type":"string","size":10},
                     {"name":"NMPRODUTO","type":"string","size":20},
                     {"name":"QTDE","type":"float"}],
          "rows": [["0001","0000000010","2026-12-18T00:00:00","P1","Açúcar",1],
                   ["0001","0000000010","2026-12-19T00:00:00","P1","Café",2],
                   ["0001","0000000011","2026-12-18T00:00:00","p2","Arroz",3],
                   ["0002","0000000011","2026-12-18T00:00:00","P2",null,4],
                   ["0001","0000000010","2026-12-18T00:00:00","P1","Feijão",5]]})"));
        ds.BeforeScroll = [this](TDataSet&) { ++scrolls; };
    }
    TClientDataSet ds;
    int scrolls = 0;
};

// Field names are separated by semicolons, and the values passed to Locate follow the same order.
const char* const kAfKey = "CDFILDEST;NRAUTOFORN;DTPROGENTRE;CDPRODUTO";

}  // namespace

TEST_F(Locate, MatchesByTheOptions) {
    const DateTime d18 = DateTime::FromParts(2026, 12, 18);
    struct Case {
        const char* name;
        const char* keys;
        std::vector<Value> values;
        TLocateOptions options;
        int recNo;  // 0: not found
    } cases[] = {
        {"whole key with a date", kAfKey, {"0001", "0000000010", d18, "P1"}, 0, 1},
        {"the first of equal rows", kAfKey, {"0001", "0000000010", d18, "P1"}, loCaseInsensitive, 1},
        {"another date", kAfKey, {"0001", "0000000010", DateTime::FromParts(2026, 12, 19), "P1"}, 0, 2},
        {"date as ISO text", kAfKey, {"0001", "0000000010", "2026-12-19", "P1"}, 0, 2},
        {"date as typed", kAfKey, {"0001", "0000000010", "19/12/2026", "P1"}, 0, 2},
        {"dates compare with their time",
         kAfKey,
         {"0001", "0000000010", DateTime::FromParts(2026, 12, 18, 0, 0, 1), "P1"},
         0,
         0},
        {"case matters by default", "CDPRODUTO", {"P2"}, 0, 4},
        {"case ignored", "CDPRODUTO", {"P2"}, loCaseInsensitive, 3},
        {"accented letters ignore case", "NMPRODUTO", {"AÇÚCAR"}, loCaseInsensitive, 1},
        {"accented letters keep case", "NMPRODUTO", {"AÇÚCAR"}, 0, 0},
        {"whole value by default", "NMPRODUTO", {"Caf"}, 0, 0},
        {"partial key", "NMPRODUTO", {"Caf"}, loPartialKey, 2},
        {"partial key and case", "NMPRODUTO", {"fei"}, loPartialKey | loCaseInsensitive, 5},
        {"partial key on several fields", "CDFILDEST;NMPRODUTO", {"0001", "Ar"}, loPartialKey, 3},
        {"partial key compares other types whole", "QTDE;NMPRODUTO", {3, "A"}, loPartialKey, 3},
        {"null finds a null", "NMPRODUTO", {Value()}, 0, 4},
        {"empty text finds a null", "NMPRODUTO", {""}, 0, 4},
        {"numbers convert", "QTDE", {"5"}, 0, 5},
        {"integer for a float field", "QTDE", {4}, 0, 4},
        {"names ignore case and blanks", " cdfildest ; qtde", {"0002", 4.0}, 0, 4},
        {"nothing", "CDPRODUTO", {"P9"}, loCaseInsensitive | loPartialKey, 0},
    };
    for (const Case& c : cases) {
        // Row 3 is the common starting point. The counter is cleared after SetRecNo because that
        // move may itself scroll.
        ds.SetRecNo(3);
        scrolls = 0;
        const bool found = ds.Locate(c.keys, c.values, c.options);
        EXPECT_EQ(found, c.recNo != 0) << c.name;
        // A miss must leave the cursor on row 3 without a scroll event. A hit counts exactly one,
        // even in "case ignored", where the row found is the one the cursor was already on.
        EXPECT_EQ(ds.RecNo(), found ? c.recNo : 3) << c.name;
        EXPECT_EQ(scrolls, found ? 1 : 0) << c.name;
    }
}

TEST_F(Locate, TheIndexFollowsEveryChange) {
    // Gives the row number, or 0 for a miss. A hit also moves the cursor, and the Edit and Delete
    // below rely on that to reach their row.
    const auto find = [&](const char* product) { return ds.Locate("CDPRODUTO", {Value(product)}) ? ds.RecNo() : 0; };
    ASSERT_EQ(find("p2"), 3);  // builds the index
    // Appended rows are found at once.
    for (int i = 0; i < 50; ++i) {
        ds.Append();
        ds.FieldByName("CDPRODUTO").SetAsString(std::string("N").append(std::to_string(i)));
        ds.Post();
        // Five rows are loaded, so "N0" lands on row 6 and "N49" on row 55.
        ASSERT_EQ(find(std::string("N").append(std::to_string(i)).c_str()), 6 + i);
    }
    // A row inserted in the middle moves the rows after it.
    ds.First();
    // Insert places the new row before the current one. From row 1 that pushes "p2" from row 3 to
    // row 4.
    ds.Insert();
    ds.FieldByName("CDPRODUTO").SetAsString("FIRST");
    ds.Post();
    EXPECT_EQ(find("FIRST"), 1);
    EXPECT_EQ(find("p2"), 4);
    // A changed key is found under the new value only.
    ASSERT_EQ(find("FIRST"), 1);
    ds.Edit();
    ds.FieldByName("CDPRODUTO").SetAsString("CHANGED");
    ds.Post();
    EXPECT_EQ(find("FIRST"), 0);
    EXPECT_EQ(find("CHANGED"), 1);
    // Deleted rows are gone.
    ds.Delete();
    // The last search left the cursor on the "CHANGED" row, so that is the row Delete removed.
    // "p2" moves back up to row 3.
    EXPECT_EQ(find("CHANGED"), 0);
    EXPECT_EQ(find("p2"), 3);
    // Undoing everything brings the loaded rows back.
    ds.CancelUpdates();
    // CancelUpdates drops the fifty appended rows as well as the later changes, so the search must
    // not answer from entries made before it.
    EXPECT_EQ(find("N0"), 0);
    EXPECT_EQ(find("p2"), 3);
}

// No loaded row holds "EDITED", so the search can succeed only if the pending value is posted
// before the rows are compared. The state is dsBrowse afterwards.
TEST_F(Locate, PostsAPendingEditFirst) {
    ds.Edit();
    ds.FieldByName("CDPRODUTO").SetAsString("EDITED");
    EXPECT_TRUE(ds.Locate("CDPRODUTO", {Value("EDITED")}));
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.RecNo(), 1);
}

// Each of these throws instead of returning false: an unknown field, two fields with one value,
// and text that cannot become a number or a date. The cursor stays on row 1.
TEST_F(Locate, BadRequestsAreRefused) {
    EXPECT_THROW(ds.Locate("NADA", {Value("x")}), EDatabaseError);
    EXPECT_THROW(ds.Locate("CDPRODUTO;NMPRODUTO", {Value("x")}), EDatabaseError);
    EXPECT_THROW(ds.Locate("QTDE", {Value("muito")}), EDatabaseError);
    EXPECT_THROW(ds.Locate("DTPROGENTRE", {Value("amanhã")}), EDatabaseError);
    EXPECT_EQ(ds.RecNo(), 1);
}

TEST(LocateNames, AreResolvedAgainWhenALoadBringsOtherFields) {
    TClientDataSet ds;  // fields taken from each load
    ds.SetData(json::parse(R"({"fields":[{"name":"A","type":"string","size":4},{"name":"B","type":"integer"}],
                               "rows":[["x",1],["y",2]]})"));
    ASSERT_TRUE(ds.Locate("b", {Value(2)}));
    EXPECT_EQ(ds.RecNo(), 2);
    // The same names again, now at other positions and with a field fewer.
    ds.SetData(json::parse(R"({"fields":[{"name":"B","type":"integer"},{"name":"C","type":"string","size":4}],
                               "rows":[[2,"p"],[3,"q"],[1,"r"]]})"));
    ASSERT_TRUE(ds.Locate("b", {Value(1)}));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.FieldByName("C").AsString(), "r");
    EXPECT_THROW(ds.Locate("A", {Value("x")}), EDatabaseError);
    EXPECT_FALSE(ds.Locate("B", {Value(9)}));
}

TEST_F(Locate, LocateKeysAreEqualExactlyForTheValuesLocateTakesAsEqual) {
    // Each pair: a value as a row holds it and a value searched for, already
    // of the field's type; the keys must agree with what Locate finds.
    const DateTime d18 = DateTime::FromParts(2026, 12, 18);
    struct Case {
        const char* field;
        Value held;
        Value wanted;
        bool caseInsensitive;
    } cases[] = {
        {"CDPRODUTO", "P1", "P1", false},
        {"CDPRODUTO", "P1", "p1", false},
        {"CDPRODUTO", "P1", "p1", true},
        {"NMPRODUTO", "Açúcar", "AÇÚCAR", true},
        {"NMPRODUTO", "Açúcar", "AÇÚCAR", false},
        {"NMPRODUTO", Value(), "", true},
        {"NMPRODUTO", Value(), Value(), false},
        {"NMPRODUTO", "ab", "a", true},
        {"DTPROGENTRE", d18, d18, true},
        {"DTPROGENTRE", d18, DateTime::FromParts(2026, 12, 18, 0, 0, 1), true},
        {"DTPROGENTRE", Value(), d18, true},
        {"QTDE", 0.0, -0.0, false},
        {"QTDE", 1.5, 1.5, false},
        {"QTDE", 1.5, 1.25, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string name = "case " + std::to_string(i + 1) + ", " + c.field;
        TClientDataSet one;
        one.AddField(c.field, ds.FieldByName(c.field).DataType(), ds.FieldByName(c.field).Size());
        one.CreateDataSet();
        one.Append();
        one.FieldByName(c.field).SetValue(c.held);
        one.Post();
        const bool found =
            one.Locate(c.field, {c.wanted}, c.caseInsensitive ? TLocateOptions{loCaseInsensitive} : TLocateOptions{0});
        std::string held;
        std::string wanted;
        AppendLocateKey(held, one.FieldByName(c.field).GetValue(), one.FieldByName(c.field).DataType(),
                        c.caseInsensitive);
        AppendLocateKey(wanted, c.wanted, one.FieldByName(c.field).DataType(), c.caseInsensitive);
        EXPECT_EQ(held == wanted, found) << name;
    }
    // Keys of several fields, one after another, do not run into each other.
    std::string ab;
    std::string a_b;
    AppendLocateKey(ab, Value("ab"), ftString, false);
    AppendLocateKey(ab, Value(""), ftString, false);
    AppendLocateKey(a_b, Value("a"), ftString, false);
    AppendLocateKey(a_b, Value("b"), ftString, false);
    EXPECT_NE(ab, a_b);
}
