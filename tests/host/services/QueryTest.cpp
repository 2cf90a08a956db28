// The company database data module and the per-dialect query, on the demo
// database of a real appserver (SQLite, and PostgreSQL when GR_TEST_PG is set).
#include "host/services/DBGeral.h"
#include "host/services/Halvora.h"

#include "tests/support/PgDatabase.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using data::TDialect;
using host::TADOIBQuery;
using host::TdtmDBGeral;

// qryFilial's text, the same in every dialect.
const std::vector<std::string> kFilialSql = {"SELECT",
                                             "FILIAL.CDFILIAL,",
                                             "FILIAL.NMFILIAL",
                                             "FROM",
                                             "FILIAL",
                                             "WHERE",
                                             "((FILIAL.CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))",
                                             "ORDER BY 1"};

// Runs parameter queries against the demo database of a live server and checks which SQL text each
// dialect uses. One server process is started for the suite and shared by its tests, while each
// test gets a new data module opened on that server's database. A query takes its dialect and
// connection from the module it is built on, or from the process-wide module when it is given
// none. A separate test repeats a parameter query on PostgreSQL and skips itself when no server
// address is configured.
class QueryTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test_support::ServerConfig config;
        config.initDemo = true;
        server_ = std::make_unique<test_support::ServerProcess>(config);
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override { module.Open(server_->db()); }

    static std::vector<std::string> Column(TADOIBQuery& q, const char* field) {
        std::vector<std::string> out;
        // Starts from First, so the result does not depend on where the query stood, and leaves it
        // at Eof.
        for (q.First(); !q.Eof(); q.Next()) out.push_back(q.FieldByName(field).AsString());
        return out;
    }

    static std::unique_ptr<test_support::ServerProcess> server_;
    TdtmDBGeral module;
};

// A static member that is not inline needs this one definition outside the class, or the program
// does not link.
std::unique_ptr<test_support::ServerProcess> QueryTest::server_;

TEST_F(QueryTest, LooksUpWithStringParameters) {
    TADOIBQuery qryFilial(module);
    qryFilial.SetAllSQL(kFilialSql);

    qryFilial.ParamByName("P_CDFILIAL").SetAsString("0002");
    // A blank is not 'T', so the second half of the WHERE clause is false and only branch 0002
    // matches.
    qryFilial.ParamByName("P_TCDFILIAL").SetAsString(" ");
    qryFilial.Open();
    EXPECT_EQ(Column(qryFilial, "NMFILIAL"), (std::vector<std::string>{"Filial Campinas"}));

    qryFilial.Close();
    qryFilial.ParamByName("p_tcdfilial").SetAsString("T");  // names in any case
    qryFilial.Open();
    // With 'T' the OR is true for every row, so P_CDFILIAL no longer restricts anything; ORDER BY
    // 1 makes the order of the codes certain.
    EXPECT_EQ(Column(qryFilial, "CDFILIAL"), (std::vector<std::string>{"0001", "0002", "0003", "0004"}));

    // A value is bound, never read as SQL.
    qryFilial.Close();
    // The whole string is compared with CDFILIAL and equals no code. Spliced into the text, its OR
    // would have matched every row.
    qryFilial.ParamByName("P_CDFILIAL").SetAsString("0001' OR '1'='1");
    qryFilial.ParamByName("P_TCDFILIAL").SetAsString(" ");
    qryFilial.Open();
    EXPECT_TRUE(qryFilial.IsEmpty());
}

