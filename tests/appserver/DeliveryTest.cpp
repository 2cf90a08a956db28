// Delivery headers, numbers and AF relations, on the demo data: deliveries
// 0000000001 and 0000000003 of branch 0001, 0000000002 and 0000000005 of
// 0002, 0000000004 of 0003; the sequence's last number is 5.
#include "TestDb.h"

namespace modtest {
namespace {

// Runs the delivery calls against the demo data and compares their answers in detail: field lists
// with types and sizes, rows in order, and the full refusal texts. Writes made through
// SetEntregMerc and SetInsRelacEntrega are read back through GetEntregMerc and GetRelacEntrega, so
// a broken reader also shows up in the writers' tests. Expected numbers rest on the sequence
// standing at 5 when a test begins and moving on with each draw, which makes the order of calls
// inside a test part of what it checks.
class DeliveryTest : public ModulesTest {};
MODULES_TEST_P(DeliveryTest);

// Serves both as the field list expected from GetEntregMerc and as the one sent with header change
// sets, so header rows in this file give the branch first and the number second.
json headerFields() {
    return json::parse(R"([{"name":"CDFILIAL","type":"string","size":4},
                           {"name":"NRENTREGA","type":"string","size":10}])");
}

// Rows are matched to these fields by position, with the supplier text first and CDFILLANC last.
// GetRelacEntrega answers in another order and without the supplier, so a row sent here cannot be
// compared directly with a row read back.
json relationPacket(const json& rows) {
    return {{"fields", json::parse(R"([{"name":"FORNECEDOR","type":"string","size":64},
                                        {"name":"NRAUTOFORN","type":"string","size":10},
                                        {"name":"DTPROGENTAF","type":"datetime"},
                                        {"name":"CDFILDEST","type":"string","size":4},
                                        {"name":"CDFILLANC","type":"string","size":4}])")},
            {"rows", rows}};
}

// The flag selects between two questions. With "T" the number is ignored: 0000000099 belongs to no
// delivery, yet both numbers of branch 0001 come back. With a blank flag only the given number is
// looked up, and only inside the branch, so an empty number finds nothing.
TEST_P(DeliveryTest, GetNumeroListsTheBranchsNumbersOrChecksOne) {
    const struct {
        const char *branch, *number, *flag;
        std::vector<std::string> expected;
    } cases[] = {
        {"0001", "", "T", {"0000000001", "0000000003"}},
        {"0001", "0000000099", "T", {"0000000001", "0000000003"}},
        {"0001", "0000000003", " ", {"0000000003"}},
        {"0001", "0000000002", " ", {}},  // a number of another branch
        {"0001", "", " ", {}},
        {"0009", "", "T", {}},
    };
    for (const auto& c : cases) {
        const json p = call("GetNumero", {c.branch, c.number, c.flag});
        // Checked for the cases without rows too: an empty answer must still describe its column.
        EXPECT_EQ(p["fields"], json::parse(R"([{"name":"NRENTREGA","type":"string","size":10}])"));
        std::vector<std::string> got;
        // The lists are compared by position, so the numbers must also arrive in ascending order.
        for (const json& v : column(p, "NRENTREGA")) got.push_back(v.get<std::string>());
        EXPECT_EQ(got, c.expected) << c.branch << "/" << c.number << "/" << c.flag;
    }
}

TEST_P(DeliveryTest, GetEntregMercAnswersTheHeaderOrNoRow) {
    EXPECT_EQ(call("GetEntregMerc", {"0001", "0000000001"}),
              json({{"fields", headerFields()}, {"rows", json::parse(R"([["0001","0000000001"]])")}}));
    // A number of another branch (0000000002 belongs to 0002) is answered just like a number
    // nobody has: the fields and no row, without a refusal.
    for (const char* number : {"", "0000000002", "0000000077"}) {
        const json p = call("GetEntregMerc", {"0001", number});
        EXPECT_EQ(p["fields"], headerFields());
        EXPECT_TRUE(p["rows"].empty()) << number;
    }
}

// Item rows are plain arrays, so the position of a field is part of the contract. The item change
// tests rely on it when they write to index 7 for QTENTRMERC or index 13 for IDSTATUSENTR; moving
// a field here means revising those indexes.
TEST_P(DeliveryTest, GetItEntregaMercGivesTheItemFieldsInOrderWithNamesJoined) {
    const json p = call("GetItEntregaMerc", {"0001", "0000000001"});
    EXPECT_EQ(fieldNames(p), (std::vector<std::string>{"CDFILIAL", "NRENTREGA", "NRSEQITENTR", "CDARVPROD", "CDPRODUTO",
                                                       "NMPRODUTO", "SGUNIDADE", "QTENTRMERC", "CDMARCA", "NRLOTEESTQ",
                                                       "CDALMOXARIFE", "CDLOCALESTOQ", "NRSUBLOTE", "IDSTATUSENTR",
                                                       "NMMARCA", "DTLANCMOVI", "CDFILIMOVI"}));
    // Only string fields carry a size. A "size" key on the float or datetime field would make
    // these comparisons fail.
    EXPECT_EQ(p["fields"][7], json({{"name", "QTENTRMERC"}, {"type", "float"}}));
    EXPECT_EQ(p["fields"][15], json({{"name", "DTLANCMOVI"}, {"type", "datetime"}}));
    EXPECT_EQ(p["fields"][5], json({{"name", "NMPRODUTO"}, {"type", "string"}, {"size", 50}}));
    // An ASSERT, because the cells below are read by row index and must exist.
    ASSERT_EQ(p["rows"].size(), 3u);
    EXPECT_EQ(column(p, "NRSEQITENTR"), (std::vector<json>{"0001", "0002", "0003"}));
    EXPECT_EQ(cell(p, 0, "CDPRODUTO"), "0000000021");
    EXPECT_EQ(cell(p, 0, "CDARVPROD"), "03.01.000021");
    EXPECT_EQ(cell(p, 0, "NMPRODUTO"), "CABO NITRILICA PEQUENO 0021");
    EXPECT_EQ(cell(p, 0, "SGUNIDADE"), "M");
    EXPECT_EQ(cell(p, 0, "QTENTRMERC"), 30.0);
    EXPECT_EQ(cell(p, 0, "NMMARCA"), "CASTELO");
    EXPECT_EQ(cell(p, 2, "IDSTATUSENTR"), "C");
    // A date that is not set comes back as a JSON null, not as an empty text.
    EXPECT_EQ(cell(p, 0, "DTLANCMOVI"), nullptr);

    // An empty delivery number is answered rather than refused, with no rows and the same 17
    // fields as the full answer.
    const json empty = call("GetItEntregaMerc", {"0001", ""});
    EXPECT_EQ(empty["fields"], p["fields"]);
    EXPECT_TRUE(empty["rows"].empty());
}

TEST_P(DeliveryTest, GetRelacEntregaKeepsTheOrderTheAfsWereGiven) {
    const json p = call("GetRelacEntrega", {"0002", "0000000005"});
    // The AF's date is called DTPROGENTRE in this answer but DTPROGENTAF in GetConsAutF and in the
    // packet SetInsRelacEntrega receives.
    EXPECT_EQ(fieldNames(p), (std::vector<std::string>{"CDFILIAL", "NRENTREGA", "CDFILDEST", "CDFILLANC", "NRAUTOFORN",
                                                       "DTPROGENTRE"}));
    // These three numbers also happen to ascend. SetInsRelacEntregaWritesOneRelationPerAfRow tells
    // given order from number order, since 0000000107 stays ahead of 0000000104 there.
    EXPECT_EQ(column(p, "NRAUTOFORN"), (std::vector<json>{"0000000102", "0000000105", "0000000108"}));
    EXPECT_EQ(column(p, "CDFILLANC"), (std::vector<json>{"0001", "0001", "0002"}));
    EXPECT_EQ(cell(p, 0, "DTPROGENTRE"), "2026-02-16T00:00:00");
    EXPECT_TRUE(call("GetRelacEntrega", {"0003", "0000000004"})["rows"].empty());
}

// The first argument is the destination branch, as the later call with "0002" shows. FORNECEDOR
// joins the supplier's number and name with " - ", while NMRAZSOCFORN holds the name alone.
TEST_P(DeliveryTest, GetConsAutFShowsTheAfWithItsSupplier) {
    const json p = call("GetConsAutF", {"0001", "0001", "0000000101", "2026-02-14T00:00:00"});
    EXPECT_EQ(fieldNames(p), (std::vector<std::string>{"NRAUTOFORN", "DTPROGENTAF", "FORNECEDOR", "NMRAZSOCFORN",
                                                       "CDFILDEST", "CDFILLANC"}));
    ASSERT_EQ(p["rows"].size(), 1u);
    EXPECT_EQ(p["rows"][0], json::parse(R"(["0000000101", "2026-02-14T00:00:00",
        "19.999.999/0001-52 - Distribuidora Aurora Ltda", "Distribuidora Aurora Ltda", "0001", "0001"])"));
    // The destination belongs to the identity of an AF.
    EXPECT_TRUE(call("GetConsAutF", {"0002", "0001", "0000000101", "2026-02-14T00:00:00"})["rows"].empty());
    EXPECT_TRUE(call("GetConsAutF", {"0001", "0001", "0000009999", "2026-02-14T00:00:00"})["rows"].empty());
}

// The branch argument does not select a counter: 0001 and 0002 get consecutive numbers, and an
// empty branch gets one as well. Each successful call moves SEQENTREGA on, so adding or reordering
// calls here changes the numbers expected further down.
TEST_P(DeliveryTest, GetPrxEntregaDrawsOneCompanyWideSequence) {
    EXPECT_EQ(call("GetPrxEntrega", {"0001"}), "0000000006");
    EXPECT_EQ(call("GetPrxEntrega", {"0002"}), "0000000007");
    // A number some delivery already has is skipped.
    db() << "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES ('0003', '0000000008')";
    // After 7 the next draw would be 8, which branch 0003 has just taken, so the answer is 9. The
    // caller's own branch plays no part in that check.
    EXPECT_EQ(call("GetPrxEntrega", {""}), "0000000009");
    // A refused call hands out nothing: its draw is rolled back.
    db() << "UPDATE SEQENTREGA SET NRULTENTREGA = 9999999999";
    // 9999999999 fills the ten characters of NRENTREGA, so the next number would not fit and the
    // call must be refused instead of wrapping or being cut.
    EXPECT_NE(refusal("GetPrxEntrega", {"0001"}).find("limite"), std::string::npos);
    // The value is above what 32 bits can hold, hence long long here and the LL suffix below.
    long long last = 0;
    db() << "SELECT NRULTENTREGA FROM SEQENTREGA", soci::into(last);
    EXPECT_EQ(last, 9999999999LL);
}

// The number is an argument that the call may rewrite, so the test uses full(), which gives the
// arguments after the call next to the result. An existing header keeps its number and brings one
// row. A number that no delivery has is kept, without a row. An empty number, or one held by
// another branch, is replaced by a fresh draw.
TEST_P(DeliveryTest, GetEntregMercBeforeDecidesTheNumberOfANewHeader) {
    const struct {
        const char *what, *branch, *number;
        std::size_t rows;
        const char* numberAfter;
    } cases[] = {
        {"existing delivery", "0001", "0000000003", 1, "0000000003"},
        {"free number kept", "0001", "0000000050", 0, "0000000050"},
        {"number of another branch replaced", "0001", "0000000002", 0, "0000000006"},
        {"no number drawn", "0004", "", 0, "0000000007"},
    };
    // The cases share one database. Keeping 0000000050 does not move the sequence, so the third
    // case still draws 6 and the fourth draws 7; a new case that draws would shift the ones after
    // it.
    for (const auto& c : cases) {
        const Answer a = full("GetEntregMerc_Before", {c.branch, c.number});
        EXPECT_EQ(a.result["fields"], headerFields()) << c.what;
        EXPECT_EQ(a.result["rows"].size(), c.rows) << c.what;
        EXPECT_EQ(a.args[0], c.branch) << c.what;
        EXPECT_EQ(a.args[1], c.numberAfter) << c.what;
    }
}

TEST_P(DeliveryTest, SetEntregMercInsertsAndDeletesHeaders) {
    // The number 0000000006 is not drawn first: the insert is accepted because no delivery has it
    // yet. This change carries an id and the later delete does not, and both are applied.
    call("SetEntregMerc",
         {changeSet(headerFields(), json::array({{{"id", "a"}, {"op", "insert"}, {"new", {"0004", "0000000006"}}}}))});
    EXPECT_EQ(call("GetEntregMerc", {"0004", "0000000006"})["rows"].size(), 1u);

    // Deleting a header without items takes its AF relation with it.
    call("SetInsRelacEntrega",
         {"0004", "0000000006",
          relationPacket(json::array({{"x", "0000000101", "2026-02-14T00:00:00", "0001", "0001"}}))});
    call("SetEntregMerc",
         {changeSet(headerFields(), json::array({{{"op", "delete"}, {"old", {"0004", "0000000006"}}}}))});
    EXPECT_TRUE(call("GetEntregMerc", {"0004", "0000000006"})["rows"].empty());
    // Asking by the deleted header's key would bring up a relation left behind without its header.
    EXPECT_TRUE(call("GetRelacEntrega", {"0004", "0000000006"})["rows"].empty());
}

// The texts are compared whole, which pins down which check answers. Number 0000000001 sent for
// its own branch 0001 "já existe", while the same number sent for 0004 "já é usado por outra
// filial".
TEST_P(DeliveryTest, SetEntregMercRefusesWhatWouldLoseOrMergeDeliveries) {
    const struct {
        const char* what;
        json change;
        const char* message;
    } cases[] = {
        {"insert of an existing header",
         {{"op", "insert"}, {"new", {"0001", "0000000001"}}},
         "A entrega 0000000001 da filial 0001 já existe (incluída por outro usuário). Verifique a entrega."},
        {"insert of another branch's number",
         {{"op", "insert"}, {"new", {"0004", "0000000001"}}},
         "O número de entrega 0000000001 já é usado por outra filial. Verifique a entrega."},
        {"insert into an unknown branch",
         {{"op", "insert"}, {"new", {"0099", "0000000006"}}},
         "Filial 0099 não cadastrada; nada foi gravado."},
        {"insert without number",
         {{"op", "insert"}, {"new", {"0001", ""}}},
         "A filial e o número da entrega devem ser informados; nada foi gravado."},
        {"delete of a header with items",
         {{"op", "delete"}, {"old", {"0001", "0000000003"}}},
         "A entrega 0000000003 da filial 0001 ainda tem itens e não pode ser excluída. Verifique a entrega."},
        {"delete of a header gone",
         {{"op", "delete"}, {"old", {"0001", "0000000077"}}},
         "A entrega 0000000077 da filial 0001 já foi excluída por outro usuário. Verifique a entrega."},
        {"renumbering",
         {{"op", "modify"}, {"old", {"0001", "0000000001"}}, {"new", {"0001", "0000000009"}}},
         "A filial e o número de uma entrega não podem ser alterados (entrega 0000000001 da filial 0001); "
         "nada foi gravado."},
    };
    // One dump serves all cases, because each must leave the database as it found it. A case that
    // leaks a change makes the following ones fail too, so look at the first failure.
    const std::string before = dumpAll();
    for (const auto& c : cases) {
        // A valid insert ahead of the faulty change is undone with it.
        const json changes = json::array({{{"op", "insert"}, {"new", {"0004", "0000000006"}}}, c.change});
        EXPECT_EQ(refusal("SetEntregMerc", {changeSet(headerFields(), changes)}), c.message) << c.what;
        EXPECT_UNCHANGED(before);
    }
}

TEST_P(DeliveryTest, SetInsRelacEntregaWritesOneRelationPerAfRow) {
    // The header has to exist first; a relation for a delivery without one is refused, as the next
    // test shows.
    call("SetEntregMerc",
         {changeSet(headerFields(), json::array({{{"op", "insert"}, {"new", {"0001", "0000000006"}}}}))});
    // Three rows, two relations. The last row differs from the first only in its supplier text,
    // which is not part of an AF's identity and may even be null. The date sent with ".000" comes
    // back without the fraction.
    const json rows = json::array({
        {"19.999.999/0001-52 - Distribuidora Aurora Ltda", "0000000107", "2026-02-19T00:00:00", "0001", "0001"},
        {nullptr, "0000000104", "2026-02-20T00:00:00.000", "0001", "0001"},
        {"again", "0000000107", "2026-02-19T00:00:00", "0001", "0001"},
    });
    call("SetInsRelacEntrega", {"0001", "0000000006", relationPacket(rows)});
    const json p = call("GetRelacEntrega", {"0001", "0000000006"});
    EXPECT_EQ(p["rows"], json::parse(R"([
        ["0001","0000000006","0001","0001","0000000107","2026-02-19T00:00:00"],
        ["0001","0000000006","0001","0001","0000000104","2026-02-20T00:00:00"]])"));
    // Sent again (a second clerk, a retry): nothing doubles.
    call("SetInsRelacEntrega", {"0001", "0000000006", relationPacket(rows)});
    EXPECT_EQ(call("GetRelacEntrega", {"0001", "0000000006"})["rows"].size(), 2u);
    // An empty AF list writes nothing and is no error.
    call("SetInsRelacEntrega", {"0001", "0000000006", relationPacket(json::array())});
    // Two relations are still there: an empty list does not clear what the delivery already has.
    EXPECT_EQ(call("GetRelacEntrega", {"0001", "0000000006"})["rows"].size(), 2u);
}

TEST_P(DeliveryTest, SetInsRelacEntregaRefusesRelationsThatPointNowhere) {
    call("SetEntregMerc",
         {changeSet(headerFields(), json::array({{{"op", "insert"}, {"new", {"0001", "0000000006"}}}}))});
    // An AF that exists, with the right branches and date. Sent ahead of each faulty row, it would
    // be stored if rows were written independently of each other.
    const json good = {"x", "0000000107", "2026-02-19T00:00:00", "0001", "0001"};
    // AF 0000000102 does exist: delivery 0000000005 of branch 0002 lists it. With 0001 as its
    // destination it counts as not registered, because the destination is part of the lookup.
    const struct {
        const char *what, *branch, *number;
        json row;
        const char* message;
    } cases[] = {
        {"no such AF",
         "0001",
         "0000000006",
         {"x", "0000009999", "2026-02-19T00:00:00", "0001", "0001"},
         "A AF 0000009999 da filial 0001 para a filial 0001 não está cadastrada; nada foi gravado."},
        {"AF of another destination",
         "0001",
         "0000000006",
         {"x", "0000000102", "2026-02-16T00:00:00", "0001", "0001"},
         "A AF 0000000102 da filial 0001 para a filial 0001 não está cadastrada; nada foi gravado."},
        {"no date",
         "0001",
         "0000000006",
         {"x", "0000000107", nullptr, "0001", "0001"},
         "A AF 0000000107 da filial 0001 veio sem número, filiais ou data de entrega; nada foi gravado."},
        {"no header", "0001", "0000000077", good,
         "A entrega 0000000077 da filial 0001 não está cadastrada. Verifique a entrega."},
    };
    // Taken after the header insert, so the new header belongs to the state that must survive each
    // refusal.
    const std::string before = dumpAll();
    for (const auto& c : cases) {
        EXPECT_EQ(refusal("SetInsRelacEntrega", {c.branch, c.number, relationPacket(json::array({good, c.row}))}),
                  c.message)
            << c.what;
        EXPECT_UNCHANGED(before);
    }
}

}  // namespace
}  // namespace modtest
