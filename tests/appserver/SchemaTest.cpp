// The schema as migrate() creates it: versioned and idempotent, documented,
// enforcing its keys and widths itself, and serving the package's own SQL.
#include "TestDb.h"
#include "core/PgConnect.h"
#include "modules/Inscricao.h"
#include "modules/SchemaText.h"
#include "tests/support/PgDatabase.h"

#include <soci/postgresql/soci-postgresql.h>

#include <fstream>
#include <sstream>

namespace modtest {
namespace {

// Adds nothing to the fixture; a type of its own gives these tests their own suite name, which the
// macro below runs once for each database.
class SchemaTest : public ModulesTest {};
MODULES_TEST_P(SchemaTest);

TEST_P(SchemaTest, MigrateAgainChangesNothing) {
    // The dump does not include SCHEMA_VERSION, so the version rows are checked separately at the
    // end.
    const std::string before = dumpAll();
    appserver::migrate(db());
    appserver::migrate(db());
    EXPECT_UNCHANGED(before);
    int versions = 0, latest = 0;
    db() << "SELECT COUNT(*), MAX(VERSION) FROM SCHEMA_VERSION", soci::into(versions), soci::into(latest);
    // With the count and the highest number both equal to the current version, a migration that
    // ran twice and recorded itself again would show up here.
    EXPECT_EQ(versions, appserver::schemaVersion());
    EXPECT_EQ(latest, appserver::schemaVersion());
}

TEST_P(SchemaTest, RefusesADatabaseOfANewerVersion) {
    // Stands for a database already migrated by a later program, with a version far above the
    // known ones.
    db() << "INSERT INTO SCHEMA_VERSION (VERSION, DSVERSAO) VALUES (999, 'future')";
    EXPECT_THROW(appserver::migrate(db()), std::runtime_error);
}

TEST_P(SchemaTest, TablesRefuseRowsThatWouldBeLostOrDuplicated) {
    // Each statement breaks one rule and relies on rows of the demo data, such as item 0001 of
    // delivery 0000000001 in branch 0001. When a demo key changes, check that the case still fails
    // for the reason it names, since any SQL error would satisfy the test.
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"item key twice",
         "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
         "VALUES ('0001', '0000000001', '0001', '0000000001', 1, '00001')"},
        {"item without header",
         "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
         "VALUES ('0001', '0000009999', '0001', '0000000001', 1, '00001')"},
        {"quantity zero",
         "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
         "VALUES ('0001', '0000000001', '0099', '0000000001', 0, '00001')"},
        {"item status outside A, E, C",
         "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA, "
         "IDSTATUSENTR) "
         "VALUES ('0001', '0000000001', '0099', '0000000001', 1, '00001', 'X')"},
        {"delivery number in a second branch",
         "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES ('0004', '0000000001')"},
        {"branch code over its width", "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('00001', 'X')"},
        {"relation to an AF that does not exist",
         "INSERT INTO RELACENTRAF VALUES ('0001', '0000000001', '0001', '0001', 'NOAF', "
         "'2026-03-02T00:00:00', 9)"},
        {"a second sequence row", "INSERT INTO SEQENTREGA (IDSEQUENCIA, NRULTENTREGA) VALUES (2, 0)"},
        {"a date that is not a date", "INSERT INTO QUALIFFORN VALUES ('1001', '0004', 'not a date', NULL)"},
        {"a barcode of a second product",
         "INSERT INTO CODBARPROD (CDBARRA, CDPRODUTO, IDTIPOBARRA) "
         "SELECT CDBARRA, '0000000002', IDTIPOBARRA FROM CODBARPROD WHERE CDPRODUTO = '0000000001'"},
        {"a barcode of no product",
         "INSERT INTO CODBARPROD (CDBARRA, CDPRODUTO, IDTIPOBARRA) VALUES ('96385074', '9999999999', 'EAN8')"},
        {"a barcode of the wrong length for its kind",
         "INSERT INTO CODBARPROD (CDBARRA, CDPRODUTO, IDTIPOBARRA) VALUES ('96385074', '0000000001', 'EAN13')"},
        {"a barcode of an unknown kind",
         "INSERT INTO CODBARPROD (CDBARRA, CDPRODUTO, IDTIPOBARRA) VALUES ('96385074', '0000000001', 'ISBN')"},
        {"a barcode with a letter",
         "INSERT INTO CODBARPROD (CDBARRA, CDPRODUTO, IDTIPOBARRA) VALUES ('9638507A', '0000000001', 'EAN8')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, so a change is blamed on the statement that made it.
        const std::string before = dumpAll();
        // The commit is inside the block, so a refusal at that point counts as well. When the
        // statement throws, the transaction is destroyed uncommitted and rolls back; PostgreSQL
        // would otherwise refuse every later statement of the aborted transaction, beginning with
        // the dump below.
        EXPECT_THROW(
            {
                soci::transaction tr(db());
                db() << c.sql;
                tr.commit();
            },
            soci::soci_error);
        EXPECT_UNCHANGED(before);
    }
}

TEST_P(SchemaTest, ThePackagesOwnQueriesRunAsWritten) {
    // Two placeholders bound by position: the branch code, then a flag that turns the filter off
    // when it is 'T'.
    const std::string filial =
        "SELECT FILIAL.CDFILIAL, FILIAL.NMFILIAL FROM FILIAL WHERE "
        "((FILIAL.CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T')) ORDER BY 1";
    // Named variables and not literals, because soci::use keeps a reference to its argument, which
    // has to live until the statement has run.
    const std::string b2 = "0002", all = "T", one = " ", none = "", box = "04.01.000010", brand9 = "00009",
                      f1006 = "1006";
    std::vector<std::string> branches;
    {
        // With the flag 'T' the code 0002 is ignored and all four branches come back in order.
        soci::rowset<soci::row> rs = (db().prepare << filial, soci::use(b2), soci::use(all));
        for (const auto& r : rs) branches.push_back(r.get<std::string>(0));
    }
    EXPECT_EQ(branches, (std::vector<std::string>{"0001", "0002", "0003", "0004"}));

    std::string code, name;
    // The same text with a blank flag: now only branch 0002 matches, so a single row fills the two
    // variables.
    db() << filial, soci::use(b2), soci::use(one), soci::into(code), soci::into(name);
    EXPECT_EQ(name, "Filial Campinas");

    std::string first;
    db() << "SELECT SUBSTR(P.DSPARGERFIS,1,1) DSPARGERFIS, F.CDFILIAL FROM PARAMGERAL P, FILIAL F "
            "WHERE P.CDFILIAL = :P_CDFILIAL AND P.CDFILIAL = F.CDFILIAL",
        soci::use(b2), soci::into(first), soci::into(code);
    EXPECT_EQ(first, "S");

    std::string product, unit, stock;
    double factor = 0;
    // The into() targets follow the order of the select list, so product and stock receive
    // CDPRODUTO and CDPRODESTO, two different codes of the same row.
    db() << "SELECT CDPRODUTO, NMPRODUTO, SGUNIDADE, CDPRODESTO, VRFATOCONV FROM PRODUTO "
            "WHERE (CDARVPROD = :P_CDARVPROD)",
        soci::use(box), soci::into(product), soci::into(name), soci::into(unit), soci::into(stock), soci::into(factor);
    EXPECT_EQ(product, "0000000010");
    EXPECT_EQ(unit, "CX");
    EXPECT_EQ(stock, "0000000009");
    EXPECT_EQ(factor, 12.0);

    db() << "SELECT CDMARCA, NMMARCA FROM MARCA WHERE ((CDMARCA = :P_CDMARCA) OR (:P_TCDMARCA = 'T')) "
            "ORDER BY CDMARCA",
        soci::use(brand9), soci::use(none), soci::into(code), soci::into(name);
    // A name with an accent, so the text encoding is checked on the way through both databases.
    EXPECT_EQ(name, "IPÊ");

    std::string situation;
    db() << "SELECT IDSITUCADA FROM FORNECEDOR WHERE (CDFORNECED = :P_CDFORNECED)", soci::use(f1006),
        soci::into(situation);
    EXPECT_EQ(situation, "I");

    double tolerance = -1;
    db() << "SELECT VRPETOLEQTAF FROM PARAMGERAL WHERE CDFILIAL = '0004'", soci::into(tolerance);
    EXPECT_EQ(tolerance, 2.5);
}

// A database of the version before the barcodes gains their (empty) table at
// the next migration, its data untouched.
TEST_P(SchemaTest, AnOlderDatabaseGainsTheBarcodeTable) {
    // Works backwards from the current schema: what the versions after 2 added is removed by hand.
    // A new version that adds tables or columns has to be undone here as well.
    db() << "DROP TABLE CODBARPROD";
    db() << "ALTER TABLE ALTERAPLICADA DROP COLUMN HSCONTEUDO";  // as version 2 left it
    // Without this the highest recorded version would still be the current one, and migrate()
    // would have nothing to do.
    db() << "DELETE FROM SCHEMA_VERSION WHERE VERSION > 2";
    const long long products = count("PRODUTO"), items = count("ITEMENTREGA");
    appserver::migrate(db());
    int version = 0;
    db() << "SELECT MAX(VERSION) FROM SCHEMA_VERSION", soci::into(version);
    EXPECT_EQ(version, appserver::schemaVersion());
    // The table is created again but not refilled, although the demo data had barcodes in it.
    EXPECT_EQ(count("CODBARPROD"), 0);
    EXPECT_EQ(count("PRODUTO"), products);
    EXPECT_EQ(count("ITEMENTREGA"), items);
}

TEST_P(SchemaTest, DemoSuppliersHaveValidTaxNumbersAndMixedStanding) {
    soci::rowset<soci::row> rs =
        (db().prepare << "SELECT CDFORNECED, NRINSJURFORN, IDTPIJURFORN, IDSITUCADA FROM FORNECEDOR");
    int companies = 0, persons = 0, inactive = 0;
    for (const auto& r : rs) {
        const std::string number = r.get<std::string>(1), type = r.get<std::string>(2);
        // 'J' is checked as a company number; whatever else turns up must be 'F' and is checked as
        // a person's number, so an unknown type fails and does not slip by.
        if (type == "J") {
            ++companies;
            EXPECT_TRUE(appserver::validCompanyNumber(number)) << number;
        } else {
            ++persons;
            EXPECT_EQ(type, "F");
            EXPECT_TRUE(appserver::validPersonNumber(number)) << number;
        }
        if (r.get<std::string>(3) == "I") ++inactive;
    }
    // The loop above also passes when it meets no rows of a kind, so these counts make sure that
    // each kind was really there.
    EXPECT_GT(companies, 0);
    EXPECT_GT(persons, 0);
    EXPECT_GT(inactive, 0);
    // Counts suppliers without a single row in QUALIFFORN, whatever its dates say.
    long long unqualified = 0;
    db() << "SELECT COUNT(*) FROM FORNECEDOR F WHERE NOT EXISTS "
            "(SELECT 1 FROM QUALIFFORN Q WHERE Q.CDFORNECED = F.CDFORNECED)",
        soci::into(unqualified);
    EXPECT_GT(unqualified, 0);
}

TEST_P(SchemaTest, DemoIsDeterministicAndLoadsOnce) {
    const std::string first = dumpAll();
    // SetUp has already loaded the demo data, so this is the second load and has to leave
    // everything alone.
    appserver::loadDemo(db());
    EXPECT_UNCHANGED(first);
    TestDb other(GetParam());
    appserver::loadDemo(other.db());
    // The qualified name is needed: inside the fixture its own dumpAll(), which takes no argument,
    // hides the free function.
    EXPECT_TRUE(modtest::dumpAll(other.db()) == first) << "a second demo load differs";
    EXPECT_GE(count("PRODUTO"), 200);
    EXPECT_GE(count("FORNECEDOR"), 20);
}

class EmptySchemaTest : public ModulesTest {
    // SetUp asks this after migrating, so these tests start with only the rows that migrate()
    // itself puts in.
    bool withDemo() const override { return false; }
};
MODULES_TEST_P(EmptySchemaTest);

TEST_P(EmptySchemaTest, LargeDataSetFillsAnEmptyDatabaseOnly) {
    // The numbers are products, orders and items per order, so ITEMAUTF ends up with 40 * 3 = 120
    // rows.
    appserver::loadLarge(db(), {500, 40, 3});
    EXPECT_EQ(count("PRODUTO"), 500);
    EXPECT_EQ(count("AUTOFORNE"), 40);
    EXPECT_EQ(count("ITEMAUTF"), 120);
    // Products are already there, so even a tiny load is refused, and the count below shows that
    // none of it was added.
    EXPECT_THROW(appserver::loadLarge(db(), {10, 1, 1}), std::runtime_error);
    EXPECT_EQ(count("PRODUTO"), 500);
}

TEST_P(EmptySchemaTest, FreshSchemaHasItsSettingRows) {
    // No branch exists yet, and still the calls below answer, from rows the migration wrote.
    EXPECT_EQ(count("FILIAL"), 0);
    EXPECT_EQ(call("GetParamEst", {})["rows"], json::parse(R"([["N"]])"));
    EXPECT_EQ(call("GetConsiteErros", {})["rows"], json::parse(R"([["C"]])"));
    // The first number on a fresh sequence, padded with zeros to ten digits.
    EXPECT_EQ(call("GetPrxEntrega", {"0001"}), "0000000001");
}

TEST(SchemaDoc, DocumentsTheScriptOfBothDialects) {
    std::ifstream in(GR_SCHEMA_DOC);
    // Fatal, as an unreadable file would otherwise be reported as two missing scripts.
    ASSERT_TRUE(in) << GR_SCHEMA_DOC;
    std::stringstream text;
    text << in.rdbuf();
    // The search is for the whole script, character for character, so any edit of the schema text,
    // even of its spacing, has to be copied into the document.
    EXPECT_NE(text.str().find(appserver::schemaScript(appserver::Dialect::SQLite)), std::string::npos)
        << "docs/schema.sql lacks the SQLite script";
    EXPECT_NE(text.str().find(appserver::schemaScript(appserver::Dialect::PostgreSQL)), std::string::npos)
        << "docs/schema.sql lacks the PostgreSQL script";
}

// On PostgreSQL a kept statement runs one plan for every delivery. A sample
// holding a few large deliveries must not make that plan read the whole
// product table for a delivery's few items; a database of the version before
// gains the declaration at its next migration.
TEST(SchemaPg, ADeliverysItemsAreJoinedByIndexWhateverTheSample) {
    const auto base = test_support::postgresUrl();
    if (!base) GTEST_SKIP() << "GR_TEST_PG not set";
    test_support::PgDatabase pg(*base);
    soci::session db(soci::postgresql, appserver::postgresConnectString(pg.url()));
    appserver::migrate(db);
    appserver::loadDemo(db);
    db << "ALTER TABLE ITEMENTREGA ALTER COLUMN NRENTREGA RESET (n_distinct)";  // as version 4 left it
    db << "DELETE FROM SCHEMA_VERSION WHERE VERSION > 4";
    appserver::migrate(db);
    std::string options;
    db << "SELECT COALESCE(ARRAY_TO_STRING(ATTOPTIONS, ','), '') FROM PG_ATTRIBUTE "
          "WHERE ATTRELID = 'itementrega'::regclass AND ATTNAME = 'nrentrega'",
        soci::into(options);
    EXPECT_EQ(options, "n_distinct=-0.05");

    // Two large deliveries beside the demo's small ones, a catalogue of
    // products, and the statistics of them all.
    db << "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE) "
          "SELECT 'B' || LPAD(I::TEXT, 9, '0'), 'PLAN' || I, 'Produto ' || I, 'UN' FROM GENERATE_SERIES(1, 1500) I";
    db << "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES ('0001', '0000009001'), ('0001', '0000009002')";
    db << "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
          "SELECT '0001', E, LPAD(I::TEXT, 4, '0'), 'B' || LPAD((I % 1500 + 1)::TEXT, 9, '0'), 1, "
          "(SELECT MIN(CDMARCA) FROM MARCA) FROM GENERATE_SERIES(1, 5000) I, "
          "(VALUES ('0000009001'), ('0000009002')) AS D(E)";
    db << "ANALYZE";

    // The server's planner costs (docs/scale-out.md), the plan for any value.
    db << "SET random_page_cost = 1.1";
    db << "SET plan_cache_mode = force_generic_plan";
    db << "PREPARE ITEMS (VARCHAR, VARCHAR) AS SELECT I.NRSEQITENTR, P.NMPRODUTO, M.NMMARCA FROM ITEMENTREGA I "
          "LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO LEFT JOIN MARCA M ON M.CDMARCA = I.CDMARCA "
          "WHERE I.CDFILIAL = $1 AND I.NRENTREGA = $2 ORDER BY I.NRSEQITENTR";
    std::string plan;
    {
        soci::rowset<std::string> lines = (db.prepare << "EXPLAIN EXECUTE ITEMS('0001', '0000000003')");
        for (const std::string& line : lines) plan += line + "\n";
    }
    EXPECT_NE(plan.find("Index Scan using itementrega_pkey"), std::string::npos) << plan;
    EXPECT_NE(plan.find("Index Scan using produto_pkey"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Seq Scan on produto"), std::string::npos) << plan;
}

}  // namespace
}  // namespace modtest