TEST_F(QueryTest, TextFollowsTheConnectionDialect) {
    TADOIBQuery q(module);
    q.SetSQL({"SELECT 'generic' AS D"});
    q.SetSQL_ORACLE({"SELECT 'oracle' AS D"});
    q.SetSQL_MSSQL({"SELECT 'mssql' AS D"});
    q.SetSQL_IB({"SELECT 'interbase' AS D"});
    struct Case {
        TDialect dialect;
        const char* ran;
    };
    for (const Case c : {Case{TDialect::Generic, "generic"}, Case{TDialect::Oracle, "oracle"},
                         Case{TDialect::MSSQL, "mssql"}, Case{TDialect::InterBase, "interbase"}}) {
        module.SetDialect(c.dialect);
        // The query is reopened after each change of dialect, so that the row read below comes
        // from the text chosen for the new one. The four texts are plain constant selects, so the
        // demo database can run them all whatever dialect is set.
        q.Close();
        q.Open();
        EXPECT_EQ(q.FieldByName("D").AsString(), c.ran);
    }
    // A dialect without a text of its own runs the generic one.
    q.SetSQL_MSSQL({});
    module.SetDialect(TDialect::MSSQL);
    q.Close();
    q.Open();
    EXPECT_EQ(q.FieldByName("D").AsString(), "generic");
}

TEST_F(QueryTest, SqliteAndPostgresqlTakeTheGenericText) {
    EXPECT_EQ(module.Dialect(), TDialect::Generic);
    EXPECT_FALSE(module.Connected());
    module.Connect();
    EXPECT_TRUE(module.Connected());
    // Both accessors return the same object, so a change made through one is seen through the
    // other.
    EXPECT_EQ(&module.dtbGeral(), &module.adcGeral());
    EXPECT_TRUE(module.ibtGeral().Active());
    module.Close();
    // The transaction follows the connection: active after Connect, inactive after Close.
    EXPECT_FALSE(module.ibtGeral().Active());
}

TEST_F(QueryTest, ProcessWideModuleFollowsTheSettings) {
    // Configure changes settings for the whole process, so they are kept here and put back at the
    // end for the tests that follow.
    const host::Settings saved = Halvora::Current();
    host::Settings s = saved;
    s.database = server_->db();
    Halvora::Configure(s);
    TADOIBQuery q;  // on host::dtmDBGeral()
    q.SetAllSQL({"SELECT COUNT(*) AS N FROM FILIAL"});
    q.Open();
    EXPECT_EQ(q.FieldByName("N").AsInteger(), 4);
    q.Close();
    Halvora::Configure(saved);
    // The shared module must have moved back to the saved database, not stayed on the demo one.
    EXPECT_EQ(host::dtmDBGeral().adcGeral().ConnectionString(), saved.database);
}

TEST(QueryPostgresTest, ParameterQueryOnPostgresql) {
    const auto base = test_support::postgresUrl();
    if (!base) GTEST_SKIP() << "GR_TEST_PG is not set";
    test_support::PgDatabase db(*base);
    test_support::ServerConfig config;
    config.initDemo = true;
    config.db = db.url();
    // The server fills the PostgreSQL database with demo data, so it has to run before the query.
    // Being declared before the module and the query, it and the database also outlive them when
    // the test ends.
    test_support::ServerProcess server(config);

    TdtmDBGeral module;
    module.Open(db.url());
    TADOIBQuery qryParamGeral(module);
    qryParamGeral.SetAllSQL({"SELECT", "SUBSTR(P.DSPARGERFIS,1,1) DSPARGERFIS, F.CDFILIAL", "FROM",
                             "PARAMGERAL P, FILIAL F", "WHERE", "P.CDFILIAL = :P_CDFILIAL AND",
                             "P.CDFILIAL = F.CDFILIAL"});
    // Set after SetAllSQL, so that MSSQL alone gets the SUBSTRING spelling.
    qryParamGeral.SetSQL_MSSQL({"SELECT", "SUBSTRING(P.DSPARGERFIS,1,1) DSPARGERFIS, F.CDFILIAL", "FROM",
                                "PARAMGERAL P, FILIAL F", "WHERE", "P.CDFILIAL = :P_CDFILIAL AND",
                                "P.CDFILIAL = F.CDFILIAL"});
    qryParamGeral.ParamByName("P_CDFILIAL").SetAsString("0002");
    qryParamGeral.Open();
    ASSERT_FALSE(qryParamGeral.IsEmpty());
    EXPECT_EQ(qryParamGeral.FieldByName("DSPARGERFIS").AsString(), "S");
    EXPECT_EQ(qryParamGeral.FieldByName("CDFILIAL").AsString(), "0002");
}

}  // namespace
