// Statements kept per pooled SQLite session: the values read through them are
// the ones read through SOCI, and a reading call cannot write through them.
#include "core/Runtime.h"
#include "core/SessionPool.h"
#include "modules/Sql.h"

#include "core/Statements.h"

#include "tests/support/PgDatabase.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>

#include <optional>

namespace {

using appserver::Access;
using appserver::Args;
using appserver::SessionPool;
using appserver::sql::Col;
using appserver::sql::Params;
using nlohmann::json;

// A fresh table in a database file of its own for each test. A handler run by call() goes through
// the runtime and reads through kept statements, while the same handler given a leased session
// directly reads through SOCI, and the tests compare the two.
class KeptStatements : public ::testing::Test {
protected:
    void SetUp() override {
        const auto lease = pool.lease();
        lease.db() << "CREATE TABLE vals (id INTEGER PRIMARY KEY, t VARCHAR(10), r NUMERIC(12,3), i INTEGER, "
                      "d TEXT)";
        // Rows 1 to 3 hold only integers that fit in 32 bits, so both ways of reading can agree on
        // them. Between them they cover non-ASCII text, NULL in four of the columns, a date with
        // and without a time, digits stored as text and the lowest 32-bit integer.
        lease.db() << "INSERT INTO vals VALUES (1, 'ação', 2.5, 7, '2026-12-18 09:30:00.250')";
        lease.db() << "INSERT INTO vals VALUES (2, NULL, 3, NULL, '2026-12-18')";
        lease.db() << "INSERT INTO vals VALUES (3, '42', NULL, -2147483648, NULL)";
        // Beyond 32 bits: SOCI's row reads it cut to an int, a kept statement whole.
        lease.db() << "INSERT INTO vals VALUES (4, NULL, NULL, 9007199254740993, NULL)";
        // Text that JSON must escape, and bytes that are not UTF-8.
        lease.db() << "INSERT INTO vals VALUES (5, 'a\"b\\' || char(10, 1) || 'ç', 0.1, 0, NULL)";
        // The bytes are 'A', FF and 'B'. FF occurs nowhere in valid UTF-8, so this text cannot go
        // into JSON unchanged.
        lease.db() << "INSERT INTO vals VALUES (6, CAST(X'41FF42' AS TEXT), -1e10, NULL, NULL)";
    }

    // Takes the whole path of a method call without arguments: runCall gets the session from the
    // pool, applies the access and hands back a result that is turned into JSON here.
    json call(const appserver::Handler& fn, Access access) {
        Args none;
        return appserver::runCall(pool, fn, none, access).toJson();
    }

