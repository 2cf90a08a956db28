// The AF lists of the import dialog. Branch 0001 receives AFs 101, 104, ...,
// 140 (every third); 113 is settled, 134 cancelled, 110, 125 and 140 partly
// settled, the others open. Supplier 1001 has 101, 113, 125 and 137 there.
#include "TestDb.h"

#include <algorithm>

namespace modtest {
namespace {

// Calls the AF list methods through the fixture's call helper and compares the returned packets
// with values fixed by the test database. Most tests reduce a packet to its sorted AF numbers with
// the helpers below, so they check which AFs pass a filter and not their order. Field
// descriptions, delivery-date order and repeated rows are checked on the raw packet instead. The
// expected counts follow from the statuses of branch 0001's fourteen AFs, so a change to that data
// changes several tests at once.
class AfListTest : public ModulesTest {
protected:
    // The AF numbers of a packet, sorted (the lists come in delivery-date order).
    std::vector<std::string> afs(const json& packet) {
        // Sorting hides the order of the answer but keeps duplicates: an AF with two delivery
        // dates would stand in the result twice.
        std::vector<std::string> out;
        for (const json& v : column(packet, "NRAUTOFORN")) out.push_back(v.get<std::string>());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The filters are json so that a test can pass null, an empty string or a date text in the
    // same place. The branch comes last here to have a default, but goes first in the call.
    std::vector<std::string> saida(const json& supplier, const json& af, const json& from, const json& to,
                                   const json& all, const json& situation, const char* branch = "0001") {
        return afs(call("GetAutoForne_Saida", {branch, supplier, af, from, to, all, situation}));
    }
    // The situation travels as two arguments, a list index and a text, and the tests vary them
    // separately. The branch is fixed at 0001.
    std::vector<std::string> numbers(const json& inscription, const json& supplier, const json& from, const json& to,
                                     long long index, const char* text) {
        return afs(call("GetNumeroAF_Before", {"0001", inscription, supplier, from, to, index, text}));
    }
};
MODULES_TEST_P(AfListTest);

using List = std::vector<std::string>;

TEST_P(AfListTest, GetAutoForneSaidaAnswersTheFourteenListFieldsUnticked) {
    // The first "T" asks for all dates, so the null dates do not matter; the second asks for all
    // situations. Supplier and number together leave one AF.
    const json p = call("GetAutoForne_Saida", {"0001", "1001", "0000000101", nullptr, nullptr, "T", "T"});
    // Arrays compare in order, so a moved column or a changed size fails here as surely as a
    // renamed one.
    EXPECT_EQ(p["fields"], json::parse(R"([
        {"name":"IDCHECK","type":"fixedstring","size":1},{"name":"NRAUTOFORN","type":"string","size":10},
        {"name":"DTAUTOFORN","type":"datetime"},{"name":"IDTPIJURFORN","type":"string","size":1},
        {"name":"DTPROGENTAF","type":"datetime"},{"name":"NRINSJURFORN","type":"string","size":20},
        {"name":"CDFORNECED","type":"string","size":21},{"name":"FORNECEDOR","type":"string","size":64},
        {"name":"NMRAZSOCFORN","type":"string","size":40},{"name":"CDOPERADOR","type":"string","size":12},
        {"name":"VRIMPOSTOT","type":"float"},{"name":"VRTOTALAF","type":"float"},
        {"name":"CDFILDEST","type":"string","size":4},{"name":"CDFILLANC","type":"string","size":4}])"));
    // ASSERT ends the test on a wrong row count, before the row is read by index.
    ASSERT_EQ(p["rows"].size(), 1u);
    const json& r = p["rows"][0];
    // The first ten cells are compared exactly, starting with the unticked "U". The two amounts
    // that follow are only compared with each other.
    EXPECT_EQ(json(std::vector<json>(r.begin(), r.begin() + 10)), json::parse(R"(["U","0000000101",
        "2026-02-03T00:00:00","J","2026-02-14T00:00:00","19999999000152","1001",
        "19.999.999/0001-52 - Distribuidora Aurora Ltda","Distribuidora Aurora Ltda","COMPRAS02"])"));
    // Cell 11 is VRTOTALAF and cell 10 VRIMPOSTOT: the total has to exceed the tax total, whatever
    // the exact amounts.
    EXPECT_GT(r[11].get<double>(), r[10].get<double>());
    EXPECT_EQ(r[12], "0001");
    EXPECT_EQ(r[13], "0001");
}

TEST_P(AfListTest, SituationCodesChooseOpenOrPartlySettledAfs) {
    // "1" selects the partly settled AFs alone.
    EXPECT_EQ(saida("", "", nullptr, nullptr, "T", "1"), (List{"0000000110", "0000000125", "0000000140"}));
    const List open = saida("", "", nullptr, nullptr, "T", "Z");
    // Of the fourteen AFs, two are settled or cancelled and three partly settled: 14 - 2 - 3 = 9
    // are open.
    EXPECT_EQ(open.size(), 9u);
    const List all = saida("", "", nullptr, nullptr, "T", "T");
    // "T" joins both groups, 9 + 3 = 12. It does not mean every AF: settled and cancelled ones
    // stay out.
    EXPECT_EQ(all.size(), 12u);
    for (const char* never : {"0000000113", "0000000134"})
        EXPECT_EQ(std::count(all.begin(), all.end(), never), 0) << never;
    // An unknown code is refused and not read as "no filter". Only one word of the message is
    // looked for, so the rest may change.
    EXPECT_NE(refusal("GetAutoForne_Saida", {"0001", "", "", nullptr, nullptr, "T", "X"}).find("Situação"),
              std::string::npos);
}

TEST_P(AfListTest, TheListComesInDeliveryDateOrder) {
    const json p = call("GetAutoForne_Saida", {"0001", "", "", nullptr, nullptr, "T", "T"});
    // The column is read straight from the packet, because afs() would sort it and prove nothing.
    const std::vector<json> dates = column(p, "DTPROGENTAF");
    // The count guards the next check, since an empty list also counts as sorted.
    ASSERT_EQ(dates.size(), 12u);
    // The dates are ISO texts of one width, so text order is date order. Equal dates may follow
    // each other in any order.
    EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
}

TEST_P(AfListTest, DatesLimitTheScheduledDayUnlessAllDatesAreAsked) {
    // 101 on 2026-02-14, 125 on 2026-02-21, 137 on 2026-03-03.
    const struct {
        const char* what;
        // These are json so that null, an empty string and a date text can each be tried as a
        // missing or present limit.
        json from, to, all;
        List expected;
    } cases[] = {
        {"all dates", nullptr, nullptr, "T", {"0000000101", "0000000125", "0000000137"}},
        {"all dates whatever the fields hold",
         "2026-03-01T00:00:00",
         "2026-03-01T00:00:00",
         "T",
         {"0000000101", "0000000125", "0000000137"}},
        {"both ends count", "2026-02-21T00:00:00", "2026-03-03T00:00:00", "", {"0000000125", "0000000137"}},
        {"the time of day does not matter",
         "2026-02-21T18:00:00",
         "2026-03-03T00:00:00",
         "",
         {"0000000125", "0000000137"}},
        {"a later start", "2026-02-22T00:00:00", "2026-03-03T00:00:00", "", {"0000000137"}},
        {"no start", nullptr, "2026-02-21T00:00:00", "", {"0000000101", "0000000125"}},
        {"no end", "2026-02-15T00:00:00", nullptr, "", {"0000000125", "0000000137"}},
        {"empty dates as the zero date", "1899-12-30T00:00:00", "", "", {"0000000101", "0000000125", "0000000137"}},
        {"nothing in the period", "2027-01-01T00:00:00", "2027-12-31T00:00:00", "", {}},
    };
    // Supplier 1001 also has AF 113, but it is settled and appears in no case. The period is
    // inclusive and works on whole days: a start of 18:00 on 2026-02-21 still finds AF 125,
    // scheduled for that day at midnight.
    for (const auto& c : cases) EXPECT_EQ(saida("1001", "", c.from, c.to, c.all, "T"), c.expected) << c.what;
}

TEST_P(AfListTest, AnAfDeliveredOnTwoDatesGivesTwoRows) {
    // A row stands for an AF on one delivery date, so NRAUTOFORN alone does not identify a row.
    // The dates are compared unsorted, earliest first.
    const json p = call("GetAutoForne_Saida", {"0003", "", "0000000103", nullptr, nullptr, "T", "T"});
    EXPECT_EQ(column(p, "DTPROGENTAF"), (std::vector<json>{"2026-02-18T00:00:00", "2026-03-04T00:00:00"}));
}

TEST_P(AfListTest, GetNumeroAFChecksOneNumberUnderTheFilter) {
    const struct {
        const char* what;
        // In order: branch, inscription, supplier, AF number, start, end, situation index and
        // situation text. An index of -1 with an empty text leaves the situation open.
        Args args;
        List expected;
    } cases[] = {
        {"open AF", {"0001", "", "", "0000000137", nullptr, nullptr, -1, ""}, {"0000000137"}},
        {"settled AF", {"0001", "", "", "0000000113", nullptr, nullptr, -1, ""}, {}},
        {"AF of another branch", {"0002", "", "", "0000000101", nullptr, nullptr, -1, ""}, {}},
        {"partly settled asked as open", {"0001", "", "", "0000000125", nullptr, nullptr, 1, "Em Aberto"}, {}},
        {"partly settled asked as such",
         {"0001", "", "", "0000000125", nullptr, nullptr, 0, "Baixa Parcial"},
         {"0000000125"}},
        {"another supplier", {"0001", "", "1002", "0000000137", nullptr, nullptr, -1, ""}, {}},
        {"outside the period",
         {"0001", "", "", "0000000137", "2026-01-01T00:00:00", "2026-03-02T00:00:00", -1, ""},
         {}},
    };
    // An AF outside the filter gives an empty list, not a refusal. In the period case the end is
    // 2026-03-02, one day before AF 137's date.
    for (const auto& c : cases) EXPECT_EQ(afs(call("GetNumeroAF", c.args)), c.expected) << c.what;
}

TEST_P(AfListTest, GetNumeroAFBeforeListsTheNumbersOfTheFilter) {
    const List all1001 = {"0000000101", "0000000125", "0000000137"};
    // AF 113 belongs to this supplier too, but being settled it is not offered.
    EXPECT_EQ(numbers("", "1001", nullptr, nullptr, -1, ""), all1001);
    // The supplier by its inscription, typed with or without the picture.
    EXPECT_EQ(numbers("19.999.999/0001-52", "", nullptr, nullptr, -1, ""), all1001);
    EXPECT_EQ(numbers("19999999000152", "", nullptr, nullptr, -1, ""), all1001);
    // With index -1 the text alone narrows the list to the partly settled AFs.
    EXPECT_EQ(numbers("", "1001", nullptr, nullptr, -1, "Baixa Parcial"), (List{"0000000125"}));
    EXPECT_EQ(numbers("", "1001", "2026-02-21T00:00:00", nullptr, -1, ""), (List{"0000000125", "0000000137"}));
    // Without any filter the result is the same 12 AFs that situation "T" gives in
    // GetAutoForne_Saida.
    EXPECT_EQ(numbers("", "", nullptr, nullptr, -1, "").size(), 12u);
    // An index outside the known situations is refused, unlike -1, which means none was chosen.
    EXPECT_NE(refusal("GetNumeroAF_Before", {"0001", "", "", nullptr, nullptr, 7, ""}).find("Situação"),
              std::string::npos);
}

TEST_P(AfListTest, GetQualifFornAnswersAQualificationValidOnTheAfsDay) {
    const struct {
        const char *branch, *supplier, *date;
        bool qualified;
    } cases[] = {
        {"0001", "1001", "2026-02-03T00:00:00", true},
        {"0001", "1004", "2026-02-03T00:00:00", false},  // never qualified
        {"0001", "1009", "2026-02-03T00:00:00", false},  // expired
        {"0001", "1009", "2025-06-30T17:45:00", true},   // its last day
        {"0001", "1009", "2025-07-01T00:00:00", false},
        {"0001", "1009", "2023-12-31T00:00:00", false},  // not yet
        {"0001", "1015", "2026-02-03T00:00:00", true},
        {"0002", "1015", "2026-02-03T00:00:00", false},  // not for this branch
        {"0002", "1008", "2031-01-01T00:00:00", true},   // open-ended
    };
    for (const auto& c : cases) {
        const json p = call("GetQualifForn", {c.branch, c.supplier, c.date});
        // Having a row is the answer; its content is not looked at. Both ends of the validity are
        // whole days: 17:45 on supplier 1009's last day still counts, midnight of the next day
        // does not.
        EXPECT_EQ(!p["rows"].empty(), c.qualified) << c.supplier << " " << c.branch << " " << c.date;
    }
    // A null date is refused, so it can't pass for "not qualified", which is an empty packet.
    EXPECT_EQ(refusal("GetQualifForn", {"0001", "1001", nullptr}),
              "A data da AF deve ser informada para verificar a qualificação do fornecedor.");
}

TEST_P(AfListTest, SettingsAndGenericBrands) {
    EXPECT_EQ(call("GetParamEst", {}),
              json::parse(R"({"fields":[{"name":"IDBLOQFORIRR","type":"string","size":1}],"rows":[["S"]]})"));
    // Row order is part of the comparison, so the brand 00000 has to come first.
    EXPECT_EQ(call("GetMarca", {}), json::parse(R"({"fields":[{"name":"CDMARCA","type":"string","size":5},
        {"name":"NMMARCA","type":"string","size":20}],"rows":[["00000","SEM MARCA"],["00100","MARCA PRÓPRIA"]]})"));
}

TEST_P(AfListTest, GetItemAutFAnswersTheNineteenItemFieldsOfOneSchedule) {
    const json p = call("GetItemAutF", {"0001", "0001", "0000000107", "2026-02-19T00:00:00"});
    EXPECT_EQ(fieldNames(p),
              (std::vector<std::string>{"CDPRODUTO", "CDMARCA", "QTPROGENTAF", "VRPREUNIAF", "VRITEMTOTA", "VRITEMDESC",
                                        "NMMARCA", "CDFILDEST", "CDFILLANC", "NRAUTOFORN", "DTPROGENTAF", "VRPERDESAF",
                                        "CDARVPROD", "NMPRODUTO", "SGUNIDADE", "CDPRODESTO", "NRLOTEESTQ", "NRSUBLOTE",
                                        "CDPRODPRODAF"}));
    // These positions are the quantity and the money columns of the name list above; 10 is the
    // delivery date.
    for (const std::size_t f : {2, 3, 4, 5, 11}) EXPECT_EQ(p["fields"][f]["type"], "float");
    EXPECT_EQ(p["fields"][10]["type"], "datetime");
    ASSERT_EQ(p["rows"].size(), 5u);
    // The figures agree with each other: 90.0 x 6.75 = 607.5. A missing lot and sublot come back
    // as null, not as empty text.
    EXPECT_EQ(p["rows"][0], json::parse(R"(["0000000063","00009",90.0,6.75,607.5,0.0,"IPÊ","0001","0001",
        "0000000107","2026-02-19T00:00:00",0.0,"03.02.000063","CABO SEXTAVADO MEDIO 0063","M","0000000063",
        null,null,"REF00063"])"));
    // The same product twice, in two brands.
    EXPECT_EQ(column(p, "CDPRODUTO")[4], "0000000063");
    // Row 0 has product 63 in brand 00009 and row 4 has it in 00010, so a product code alone does
    // not identify an item.
    EXPECT_EQ(column(p, "CDMARCA")[4], "00010");

    // AF 103 has items on two dates and only those of the date asked for are listed. The two
    // branch arguments differ here, so swapping them would show.
    EXPECT_EQ(column(call("GetItemAutF", {"0001", "0003", "0000000103", "2026-03-04T00:00:00"}), "CDPRODUTO"),
              (std::vector<json>{"0000000048", "0000000074"}));
    EXPECT_TRUE(call("GetItemAutF", {"0001", "0002", "0000000107", "2026-02-19T00:00:00"})["rows"].empty());
}

}  // namespace
}  // namespace modtest
