// The figures of the delivery consistency check: delivered totals per
// product and brand, tolerance, scheduled AF quantity and the setting.
#include "TestDb.h"

#include <set>

namespace modtest {
namespace {

// Checks the figures used to compare a delivery with its AFs, first one by one and then together.
// The helpers reduce the one-row answers to a number and check their shape on the way. Where the
// fixed data has no suitable case, the tests insert deliveries, relations or AFs directly with
// SQL. The last test combines delivered totals, tolerance and scheduled quantity into the rule
// that finds a divergent product.
class ConsistencyTest : public ModulesTest {
protected:
    double totalAF(const char* branch, const char* number, const char* brand, const char* product) {
        const json p = call("GetTotalAF", {branch, number, brand, product});
        EXPECT_EQ(p["fields"], json::parse(R"([{"name":"QTPROGENTAF","type":"float"}])"));
        // One row is expected even when nothing matches, with 0 in it and not null. EXPECT is used
        // because ASSERT can't stand in a function that returns a value.
        EXPECT_EQ(p["rows"].size(), 1u);
        return p["rows"][0][0].get<double>();
    }
    // The value is a percentage, as the rule in the last test applies it.
    double tolerance(const char* branch, const char* product) {
        const json p = call("GetTolerancia", {branch, product});
        EXPECT_EQ(p["fields"], json::parse(R"([{"name":"VRTOLEQTDE","type":"float"}])"));
        EXPECT_EQ(p["rows"].size(), 1u);
        return p["rows"][0][0].get<double>();
    }
    // The strings are taken by value because soci binds to variables that must live until the
    // statement has run.
    void newDelivery(std::string branch, std::string number) {
        db() << "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES (:a, :b)", soci::use(branch), soci::use(number);
    }
    void relate(std::string branch, std::string number, std::string dest, std::string issuer, std::string af,
                std::string date, int seq) {
        // The insert names no columns, so the seven values have to follow the table's column
        // order.
        db() << "INSERT INTO RELACENTRAF VALUES (:a, :b, :c, :d, :e, :f, :g)", soci::use(branch), soci::use(number),
            soci::use(dest), soci::use(issuer), soci::use(af), soci::use(date), soci::use(seq);
    }
};
MODULES_TEST_P(ConsistencyTest);

TEST_P(ConsistencyTest, GetConsiteErrosGivesTheSetting) {
    EXPECT_EQ(call("GetConsiteErros", {}),
              json::parse(R"({"fields":[{"name":"IDERROAVISO","type":"string","size":1}],"rows":[["C"]]})"));
    // Changed directly in the table, to show that the answer is read from it and is not a
    // constant.
    db() << "UPDATE ERROAVISONF SET IDERROAVISO = 'B'";
    EXPECT_EQ(call("GetConsiteErros", {})["rows"], json::parse(R"([["B"]])"));
}

TEST_P(ConsistencyTest, GetTotItEntregaSumsEachProductAndBrand) {
    // A second item of product 63 in brand 00009 joins the first one's total.
    call("SetItEntregaMerc",
         {changeSet(itemFieldList(),
                    json::array({{{"op", "insert"},
                                  {"new", itemRow("0001", "0000000003", "0012", "0000000063", 10, "00009")}}}))});
    const Answer a = full("GetTotItEntrega", {"0001", "0000000003"});
    EXPECT_EQ(a.args[1], "0000000003");
    EXPECT_EQ(fieldNames(a.result),
              (std::vector<std::string>{"CDFILIAL", "NRENTREGA", "CDMARCA", "CDPRODUTO", "QTENTRMERC"}));
    std::vector<std::string> pairs;
    for (const json& r : a.result["rows"]) {
        EXPECT_EQ(r[0], "0001");
        EXPECT_EQ(r[1], "0000000003");
        pairs.push_back(r[2].get<std::string>() + " - " + r[3].get<std::string>());
    }
    // The order is by product and then by brand: product 63 appears under 00009 and then 00010,
    // although the brand is written first in these texts.
    EXPECT_EQ(pairs, (std::vector<std::string>{"00006 - 0000000042", "00007 - 0000000055", "00009 - 0000000063",
                                               "00010 - 0000000063", "00008 - 0000000068", "00010 - 0000000076",
                                               "00009 - 0000000081", "00011 - 0000000089", "00010 - 0000000094",
                                               "00012 - 0000000102", "00011 - 0000000107"}));
    // The 90 already delivered and the 10 inserted above make 100. The same product in brand
    // 00010, in the next row, keeps its 5.
    EXPECT_EQ(a.result["rows"][2][4], 100.0);
    EXPECT_EQ(a.result["rows"][3][4], 5.0);
    // A delivery without items gives no rows, unlike the AF total, which gives one row with 0.
    EXPECT_TRUE(call("GetTotItEntrega", {"0001", "0000000077"})["rows"].empty());
}

TEST_P(ConsistencyTest, ToleranceOfTheProductElseOfTheBranch) {
    const struct {
        const char *branch, *product;
        double expected;
    } cases[] = {
        {"0001", "0000000001", 10},  // the product's own
        {"0001", "0000000021", 5},   // the branch's general one
        {"0002", "0000000005", 0},   // an explicit 0 beats the general 10
        {"0002", "0000000006", 10},  {"0003", "0000000008", 15},
        {"0004", "0000000001", 2.5}, {"0009", "0000000001", 0},  // neither
    };
    // The product's own value comes first, then the branch's, then 0. A stored 0 counts as a value
    // and so does not fall back to the branch's 10.
    for (const auto& c : cases) EXPECT_EQ(tolerance(c.branch, c.product), c.expected) << c.branch << "/" << c.product;
}

TEST_P(ConsistencyTest, TotalAFSumsTheRelatedSchedulesOfTheProductAndBrand) {
    // Here and in the next line the product is the same and only the brand differs, so a sum by
    // product alone would give 95 for both.
    EXPECT_EQ(totalAF("0001", "0000000003", "00009", "0000000063"), 90);
    EXPECT_EQ(totalAF("0001", "0000000003", "00010", "0000000063"), 5);  // the same product in another brand
    EXPECT_EQ(totalAF("0001", "0000000003", "00006", "0000000042"), 60);
    EXPECT_EQ(totalAF("0001", "0000000003", "00007", "0000000042"), 0);  // brand not ordered
    EXPECT_EQ(totalAF("0001", "0000000003", "00006", "0000000299"), 0);  // product not ordered
    EXPECT_EQ(totalAF("0003", "0000000004", "00003", "0000000042"), 0);  // delivery without AFs

    // AF 103 schedules products 48 and 74 a fortnight after the others: a
    // delivery related to its first date only does not count them.
    newDelivery("0003", "0000000006");
    // Relates the first date only: product 35 counts with 50, while product 48 stays at 0 until
    // the second date is related.
    relate("0003", "0000000006", "0003", "0001", "0000000103", "2026-02-18T00:00:00", 1);
    EXPECT_EQ(totalAF("0003", "0000000006", "00005", "0000000035"), 50);
    EXPECT_EQ(totalAF("0003", "0000000006", "00006", "0000000048"), 0);
    relate("0003", "0000000006", "0003", "0001", "0000000103", "2026-03-04T00:00:00", 2);
    EXPECT_EQ(totalAF("0003", "0000000006", "00006", "0000000048"), 60.5);

    // Two related AFs ordering the same product and brand add up.
    db() << "INSERT INTO AUTOFORNE (CDFILLANC, NRAUTOFORN, CDFILDEST, CDFORNECED, DTAUTOFORN) "
            "VALUES ('0002', 'T1', '0002', '1002', '2026-02-01T00:00:00')";
    // The schedule's branch, number and date have to equal those in the relation that follows, or
    // the 15 would not be counted.
    db() << "INSERT INTO ITEMAUTF (CDFILLANC, NRAUTOFORN, NRSEQITAF, CDPRODUTO, CDMARCA, DTPROGENTAF, "
            "QTPROGENTAF) "
            "VALUES ('0002', 'T1', 1, '0000000028', '00004', '2026-02-16T00:00:00', 15)";
    relate("0002", "0000000005", "0002", "0002", "T1", "2026-02-16T00:00:00", 4);
    // 40 comes from the AF already related to this delivery and 15 from T1.
    EXPECT_EQ(totalAF("0002", "0000000005", "00004", "0000000028"), 40 + 15);
}

TEST_P(ConsistencyTest, TheFiguresFindTheDivergentProductOfADelivery) {
    // Delivery 0000000002 brought half again the AF's 40 of product 28.
    std::set<std::string> divergent;
    const json totals = call("GetTotItEntrega", {"0002", "0000000002"});
    ASSERT_FALSE(totals["rows"].empty());
    for (const json& r : totals["rows"]) {
        // The columns of r are branch, delivery, brand, product and delivered quantity. The
        // temporary strings live until the call returns, so their c_str() pointers stay valid for
        // it.
        const double p = tolerance(r[0].get<std::string>().c_str(), r[3].get<std::string>().c_str());
        const double q = totalAF(r[0].get<std::string>().c_str(), r[1].get<std::string>().c_str(),
                                 r[2].get<std::string>().c_str(), r[3].get<std::string>().c_str());
        // Divergent means strictly above the AF quantity plus the tolerance. With 40 ordered, a
        // tolerance of 10 would allow 40 + 10 x 40 / 100 = 44: exactly 44 would pass, and the 60
        // delivered do not.
        if (r[4].get<double>() > q + p * q / 100)
            divergent.insert(r[2].get<std::string>() + " - " + r[3].get<std::string>());
    }
    EXPECT_EQ(divergent, (std::set<std::string>{"00004 - 0000000028"}));
}

}  // namespace
}  // namespace modtest