    // Must stay declared before the pool: the pool's path is built from it, and members are
    // destroyed in reverse order, so the sessions go before the folder object does.
    test_support::TempDir dir;
    SessionPool pool{"sqlite:" + (dir / "kept.db").string(), 2};
};

TEST_F(KeptStatements, ReadTheSameValuesAsSoci) {
    // Each column also read as another kind, as the modules sometimes do.
    const std::string query = "SELECT t, r, i, d, r, i, i, r FROM vals WHERE id BETWEEN :a AND :b ORDER BY id";
    // One kind for each selected column, in the same order. The first four are the natural kinds;
    // then r is read as text, i as text and as a real, and r as an integer.
    const std::vector<Col> cols = {Col::Text, Col::Real, Col::Integer, Col::DateTime,
                                   Col::Text, Col::Text, Col::Real,    Col::Integer};
    const auto read = [&](soci::session& db, Args&) {
        json rows = json::array();
        // Binds :a = 1 and :b = 3, which leaves out row 4, where the two ways of reading differ by
        // design.
        for (auto& row : appserver::sql::select(db, query, Params().integer(1).integer(3), cols)) rows.push_back(row);
        return rows;
    };
    const json kept = call(read, Access::Read);
    const json again = call(read, Access::Read);  // the kept statement, reused
    Args none;
    const auto lease = pool.lease();
    const json soci = read(lease.db(), none);  // outside a call: through SOCI
    EXPECT_EQ(kept, soci);
    EXPECT_EQ(again, soci);
    // Fatal, because indexing a const json array past its end is undefined; the checks below need
    // all three rows.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0][0], "ação");
    // The stored text has a space between date and time; read as DateTime it comes back with a T
    // and keeps its milliseconds.
    EXPECT_EQ(kept[0][3], "2026-12-18T09:30:00.250");
    EXPECT_TRUE(kept[1][0].is_null());
    EXPECT_EQ(kept[2][2], -2147483648LL);
    // Index 4 is r again, this time read as text.
    EXPECT_EQ(kept[0][4], "2.5");
}

// Rows written straight from the cursor into JSON text read back as the
// values select gives, through a kept statement and through SOCI alike.
TEST_F(KeptStatements, RowsWrittenAsTextAreTheRowsSelectReads) {
    const std::string query = "SELECT t, r, i, d, r, i, i, r FROM vals WHERE id BETWEEN :a AND :b ORDER BY id";
    const std::vector<Col> cols = {Col::Text, Col::Real, Col::Integer, Col::DateTime,
                                   Col::Text, Col::Text, Col::Real,    Col::Integer};
    const auto selected = [&](soci::session& db, Args&) {
        json rows = json::array();
        for (auto& row : appserver::sql::select(db, query, Params().integer(1).integer(6), cols)) rows.push_back(row);
        // What the answer writer makes of texts that are not UTF-8.
        return json::parse(rows.dump(-1, ' ', false, json::error_handler_t::replace));
    };
    const auto written = [&](soci::session& db, Args&) {
        std::string rows = "[";
        // selectJson appends the rows to the string it is given and returns how many it wrote. The
        // brackets around them are the caller's, hence the "[" before and the "]" after.
        EXPECT_EQ(appserver::sql::selectJson(db, query, Params().integer(1).integer(6), cols, rows), 6u);
        return appserver::Result::Text(rows + "]");
    };
    const json expected = call(selected, Access::Read);
    EXPECT_EQ(call(written, Access::Read), expected);
    Args none;
    const auto lease = pool.lease();
    // Compared with each other and not with the value expected above: through SOCI the integer of
    // row 4 is cut on both sides, while the kept statement read it whole.
    EXPECT_EQ(written(lease.db(), none).toJson(), selected(lease.db(), none));  // outside a call: through SOCI
    // char(10, 1) became a newline and the byte 01, which JSON text may hold only in escaped form;
    // the quote and the backslash need escaping too.
    EXPECT_EQ(expected[4][0],
              "a\"b\\\n\x01"
              "ç");
    EXPECT_EQ(expected[5][0], "A\uFFFDB");
    // An exact comparison, so the digits written for 0.1 must parse back to the very same double.
    EXPECT_EQ(expected[4][1], 0.1);
}

// The answer's text itself, byte for byte, through a kept statement and
// through SOCI: escapes, replaced bytes, numbers and date-times as stored in
// every form the server accepts.
TEST_F(KeptStatements, RowsWrittenAsTextArePinnedByteForByte) {
    {
        const auto lease = pool.lease();
        lease.db() << "INSERT INTO vals VALUES (7, '12345678', 1234.5678, 12, '2026-12-18T09:30:00')";
        lease.db() << "INSERT INTO vals VALUES (8, 'Produto de medida 1', 0.0001, 0, '2026-12-18T09:30:00.000')";
        lease.db() << "INSERT INTO vals VALUES (9, 'x', 100000, 0, '2026-12-18T09:30:00.5')";
    }
    // Row 4 left out of the comparison with SOCI, whose row reads its integer cut to 32 bits.
    const std::string query = "SELECT t, r, i, d, r, i, i, r FROM vals WHERE id BETWEEN :a AND :b ORDER BY id";
    const std::string but4 =
        "SELECT t, r, i, d, r, i, i, r FROM vals WHERE id BETWEEN :a AND :b AND id <> 4 ORDER BY id";
    const std::vector<Col> cols = {Col::Text, Col::Real, Col::Integer, Col::DateTime,
                                   Col::Text, Col::Text, Col::Real,    Col::Integer};
    const auto written = [&](soci::session& db, const std::string& sql) {
        std::string rows;
        appserver::sql::selectJson(db, sql, Params().integer(1).integer(9), cols, rows);
        return rows;
    };
    std::string kept, keptBut4;
    call(
        [&](soci::session& db, Args&) {
            kept = written(db, query);
            keptBut4 = written(db, but4);
            return json();
        },
        Access::Read);
    const std::string expected = R"(["ação",2.5,7,"2026-12-18T09:30:00.250","2.5","7",7.0,2],)"
                                 R"([null,3.0,null,"2026-12-18T00:00:00","3",null,null,3],)"
                                 R"(["42",null,-2147483648,null,null,"-2147483648",-2147483648.0,null],)"
                                 R"([null,null,9007199254740993,null,null,"9007199254740993",9007199254740992.0,null],)"
                                 R"(["a\"b\\\n\u0001ç",0.1,0,null,"0.10000000000000001","0",0.0,0],)"
                                 "[\"A\xEF\xBF\xBD"
                                 R"(B",-1e+10,null,null,"-10000000000",null,null,-10000000000],)"
                                 R"(["12345678",1234.5678,12,"2026-12-18T09:30:00","1234.5678","12",12.0,1234],)"
                                 R"(["Produto de medida 1",1e-04,0,"2026-12-18T09:30:00","0.0001","0",0.0,0],)"
                                 R"(["x",1e+05,0,"2026-12-18T09:30:00.500","100000","0",0.0,100000])";
    EXPECT_EQ(kept, expected);
    const auto lease = pool.lease();
    EXPECT_EQ(written(lease.db(), but4), keptBut4);  // outside a call: through SOCI
}

