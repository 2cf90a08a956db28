/*
 * Runs TSQLQuery against real databases and checks the rows, fields and errors it gives. Company
 * builds a small database for one test and removes it afterwards, and the Query fixture picks the
 * backend from the test parameter. A test sets SQL text and parameters, opens the query through
 * the company's TDatabase and reads the result as a data set, closing it before a new run. The
 * tests at the end check ParseSql and connection failures without a Company.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "data/Database.h"
#include "data/Errors.h"
#include "data/SQLQuery.h"
#include "data/Utf8.h"

using namespace data;
namespace fs = std::filesystem;

namespace {

// The process id keeps apart test programs running at once, and the counter keeps apart calls
// within one program: process 4120 gets "4120_1", then "4120_2".
std::string Unique() {
    static int counter = 0;
    return std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// A small company database on a real SQLite file or a real PostgreSQL
// schema of its own (GR_TEST_PG), so that tests may run side by side.
class Company {
public:
    // Both branches end by setting connection_, which opens db here and lets a test open a second
    // connection to the same data. For PostgreSQL the caller must have checked that GR_TEST_PG is
    // set.
    explicit Company(const std::string& backend) {
        if (backend == "sqlite") {
            dir_ = fs::temp_directory_path() / ("gr-data-" + Unique());
            fs::create_directories(dir_);
            const fs::path file = dir_ / "company.db";
            // The empty file has to exist first, because TDatabase reports a missing SQLite file
            // as an error instead of creating it. SQLite accepts an empty file as a new database.
            std::ofstream(file).close();
            connection_ = "sqlite:" + file.string();
        } else {
            const char* pg = std::getenv("GR_TEST_PG");
            base_ = pg;
            schema_ = "data_test_" + Unique();
            // The schema is made over a connection of its own, before the connection whose search
            // path names it is opened.
            TDatabase admin(base_);
            admin.Session() << "CREATE SCHEMA " + schema_;
            // "%3D" is an encoded equals sign inside the value of options, so the server receives
            // "-csearch_path=" and the schema name. Table names without a schema then resolve to
            // this test's own tables.
            connection_ =
                base_ + (base_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_;
        }
        db = std::make_unique<TDatabase>(connection_);
        soci::session& s = db->Session();
        s << "CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(30))";
        // The branches are inserted out of order, so a result in code order shows that ORDER BY
        // took effect.
        s << "INSERT INTO FILIAL VALUES ('0002', 'Filial Centro')";
        s << "INSERT INTO FILIAL VALUES ('0001', 'Matriz')";
        s << "INSERT INTO FILIAL VALUES ('0003', 'Filial São José')";
        s << "CREATE TABLE MARCA (CDMARCA VARCHAR(5), NMMARCA VARCHAR(20))";
        s << "INSERT INTO MARCA VALUES ('00001', 'Boa')";
        // "Boa" is a name in the first row and a code in the second. One value can therefore match
        // both rows, each through a different column.
        s << "INSERT INTO MARCA VALUES ('Boa', 'Outra')";
        // SQLite reports a column as a date when it is declared DATE, DATETIME or TIME.
        const std::string dateType = backend == "sqlite" ? "DATETIME" : "TIMESTAMP";
        s << "CREATE TABLE PRODUTO (CDARVPROD VARCHAR(20), CDPRODUTO VARCHAR(10), NMPRODUTO VARCHAR(50), "
             "SGUNIDADE VARCHAR(10), VRFATOCONV DOUBLE PRECISION, DTCADASTRO " +
                 dateType + ")";
        s << "INSERT INTO PRODUTO VALUES ('1.01', '0000000001', 'Arroz tipo 1', 'KG', 2.5, "
             "'2026-12-18 09:30:00')";
        // The three nulls cover a text, a number and a date column.
        s << "INSERT INTO PRODUTO VALUES ('1.02', '0000000002', NULL, 'UN', NULL, NULL)";
        s << "CREATE TABLE PARAMGERAL (CDFILIAL VARCHAR(4), DSPARGERFIS VARCHAR(2048))";
        s << "INSERT INTO PARAMGERAL VALUES ('0001', 'SNNS')";
    }
    // The connection is closed first, so that the file is no longer in use when its directory goes
    // and no session of db holds locks on the schema when it is dropped. Whichever of dir_ and
    // schema_ is filled tells what to remove.
    ~Company() {
        db.reset();
        if (!dir_.empty()) {
            // With an error code, remove_all reports a failed removal there instead of throwing.
            // The catch below serves the same end: an exception leaving a destructor would end the
            // whole test program.
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
        if (!schema_.empty()) {
            try {
                TDatabase admin(base_);
                // DROP SCHEMA with CASCADE sends a notice about the tables it takes along. This
                // setting keeps it out of the test output and lasts only for this session.
                admin.Session() << "SET client_min_messages = warning";
                admin.Session() << "DROP SCHEMA " + schema_ + " CASCADE";
            } catch (const std::exception&) {}
        }
    }
    std::unique_ptr<TDatabase> db;
    const std::string& Connection() const { return connection_; }

private:
    fs::path dir_;
    std::string base_, schema_, connection_;
};

class Query : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so Company is never built without its variable, and the
        // test body does not run with a null company.
        if (GetParam() == "postgresql" && !std::getenv("GR_TEST_PG")) GTEST_SKIP() << "GR_TEST_PG is not set";
        company = std::make_unique<Company>(GetParam());
    }
    // The branch lookup as the receipt screen declares it.
    void DeclareBranchQuery(TSQLQuery& q) {
        // When P_TCDFILIAL is "T" the second condition holds for each row, and the code no longer
        // matters. Any other value leaves the comparison with P_CDFILIAL to decide.
        const std::vector<std::string> sql = {"SELECT",
                                              "FILIAL.CDFILIAL,",
                                              "FILIAL.NMFILIAL",
                                              "FROM",
                                              "FILIAL",
                                              "WHERE",
                                              "((FILIAL.CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))",
                                              "ORDER BY 1"};
        for (const TDialect d : {TDialect::Generic, TDialect::Oracle, TDialect::MSSQL, TDialect::InterBase})
            q.SetSQL(d, sql);
        TField& code = q.AddField("CDFILIAL", ftString, 4);
        code.SetDisplayLabel("Código");
        code.SetRequired(true);
        q.AddField("NMFILIAL", ftString, 30).SetDisplayLabel("Nome");
    }
    // Starts from First, so the cursor's position beforehand does not matter, but leaves the query
    // at its end. A test that wants single fields afterwards has to move or reopen it.
    static std::vector<std::string> Column(TSQLQuery& q, const char* field) {
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next()) out.push_back(q.FieldByName(field).AsString());
        return out;
    }
    std::unique_ptr<Company> company;
};

}  // namespace

TEST_P(Query, BranchLookupFollowsTheAllFlag) {
    TSQLQuery q(company->db.get());
    DeclareBranchQuery(q);
    struct Case {
        const char* code;
        const char* all;
        std::vector<std::string> expected;
    } cases[] = {
        {"0002", " ", {"0002"}},
        {"0002", "", {"0002"}},
        {"0002", "T", {"0001", "0002", "0003"}},
        {"", "T", {"0001", "0002", "0003"}},
        {"9999", " ", {}},
        {"0002' OR '1'='1", " ", {}},  // a value, never SQL
    };
    for (const Case& c : cases) {
        // On the first pass the query has not been opened yet, so Close must also accept an
        // inactive query.
        q.Close();
        q.ParamByName("P_CDFILIAL").SetAsString(c.code);
        // The name is written in lower case here and in upper case in the SQL, so parameter lookup
        // must ignore case.
        q.ParamByName("p_tcdfilial").SetAsString(c.all);
        q.Open();
        EXPECT_EQ(q.IsEmpty(), c.expected.empty()) << c.code << "/" << c.all;
        EXPECT_EQ(Column(q, "CDFILIAL"), c.expected) << c.code << "/" << c.all;
    }
    q.Close();
    q.ParamByName("P_CDFILIAL").SetAsString("0003");
    q.ParamByName("P_TCDFILIAL").SetAsString(" ");
    q.Open();
    EXPECT_EQ(q.FieldByName("NMFILIAL").AsString(), "Filial São José");
    EXPECT_EQ(q.FieldByName("CDFILIAL").DisplayLabel(), "Código");
    EXPECT_EQ(q.FieldByName("nmfilial").Size(), 30);
    EXPECT_EQ(q.FieldCount(), 2);
}

TEST_P(Query, AParameterMayAppearTwiceAndNullIsBound) {
    TSQLQuery q(company->db.get());
    q.SetSQL({"SELECT CDMARCA, NMMARCA FROM MARCA", "WHERE CDMARCA = :P_X OR NMMARCA = :P_X", "ORDER BY CDMARCA"});
    // The name stands twice in the SQL but gives one parameter, so setting it once fills both
    // places. ParseSql itself lists every occurrence.
    ASSERT_EQ(q.Params().size(), 1u);
    q.ParamByName("P_X").SetAsString("Boa");
    q.Open();
    EXPECT_EQ(Column(q, "CDMARCA"), (std::vector<std::string>{"00001", "Boa"}));
    q.Close();
    // A cleared parameter is bound as NULL. In SQL a comparison with NULL is never true, so the
    // query opens normally and returns no rows.
    q.ParamByName("P_X").Clear();
    q.Open();
    EXPECT_TRUE(q.IsEmpty());
}

// Without AddField, the names and types come from the result columns. The second run uses the same
// query on the row with nulls, which must read as null and not as zero or empty text.
TEST_P(Query, FieldsComeFromTheResultWithoutDeclarations) {
    TSQLQuery q(company->db.get());
    q.SetSQL({"SELECT CDPRODUTO, NMPRODUTO, VRFATOCONV, DTCADASTRO FROM PRODUTO WHERE (CDARVPROD = :P_CDARVPROD)"});
    q.ParamByName("P_CDARVPROD").SetAsString("1.01");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("CDPRODUTO").DataType(), ftString);  // PostgreSQL names it "cdproduto"
    EXPECT_EQ(q.FieldByName("CDPRODUTO").AsString(), "0000000001");
    EXPECT_EQ(q.FieldByName("VRFATOCONV").DataType(), ftFloat);
    EXPECT_DOUBLE_EQ(q.FieldByName("VRFATOCONV").AsFloat(), 2.5);
    EXPECT_EQ(q.FieldByName("DTCADASTRO").DataType(), ftDateTime);
    EXPECT_EQ(q.FieldByName("DTCADASTRO").AsDateTime(), DateTime::FromParts(2026, 12, 18, 9, 30));
    q.Close();
    q.ParamByName("P_CDARVPROD").SetAsString("1.02");
    q.Open();
    EXPECT_TRUE(q.FieldByName("NMPRODUTO").IsNull());
    EXPECT_TRUE(q.FieldByName("VRFATOCONV").IsNull());
    EXPECT_TRUE(q.FieldByName("DTCADASTRO").IsNull());
}

// Three cases of declared fields: one that the result lacks, one too short for a value, and some
// whose type differs from the column. The first two must fail in Open, not at a later read.
TEST_P(Query, DeclaredFieldsMustBeInTheResultAndHoldItsValues) {
    TSQLQuery missing(company->db.get());
    missing.SetSQL({"SELECT CDMARCA FROM MARCA"});
    missing.AddField("CDMARCA", ftString, 5);
    missing.AddField("NMMARCA", ftString, 20);
    try {
        missing.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Campo 'NMMARCA' não encontrado no resultado da consulta.");
    }
    EXPECT_FALSE(missing.Active());

    TSQLQuery narrow(company->db.get());
    narrow.SetSQL({"SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL"});
    narrow.AddField("CDFILIAL", ftString, 4);
    narrow.AddField("NMFILIAL", ftString, 10);
    try {
        narrow.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Linha 2: Valor muito longo para o campo 'NMFILIAL' (máximo 10 caracteres).");
    }

    // Declared types convert what the database gives.
    TSQLQuery typed(company->db.get());
    typed.SetSQL({"SELECT VRFATOCONV, DTCADASTRO, CDARVPROD FROM PRODUTO WHERE CDARVPROD = '1.01'"});
    // The number 2.5 is read as text, and further down the text "1.01" is read as a number.
    typed.AddField("VRFATOCONV", ftString, 10);
    typed.AddField("DTCADASTRO", ftDateTime);
    typed.AddField("CDARVPROD", ftFloat);
    typed.Open();
    EXPECT_EQ(typed.FieldByName("VRFATOCONV").AsString(), "2.5");
    EXPECT_EQ(typed.FieldByName("DTCADASTRO").AsDateTime(), DateTime::FromParts(2026, 12, 18, 9, 30));
    EXPECT_DOUBLE_EQ(typed.FieldByName("CDARVPROD").AsFloat(), 1.01);
}

TEST_P(Query, TheDialectPicksTheText) {
    TSQLQuery q(company->db.get());
    q.SetSQL(TDialect::Generic,
             {"SELECT", "SUBSTR(P.DSPARGERFIS,1,1) DSPARGERFIS, F.CDFILIAL", "FROM", "PARAMGERAL P, FILIAL F", "WHERE",
              "P.CDFILIAL = :P_CDFILIAL AND", "P.CDFILIAL = F.CDFILIAL"});
    q.SetSQL(TDialect::MSSQL,
             {"SELECT", "SUBSTRING(P.DSPARGERFIS,1,1) DSPARGERFIS, F.CDFILIAL", "FROM", "PARAMGERAL P, FILIAL F",
              "WHERE", "P.CDFILIAL = :P_CDFILIAL AND", "P.CDFILIAL = F.CDFILIAL"});
    q.AddField("DSPARGERFIS", ftString, 2048);
    q.AddField("CDFILIAL", ftString, 4).SetRequired(true);
    q.ParamByName("P_CDFILIAL").SetAsString("0001");
    q.Open();
    EXPECT_EQ(q.FieldByName("DSPARGERFIS").AsString(), "S");
    // The opening bracket matters in these searches: "SUBSTRING(" does not contain "SUBSTR(", so
    // each pattern matches only one of the two texts.
    EXPECT_NE(q.ActiveSQL().find("SUBSTR("), std::string::npos);
    // ActiveSQL follows the dialect set on the database at the time of the call, even though the
    // query is already open. The MSSQL text is only inspected here and is not run on either
    // backend.
    company->db->SetDialect(TDialect::MSSQL);
    EXPECT_NE(q.ActiveSQL().find("SUBSTRING("), std::string::npos);
    company->db->SetDialect(TDialect::Oracle);  // no text of its own: the generic one
    EXPECT_NE(q.ActiveSQL().find("SUBSTR("), std::string::npos);
}

TEST_P(Query, FailuresAreReportedAndTheQueryIsReadOnly) {
    TSQLQuery q(company->db.get());
    q.SetSQL({"SELECT NADA FROM LUGAR_NENHUM WHERE CODIGO = :P_CODIGO"});
    q.ParamByName("P_CODIGO").SetAsString("segredo-4711");
    std::vector<std::string> logged;
    // The callback holds a reference to the local vector, so it is taken out again below before
    // the vector goes out of scope.
    SetDatabaseLog([&](const std::string& text) { logged.push_back(text); });
    try {
        q.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        // The clerk's sentence; the technical text only in the log; the
        // bound value in neither.
        EXPECT_EQ(std::string(e.what()), "Falha ao consultar o banco de dados da empresa.");
    }
    SetDatabaseLog(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    // PostgreSQL folds unquoted names to lower case, so the log is raised to upper case before the
    // table name is looked for.
    EXPECT_NE(UpperName(logged[0]).find("LUGAR_NENHUM"), std::string::npos) << logged[0];
    EXPECT_EQ(logged[0].find("segredo-4711"), std::string::npos) << logged[0];
    // The list of bound values is cut off and the final full stop is kept.
    EXPECT_EQ(WithoutBoundValues("falhou while executing \"SELECT 1 WHERE A = :a\" with :a=\"segredo\"."),
              "falhou while executing \"SELECT 1 WHERE A = :a\".");
    EXPECT_FALSE(q.Active());
    EXPECT_THROW(q.ParamByName("P_NADA"), EDatabaseError);

    q.SetSQL({"SELECT CDMARCA FROM MARCA"});
    q.Open();
    // Each way of starting a change must throw, and the two rows must still be there afterwards.
    for (const auto& change : std::vector<std::function<void()>>{[&] { q.Edit(); }, [&] { q.Append(); },
                                                                 [&] { q.Insert(); }, [&] { q.Delete(); }})
        EXPECT_THROW(change(), EDatabaseError);
    EXPECT_EQ(q.RecordCount(), 2);

    // One query has text but no database, and the next has a database but no text. Both must fail
    // when opened.
    TSQLQuery nowhere;
    nowhere.SetSQL({"SELECT 1"});
    EXPECT_THROW(nowhere.Open(), EDatabaseError);
    TSQLQuery empty(company->db.get());
    EXPECT_THROW(empty.Open(), EDatabaseError);
}

// A query run again reuses its prepared statement: each run still binds its
// own values, sees what others wrote in between, and a run that failed half
// way holds nothing back.
TEST_P(Query, RepeatedQueriesSeeTheCurrentData) {
    const std::vector<std::string> sql = {"SELECT CDMARCA, NMMARCA FROM MARCA WHERE NMMARCA = :P_NOME",
                                          "ORDER BY CDMARCA"};
    // Both queries share one connection and the same SQL text, and both are open at once. Each
    // must keep its own bound value and its own rows.
    TSQLQuery first(company->db.get()), second(company->db.get());
    first.SetSQL(sql);
    second.SetSQL(sql);
    first.ParamByName("P_NOME").SetAsString("Boa");
    second.ParamByName("P_NOME").SetAsString("Outra");
    first.Open();
    second.Open();
    EXPECT_EQ(Column(first, "CDMARCA"), (std::vector<std::string>{"00001"}));
    EXPECT_EQ(Column(second, "CDMARCA"), (std::vector<std::string>{"Boa"}));

    // A second connection to the same data stands in for another program. The first query sees the
    // new row once it has been closed and opened again.
    TDatabase other(company->Connection());
    other.Session() << "INSERT INTO MARCA VALUES ('00002', 'Boa')";
    first.Close();
    first.Open();
    EXPECT_EQ(Column(first, "CDMARCA"), (std::vector<std::string>{"00001", "00002"}));

    // SQLite: a value that cannot be read, in the second row, fails the run
    // there; the statement left half way must not keep others from writing.
    if (GetParam() == "sqlite") {
        company->db->Session() << "CREATE TABLE ANEXO (NRANEXO INTEGER, DSANEXO BLOB)";
        // The null in row 1 can be read and the bytes in row 2 cannot, so the run stops after the
        // statement has already returned a row.
        company->db->Session() << "INSERT INTO ANEXO VALUES (1, NULL)";
        company->db->Session() << "INSERT INTO ANEXO VALUES (2, X'00FF')";
        TSQLQuery attachments(company->db.get());
        attachments.SetSQL({"SELECT NRANEXO, DSANEXO FROM ANEXO ORDER BY NRANEXO"});
        EXPECT_THROW(attachments.Open(), EDatabaseError);
        // This insert would throw if the failed run still held its read lock on the file.
        other.Session() << "INSERT INTO MARCA VALUES ('00003', 'Boa')";
        first.Close();
        first.Open();
        EXPECT_EQ(Column(first, "CDMARCA"), (std::vector<std::string>{"00001", "00002", "00003"}));
    }

    // A closed connection takes its statements with it; the next run prepares anew.
    company->db->Close();
    // The query is closed only after its connection has gone, which must do no harm. Open then
    // connects again by itself.
    first.Close();
    first.Open();
    // Row "00003" was inserted only in the SQLite branch, so SQLite has three matches and
    // PostgreSQL two.
    EXPECT_EQ(first.RecordCount(), GetParam() == "sqlite" ? 3 : 2);
}

// The backend's name becomes the end of each test's name, so it may hold only characters that
// GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Backends, Query, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Placeholders are numbered by occurrence, so a name used twice becomes ":p1" and ":p2" and is
// listed twice. A double colon is a cast, a colon before a blank is left alone, and a quote that
// never closes runs to the end of the text.
TEST(ParseSql, FindsParametersOutsideQuotesAndComments) {
    struct Case {
        const char* sql;
        const char* text;
        std::vector<std::string> params;
    } cases[] = {
        {"WHERE A = :P_A OR :P_B = 'T'", "WHERE A = :p1 OR :p2 = 'T'", {"P_A", "P_B"}},
        {"A = :X AND B = :X", "A = :p1 AND B = :p2", {"X", "X"}},
        {"A = ':NOT' AND B = 'it''s :NOT'", "A = ':NOT' AND B = 'it''s :NOT'", {}},
        {"\"COL:NOT\" = :Y", "\"COL:NOT\" = :p1", {"Y"}},
        {"A::text = :Z -- :NOT\n/* :NOT */ :W", "A::text = :p1 -- :NOT\n/* :NOT */ :p2", {"Z", "W"}},
        {"A = : B", "A = : B", {}},
        {"A = 'unterminated :X", "A = 'unterminated :X", {}},
    };
    for (const Case& c : cases) {
        const ParsedSql p = ParseSql(c.sql);
        EXPECT_EQ(p.text, c.text) << c.sql;
        EXPECT_EQ(p.params, c.params) << c.sql;
    }
}

TEST(Database, ConnectionFailuresAreClear) {
    EXPECT_THROW(TDatabase("mysql://x").Open(), EDatabaseError);
    try {
        TDatabase("sqlite:/nonexistent/dir/company.db").Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Banco de dados '/nonexistent/dir/company.db' não encontrado.");
    }
    try {
        // Nothing is expected to listen on port 1, and connect_timeout limits the wait. Only the
        // start of the message is compared, since the rest can vary.
        TDatabase("postgresql://gr@127.0.0.1:1/grtest?connect_timeout=2").Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Não foi possível conectar ao banco de dados", 0), 0u) << e.what();
    }
    // The backend is known from the text alone, before Open, so neither the host nor the file has
    // to exist. Keyword pairs without a prefix count as PostgreSQL.
    EXPECT_EQ(TDatabase("host=db dbname=x").Backend(), TBackend::PostgreSQL);
    EXPECT_EQ(TDatabase("sqlite:a.db").Backend(), TBackend::SQLite);
}
