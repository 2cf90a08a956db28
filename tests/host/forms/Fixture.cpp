/*
 * Builds the database that the form tests run on, in a new SQLite file or in a given PostgreSQL
 * database, and sets the leak checker's exceptions for the test program. The constructor opens a
 * session, keeps the matching connection string for the host's own connection, creates the schema
 * and then inserts the rows. Branches, products and brands go in before the deliveries and items
 * that carry their codes.
 */
#include "tests/host/forms/Fixture.h"

#include "core/PgConnect.h"
#include "db/Schema.h"

#include <soci/soci.h>

namespace formtest {

CompanyDb::CompanyDb(const std::string& postgresUrl) {
    if (postgresUrl.empty()) {
        const std::filesystem::path file = dir_ / "company.db";
        session_ = std::make_unique<soci::session>("sqlite3", "db=" + file.string());
        connection_ = "sqlite:" + file.string();
    } else {
        session_ = std::make_unique<soci::session>("postgresql", appserver::postgresConnectString(postgresUrl));
        connection_ = postgresUrl;
    }
    soci::session& db = *session_;
    appserver::migrate(db);
    // Either all the fixture rows go in or none: if an insert throws, the transaction is rolled
    // back when tx is destroyed. The commit also makes the rows visible to connections opened
    // later with connection().
    soci::transaction tx(db);
    db << "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Filial Centro')";
    db << "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0002', 'Filial Campinas')";
    db << "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE) VALUES "
          "('0000000001', '01.01.000001', 'Arroz agulhinha', 'KG')";
    db << "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE) VALUES "
          "('0000000002', '01.01.000002', 'Feijão carioca', 'KG')";
    db << "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE) VALUES "
          "('0000000003', '01.02.000001', 'Açúcar cristal', 'KG')";
    db << "INSERT INTO MARCA (CDMARCA, NMMARCA) VALUES ('00001', 'Tio Ari')";
    db << "INSERT INTO MARCA (CDMARCA, NMMARCA) VALUES ('00002', 'Camil')";
    db << "INSERT INTO MARCA (CDMARCA, NMMARCA) VALUES ('00003', 'União')";
    db << "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES ('0001', '0000000012')";
    db << "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES ('0002', '0000000013')";
    const char* item =
        "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA, IDSTATUSENTR) "
        "VALUES (:f, :e, :s, :p, :q, :m, :st)";
    struct Item {
        const char *f, *e, *s, *p;
        double q;
        const char *m, *st;
    };
    for (const Item& i : {Item{"0001", "0000000012", "0001", "0000000001", 10.0, "00001", "A"},
                          Item{"0001", "0000000012", "0002", "0000000002", 2.5, "00002", "A"},
                          Item{"0001", "0000000012", "0003", "0000000003", 7.0, "00003", "E"},
                          Item{"0002", "0000000013", "0001", "0000000001", 4.0, "00002", ""}}) {
        // soci::use binds a variable by reference and reads it when the statement runs, so the
        // values are copied into locals that live until then.
        std::string f = i.f, e = i.e, s = i.s, p = i.p, m = i.m, st = i.st;
        double q = i.q;
        db << item, soci::use(f), soci::use(e), soci::use(s), soci::use(p), soci::use(q), soci::use(m), soci::use(st);
    }
    tx.commit();
}

// Defined here and not in the header, where soci::session is only declared: the unique_ptr needs
// the complete type to delete it.
CompanyDb::~CompanyDb() = default;

}  // namespace formtest

// The font configuration library that the PDF renderer uses through cairo
// keeps allocations it never frees; they are not this program's to free.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by its fixed name at run time; each line of the text is
    // one pattern, matched against the stack of a leak.
    return "leak:libfontconfig.so\n";
}