// The value is 2^53 + 1, the first positive integer a double cannot hold. A detour through a
// double would give 9007199254740992, and a cut to 32 bits would give 1, so either loss shows.
TEST_F(KeptStatements, ReadIntegersBeyond32BitsWhole) {
    const json big = call(
        [](soci::session& db, Args&) {
            return json(appserver::sql::select(db, "SELECT i, i FROM vals WHERE id = :a", Params().integer(4),
                                               {Col::Integer, Col::Text})[0]);
        },
        Access::Read);
    EXPECT_EQ(big, json::array({9007199254740993LL, "9007199254740993"}));
}

TEST_F(KeptStatements, AReadingCallCannotWriteEvenThroughAStatementAWriterKept) {
    const std::string insert = "INSERT INTO vals (id, t) VALUES (:a, :b)";
    const auto put = [&](long long id) {
        // The id is captured by value because the inner lambda outlives the call of put. The SQL
        // text is captured by reference, so each call passes the identical statement.
        return [&insert, id](soci::session& db, Args&) {
            return json(appserver::sql::exec(db, insert, Params().integer(id).text("x")));
        };
    };
    EXPECT_EQ(call(put(10), Access::Write), 1);
    // A new id, so that a duplicate key cannot be what throws; the refusal has to come from the
    // read access.
    EXPECT_ANY_THROW(call(put(11), Access::Read));  // the statement kept by the writer
    EXPECT_ANY_THROW(call(
        [](soci::session& db, Args&) {
            db << "UPDATE vals SET t = 'y'";  // a new statement, through SOCI
            return json();
        },
        Access::Read));
    // Shows that the refusal belongs to the call and not to the session: after two failed reading
    // calls a writer still gets through.
    EXPECT_EQ(call(put(12), Access::Write), 1);  // the session writes again in a writer's call

    const auto lease = pool.lease();
    int n = 0;
    // Rows 10 and 12 are there and 11 is not.
    lease.db() << "SELECT COUNT(*) FROM vals WHERE id >= 10", soci::into(n);
    EXPECT_EQ(n, 2);
    std::string t;
    // The refused UPDATE had no WHERE, so a single row with its old text is enough to show that it
    // did not run.
    lease.db() << "SELECT t FROM vals WHERE id = 1", soci::into(t);
    EXPECT_EQ(t, "ação");
}

TEST(KeptStatementText, PlaceholdersBecomeNumberedOutsideQuotesOnly) {
    // Colons that must survive are those in a quoted format such as 'HH24:MI:SS', in a literal
    // with a doubled quote, in a quoted identifier and in the :: cast. The last case ends inside
    // an open quote, right after a colon, where a scan could run past the end.
    const struct {
        const char* in;
        const char* out;
        int count;
    } cases[] = {
        {"SELECT 1 FROM A WHERE X = :a AND Y = :b", "SELECT 1 FROM A WHERE X = $1 AND Y = $2", 2},
        {"SELECT TO_CHAR(D, 'YYYY-MM-DD\"T\"HH24:MI:SS') FROM A WHERE K = :key",
         "SELECT TO_CHAR(D, 'YYYY-MM-DD\"T\"HH24:MI:SS') FROM A WHERE K = $1", 1},
        {"SELECT 'it''s :x', \":y\" FROM A WHERE K = :k", "SELECT 'it''s :x', \":y\" FROM A WHERE K = $1", 1},
        {"SELECT X::TEXT FROM A", "SELECT X::TEXT FROM A", 0},
        {"SELECT 1 WHERE A = ':", "SELECT 1 WHERE A = ':", 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so the function has to set the count even when it
        // finds no placeholder.
        int count = -1;
        EXPECT_EQ(appserver::dollarPlaceholders(c.in, count), c.out) << c.in;
        EXPECT_EQ(count, c.count) << c.in;
    }
}

// On PostgreSQL: a kept statement reads what SOCI reads, for every column
// type the schema uses, and a reading call (outside a transaction block)
// cannot write.
TEST(KeptStatementsPg, ReadTheSameValuesAsSociAndAReadingCallCannotWrite) {
    const auto base = test_support::postgresUrl();
    if (!base) GTEST_SKIP() << "GR_TEST_PG not set";
    test_support::PgDatabase pg(*base);
    // Declared after the database object and so destroyed first, which ends the pool's sessions
    // before that object goes.
    SessionPool pool(pg.url(), 2);
    {
        const auto lease = pool.lease();
        lease.db() << "CREATE TABLE vals (id INTEGER PRIMARY KEY, t VARCHAR(10), r NUMERIC(12,3), i INTEGER, "
                      "b BIGINT, d TIMESTAMP(3), c CHAR(1))";
        lease.db() << "INSERT INTO vals VALUES (1, 'ação', 2.5, 7, 9007199254740993, '2026-12-18 09:30:00.250', 'C')";
        lease.db() << "INSERT INTO vals VALUES (2, NULL, 3, -2147483648, NULL, '2026-12-18', NULL)";
    }
    const std::string query = "SELECT t, r, i, b, d, r, i, d, c, i, r FROM vals WHERE id BETWEEN :a AND :b ORDER BY id";
    // The first five are the natural kinds of t, r, i, b and d. After them r, i, d and c are read
    // as text, i as a real and r as an integer.
    const std::vector<Col> cols = {Col::Text, Col::Real, Col::Integer, Col::Integer, Col::DateTime, Col::Text,
                                   Col::Text, Col::Text, Col::Text,    Col::Real,    Col::Integer};
    const appserver::Handler read = [&](soci::session& db, Args&) {
        json rows = json::array();
        for (auto& row : appserver::sql::select(db, query, Params().integer(1).integer(2), cols)) rows.push_back(row);
        return rows;
    };
    Args none;
    const json kept = appserver::runCall(pool, read, none, Access::Read).toJson();
    const json again = appserver::runCall(pool, read, none, Access::Read).toJson();
    json soci;
    {
        const auto lease = pool.lease();
        soci = read(lease.db(), none).toJson();
    }
    EXPECT_EQ(kept, soci);
    EXPECT_EQ(again, soci);
    // As kept equals soci, this holds for both: a BIGINT column arrives whole through SOCI too,
    // unlike the big integer in SQLite.
    EXPECT_EQ(kept[0][3], 9007199254740993LL);
    EXPECT_EQ(kept[0][5], "2.5");
    const appserver::Handler written = [&](soci::session& db, Args&) {
        std::string rows = "[";
        appserver::sql::selectJson(db, query, Params().integer(1).integer(2), cols, rows);
        return appserver::Result::Text(rows + "]");
    };
    EXPECT_EQ(appserver::runCall(pool, written, none, Access::Read).toJson(), soci);

    const appserver::Handler put = [](soci::session& db, Args&) {
        return json(
            appserver::sql::exec(db, "INSERT INTO vals (id, t) VALUES (:a, :b)", Params().integer(10).text("x")));
    };
    // Uses the same id as the writer below. Had the refused call left its row behind, the second
    // insert would fail on the primary key.
    EXPECT_ANY_THROW(appserver::runCall(pool, put, none, Access::Read));
    EXPECT_EQ(appserver::runCall(pool, put, none, Access::Write).toJson(), 1);
    const auto lease = pool.lease();
    int n = 0;
    lease.db() << "SELECT COUNT(*) FROM vals WHERE id = 10", soci::into(n);
    EXPECT_EQ(n, 1);
}

// On PostgreSQL a packet's rows are written as they arrive: a large answer is
// the rows select reads, none writes nothing, and a query that fails part way
// (in the database or in the writing) throws and leaves the session usable.
TEST(KeptStatementsPg, RowsWrittenAsTheyArriveAndAFailureLeavesTheSessionUsable) {
    const auto base = test_support::postgresUrl();
    if (!base) GTEST_SKIP() << "GR_TEST_PG not set";
    test_support::PgDatabase pg(*base);
    SessionPool pool(pg.url(), 1);  // one session: every call below reuses it
    const auto written = [&](const std::string& query, std::vector<Col> cols, long long to) {
        const appserver::Handler fn = [=](soci::session& db, Args&) {
            std::string rows = "[[";  // [[rows...], count]
            const std::size_t n = appserver::sql::selectJson(db, query, Params().integer(to), cols, rows);
            return appserver::Result::Text(rows + "]," + std::to_string(n) + "]");
        };
        Args none;
        return appserver::runCall(pool, fn, none, Access::ReadOne).toJson();
    };
    const std::string series = "SELECT i, 'row ' || i, i / 4.0 FROM generate_series(1, :a) AS i";
    const std::vector<Col> cols = {Col::Integer, Col::Text, Col::Real};
    const json big = written(series, cols, 20000);
    ASSERT_EQ(big[1], 20000);
    ASSERT_EQ(big[0].size(), 20000u);
    EXPECT_EQ(big[0][19999], json::parse(R"([20000, "row 20000", 5000.0])"));
    {
        const auto lease = pool.lease();
        const auto rows = appserver::sql::select(lease.db(), series, Params().integer(20000), cols);
        for (std::size_t i = 0; i < rows.size(); i += 997) EXPECT_EQ(big[0][i], json(rows[i])) << i;
    }
    EXPECT_EQ(written(series, cols, 0), json::parse("[[], 0]"));

    struct Failing {
        const char* what;
        std::string query;
        std::vector<Col> cols;
    };
    const std::vector<Failing> failures = {
        {"a division by zero after 3,000 rows",
         "SELECT 1 / (i - 3001) FROM generate_series(1, :a) AS i",
         {Col::Integer}},
        {"a column too many", "SELECT i, i FROM generate_series(1, :a) AS i", {Col::Integer}},
        {"a text where a number is wanted", "SELECT 'x' || i FROM generate_series(1, :a) AS i", {Col::Real}},
    };
    for (const Failing& f : failures) {
        EXPECT_ANY_THROW(written(f.query, f.cols, 5000)) << f.what;
        EXPECT_EQ(written(series, cols, 3),
                  json::parse(R"([[[1, "row 1", 0.25], [2, "row 2", 0.5], [3, "row 3", 0.75]], 3])"))
            << "after " << f.what;
    }
    try {
        written(failures[0].query, failures[0].cols, 5000);
        FAIL() << "no error";
    } catch (const soci::postgresql_soci_error& e) {
        EXPECT_EQ(e.sqlstate(), "22012");
    }
}

}  // namespace
