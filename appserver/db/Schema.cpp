#include "db/Schema.h"

#include "modules/SchemaText.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace appserver {
namespace {

enum class Kind { Text, Real, Timestamp, Integer, BigInt };

struct ColumnDdl {
    const char* name;
    Kind kind;
    int size;           // characters, Text only
    const char* extra;  // NOT NULL, DEFAULT, CHECK ...
};

struct TableDdl {
    const char* name;
    std::vector<ColumnDdl> columns;
    std::vector<const char*> constraints;
};

constexpr Kind T = Kind::Text;
constexpr Kind R = Kind::Real;
constexpr Kind D = Kind::Timestamp;
constexpr Kind I = Kind::Integer;
constexpr Kind B = Kind::BigInt;

// Version 1. Company tables first (the package reads them directly), then the
// server's own tables. Identifiers are unquoted upper case: PostgreSQL folds
// them to lower case, SQLite ignores case, and the SQL of both reads alike.
const std::vector<TableDdl>& tablesV1() {
    static const std::vector<TableDdl> tables = {
        {"FILIAL",
         {{"CDFILIAL", T, 4, "NOT NULL PRIMARY KEY CHECK (CDFILIAL <> '')"}, {"NMFILIAL", T, 30, "NOT NULL"}},
         {}},
        {"PRODUTO",
         {{"CDPRODUTO", T, 10, "NOT NULL PRIMARY KEY CHECK (CDPRODUTO <> '')"},
          {"CDARVPROD", T, 20, "NOT NULL UNIQUE CHECK (CDARVPROD <> '')"},
          {"NMPRODUTO", T, 50, "NOT NULL"},
          {"SGUNIDADE", T, 10, "NOT NULL"},
          {"CDPRODESTO", T, 10, ""},
          {"VRFATOCONV", R, 0, "NOT NULL DEFAULT 1 CHECK (VRFATOCONV > 0)"}},
         {}},
        {"MARCA",
         {{"CDMARCA", T, 5, "NOT NULL PRIMARY KEY CHECK (CDMARCA <> '')"},
          {"NMMARCA", T, 20, "NOT NULL"},
          {"IDGENERICA", T, 1, "NOT NULL DEFAULT 'N' CHECK (IDGENERICA IN ('S', 'N'))"}},
         {}},
        {"PARAMGERAL",
         {{"CDFILIAL", T, 4, "NOT NULL PRIMARY KEY REFERENCES FILIAL (CDFILIAL)"},
          {"DSPARGERFIS", T, 2048, "NOT NULL DEFAULT 'N'"},
          {"VRPETOLEQTAF", R, 0, "NOT NULL DEFAULT 0 CHECK (VRPETOLEQTAF >= 0)"}},
         {}},
        {"FORNECEDOR",
         {{"CDFORNECED", T, 21, "NOT NULL PRIMARY KEY CHECK (CDFORNECED <> '')"},
          {"NRINSJURFORN", T, 20, "NOT NULL UNIQUE"},
          {"NMRAZSOCFORN", T, 40, "NOT NULL"},
          {"IDTPIJURFORN", T, 1, "NOT NULL"},
          {"IDSITUCADA", T, 1, "NOT NULL DEFAULT 'A' CHECK (IDSITUCADA IN ('A', 'I'))"}},
         {}},
        // Products a branch may stock, with its default warehouse and location.
        {"PRODFILIAL",
         {{"CDFILIAL", T, 4, "NOT NULL REFERENCES FILIAL (CDFILIAL)"},
          {"CDPRODUTO", T, 10, "NOT NULL REFERENCES PRODUTO (CDPRODUTO)"},
          {"IDSITUPROD", T, 1, "NOT NULL DEFAULT 'A' CHECK (IDSITUPROD IN ('A', 'I'))"},
          {"CDALMOXARIFE", T, 6, ""},
          {"CDLOCALESTOQ", T, 6, ""}},
         {"PRIMARY KEY (CDFILIAL, CDPRODUTO)"}},
        // Delivery tolerance of a product in a branch, in percent of the AF
        // quantity; PARAMGERAL.VRPETOLEQTAF applies where there is none.
        {"TOLERPROD",
         {{"CDFILIAL", T, 4, "NOT NULL REFERENCES FILIAL (CDFILIAL)"},
          {"CDPRODUTO", T, 10, "NOT NULL REFERENCES PRODUTO (CDPRODUTO)"},
          {"VRTOLEQTDE", R, 0, "NOT NULL CHECK (VRTOLEQTDE >= 0)"}},
         {"PRIMARY KEY (CDFILIAL, CDPRODUTO)"}},
        // One-row settings of the whole company.
        {"PARAMESTOQUE",
         {{"IDPARAMETRO", I, 0, "NOT NULL PRIMARY KEY CHECK (IDPARAMETRO = 1)"},
          {"IDBLOQFORIRR", T, 1, "NOT NULL DEFAULT 'N' CHECK (IDBLOQFORIRR IN ('S', 'N'))"}},
         {}},
        {"ERROAVISONF",
         {{"IDPARAMETRO", I, 0, "NOT NULL PRIMARY KEY CHECK (IDPARAMETRO = 1)"}, {"IDERROAVISO", T, 1, "NOT NULL"}},
         {}},
        // A supplier is qualified for a branch from DTINIQUALIF to DTFIMQUALIF
        // (inclusive; no end date: open-ended).
        {"QUALIFFORN",
         {{"CDFORNECED", T, 21, "NOT NULL REFERENCES FORNECEDOR (CDFORNECED)"},
          {"CDFILIAL", T, 4, "NOT NULL REFERENCES FILIAL (CDFILIAL)"},
          {"DTINIQUALIF", D, 0, "NOT NULL"},
          {"DTFIMQUALIF", D, 0, ""}},
         {"PRIMARY KEY (CDFORNECED, CDFILIAL, DTINIQUALIF)",
          "CHECK (DTFIMQUALIF IS NULL OR DTFIMQUALIF >= DTINIQUALIF)"}},
        // Supply authorisations: numbered per issuing branch, for one
        // destination branch and one supplier. IDSITUAUTF: A open, P partly
        // settled, B settled, C cancelled.
        {"AUTOFORNE",
         {{"CDFILLANC", T, 4, "NOT NULL REFERENCES FILIAL (CDFILIAL)"},
          {"NRAUTOFORN", T, 10, "NOT NULL CHECK (NRAUTOFORN <> '')"},
          {"CDFILDEST", T, 4, "NOT NULL REFERENCES FILIAL (CDFILIAL)"},
          {"CDFORNECED", T, 21, "NOT NULL REFERENCES FORNECEDOR (CDFORNECED)"},
          {"DTAUTOFORN", D, 0, "NOT NULL"},
          {"CDOPERADOR", T, 12, ""},
          {"VRIMPOSTOT", R, 0, "NOT NULL DEFAULT 0"},
          {"VRTOTALAF", R, 0, "NOT NULL DEFAULT 0"},
          {"IDSITUAUTF", T, 1, "NOT NULL DEFAULT 'A' CHECK (IDSITUAUTF IN ('A', 'P', 'B', 'C'))"}},
         {"PRIMARY KEY (CDFILLANC, NRAUTOFORN)"}},
        // AF items, each scheduled for delivery on DTPROGENTAF.
        {"ITEMAUTF",
         {{"CDFILLANC", T, 4, "NOT NULL"},
          {"NRAUTOFORN", T, 10, "NOT NULL"},
          {"NRSEQITAF", I, 0, "NOT NULL CHECK (NRSEQITAF > 0)"},
          {"CDPRODUTO", T, 10, "NOT NULL REFERENCES PRODUTO (CDPRODUTO)"},
          {"CDMARCA", T, 5, "NOT NULL REFERENCES MARCA (CDMARCA)"},
          {"DTPROGENTAF", D, 0, "NOT NULL"},
          {"QTPROGENTAF", R, 0, "NOT NULL CHECK (QTPROGENTAF > 0)"},
          {"VRPREUNIAF", R, 0, "NOT NULL DEFAULT 0"},
          {"VRPERDESAF", R, 0, "NOT NULL DEFAULT 0"},
          {"VRITEMDESC", R, 0, "NOT NULL DEFAULT 0"},
          {"VRITEMTOTA", R, 0, "NOT NULL DEFAULT 0"},
          {"NRLOTEESTQ", T, 20, ""},
          {"NRSUBLOTE", T, 4, ""},
          {"CDPRODPRODAF", T, 10, ""}},
         {"PRIMARY KEY (CDFILLANC, NRAUTOFORN, NRSEQITAF)",
          "FOREIGN KEY (CDFILLANC, NRAUTOFORN) REFERENCES AUTOFORNE (CDFILLANC, NRAUTOFORN)"}},
        // Delivery headers: the number is unique in the whole company.
        {"ENTREGAMERC",
         {{"CDFILIAL", T, 4, "NOT NULL REFERENCES FILIAL (CDFILIAL)"},
          {"NRENTREGA", T, 10, "NOT NULL CHECK (NRENTREGA <> '')"}},
         {"PRIMARY KEY (CDFILIAL, NRENTREGA)", "UNIQUE (NRENTREGA)"}},
        // Delivery items; the brand is not a foreign key, since a received
        // item outlives a brand removed from the brand table.
        {"ITEMENTREGA",
         {{"CDFILIAL", T, 4, "NOT NULL"},
          {"NRENTREGA", T, 10, "NOT NULL"},
          {"NRSEQITENTR", T, 4, "NOT NULL CHECK (NRSEQITENTR <> '')"},
          {"CDPRODUTO", T, 10, "NOT NULL REFERENCES PRODUTO (CDPRODUTO)"},
          {"QTENTRMERC", R, 0, "NOT NULL CHECK (QTENTRMERC > 0)"},
          {"CDMARCA", T, 5, "NOT NULL CHECK (CDMARCA <> '')"},
          {"NRLOTEESTQ", T, 20, ""},
          {"CDALMOXARIFE", T, 6, ""},
          {"CDLOCALESTOQ", T, 6, ""},
          {"NRSUBLOTE", T, 4, ""},
          {"IDSTATUSENTR", T, 1, "CHECK (IDSTATUSENTR IN ('', 'A', 'E', 'C'))"},
          {"DTLANCMOVI", D, 0, ""},
          {"CDFILIMOVI", T, 4, ""}},
         {"PRIMARY KEY (CDFILIAL, NRENTREGA, NRSEQITENTR)",
          "FOREIGN KEY (CDFILIAL, NRENTREGA) REFERENCES ENTREGAMERC (CDFILIAL, NRENTREGA)"}},
        // The AF schedules a delivery answers, in the order they were given.
        {"RELACENTRAF",
         {{"CDFILIAL", T, 4, "NOT NULL"},
          {"NRENTREGA", T, 10, "NOT NULL"},
          {"CDFILDEST", T, 4, "NOT NULL"},
          {"CDFILLANC", T, 4, "NOT NULL"},
          {"NRAUTOFORN", T, 10, "NOT NULL"},
          {"DTPROGENTRE", D, 0, "NOT NULL"},
          {"NRSEQRELAC", I, 0, "NOT NULL"}},
         {"PRIMARY KEY (CDFILIAL, NRENTREGA, CDFILDEST, CDFILLANC, NRAUTOFORN, DTPROGENTRE)",
          "FOREIGN KEY (CDFILIAL, NRENTREGA) REFERENCES ENTREGAMERC (CDFILIAL, NRENTREGA)",
          "FOREIGN KEY (CDFILLANC, NRAUTOFORN) REFERENCES AUTOFORNE (CDFILLANC, NRAUTOFORN)"}},
        // The last delivery number drawn, one counter for the whole company.
        {"SEQENTREGA",
         {{"IDSEQUENCIA", I, 0, "NOT NULL PRIMARY KEY CHECK (IDSEQUENCIA = 1)"},
          {"NRULTENTREGA", B, 0, "NOT NULL CHECK (NRULTENTREGA >= 0)"}},
         {}},
    };
    return tables;
}

const std::vector<const char*>& afterTablesV1() {
    static const std::vector<const char*> statements = {
        "CREATE INDEX IXAUTOFORNE_DEST ON AUTOFORNE (CDFILDEST, IDSITUAUTF)",
        "CREATE INDEX IXAUTOFORNE_FORN ON AUTOFORNE (CDFORNECED)",
        "CREATE INDEX IXITEMAUTF_PROG ON ITEMAUTF (CDFILLANC, NRAUTOFORN, DTPROGENTAF)",
        "CREATE INDEX IXITEMAUTF_PROD ON ITEMAUTF (CDPRODUTO, CDMARCA)",
        "CREATE INDEX IXRELACENTRAF_AF ON RELACENTRAF (CDFILLANC, NRAUTOFORN)",
        "INSERT INTO SEQENTREGA (IDSEQUENCIA, NRULTENTREGA) VALUES (1, 0)",
        "INSERT INTO PARAMESTOQUE (IDPARAMETRO, IDBLOQFORIRR) VALUES (1, 'N')",
        "INSERT INTO ERROAVISONF (IDPARAMETRO, IDERROAVISO) VALUES (1, 'C')",
    };
    return statements;
}

// Version 2. The ids of the client changes the server applied, written in the
// transaction that applied them: a change set sent again (its answer was
// lost) skips what it already did instead of doing it twice.
const std::vector<TableDdl>& tablesV2() {
    static const std::vector<TableDdl> tables = {
        {"ALTERAPLICADA",
         {{"IDALTERACAO", T, 100, "NOT NULL PRIMARY KEY CHECK (IDALTERACAO <> '')"}, {"DTAPLICACAO", D, 0, "NOT NULL"}},
         {}},
    };
    return tables;
}

// Version 3. The barcodes printed on the goods (GTIN: EAN-8, UPC-A, EAN-13,
// GTIN-14), several per product (a unit and its box), each of one product.
// The reader checks the check digit; the table keeps digits only, of the
// length their kind has. The digits check is each database's own pattern.
TableDdl barcodesV3(Dialect d) {
    return {
        "CODBARPROD",
        {{"CDBARRA", T, 14, "NOT NULL PRIMARY KEY"},
         {"CDPRODUTO", T, 10, "NOT NULL REFERENCES PRODUTO (CDPRODUTO)"},
         {"IDTIPOBARRA", T, 6, "NOT NULL"}},
        {"CHECK ((IDTIPOBARRA = 'EAN8' AND LENGTH(CDBARRA) = 8) OR (IDTIPOBARRA = 'UPCA' AND LENGTH(CDBARRA) = 12)"
         " OR (IDTIPOBARRA = 'EAN13' AND LENGTH(CDBARRA) = 13) OR (IDTIPOBARRA = 'GTIN14' AND LENGTH(CDBARRA) = 14))",
         d == Dialect::SQLite ? "CHECK (CDBARRA NOT GLOB '*[^0-9]*')" : "CHECK (CDBARRA ~ '^[0-9]+$')"}};
}

std::string typeOf(Kind k, int size, Dialect d) {
    switch (k) {
        case Kind::Text: return "VARCHAR(" + std::to_string(size) + ")";
        case Kind::Real: return "DOUBLE PRECISION";
        case Kind::Timestamp: return d == Dialect::PostgreSQL ? "TIMESTAMP(3)" : "TEXT";
        case Kind::Integer: return "INTEGER";
        case Kind::BigInt: return "BIGINT";
    }
    return {};
}

// SQLite keeps any text in any column: widths and the date-time form are
// checked by the table, as PostgreSQL's types do.
std::string sqliteChecks(const ColumnDdl& c) {
    const std::string name = c.name;
    if (c.kind == Kind::Text) return " CHECK (LENGTH(" + name + ") <= " + std::to_string(c.size) + ")";
    if (c.kind == Kind::Timestamp)
        return " CHECK (" + name +
               " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]*')";
    return {};
}

std::string createTable(const TableDdl& t, Dialect d) {
    std::string sql = std::string("CREATE TABLE ") + t.name + " (";
    bool first = true;
    for (const ColumnDdl& c : t.columns) {
        sql += first ? "\n  " : ",\n  ";
        first = false;
        sql += std::string(c.name) + " " + typeOf(c.kind, c.size, d);
        if (*c.extra) sql += std::string(" ") + c.extra;
        if (d == Dialect::SQLite) sql += sqliteChecks(c);
    }
    for (const char* constraint : t.constraints) sql += std::string(",\n  ") + constraint;
    return sql + "\n)";
}

struct Migration {
    int version;
    const char* description;
    std::vector<std::string> (*statements)(Dialect);
};

std::vector<std::string> version1(Dialect d) {
    std::vector<std::string> out;
    for (const TableDdl& t : tablesV1()) out.push_back(createTable(t, d));
    for (const char* s : afterTablesV1()) out.emplace_back(s);
    return out;
}

std::vector<std::string> version2(Dialect d) {
    std::vector<std::string> out;
    for (const TableDdl& t : tablesV2()) out.push_back(createTable(t, d));
    // Old ids can be pruned by date once no client can still hold them.
    out.emplace_back("CREATE INDEX IXALTERAPLICADA_DT ON ALTERAPLICADA (DTAPLICACAO)");
    return out;
}

std::vector<std::string> version3(Dialect d) {
    return {createTable(barcodesV3(d), d), "CREATE INDEX IXCODBARPROD_PROD ON CODBARPROD (CDPRODUTO)"};
}

// Version 4. Each applied id keeps a digest of its change's content: the id
// sent again with other content is refused, not skipped.
std::vector<std::string> version4(Dialect) { return {"ALTER TABLE ALTERAPLICADA ADD COLUMN HSCONTEUDO VARCHAR(64)"}; }

// Version 5. PostgreSQL plans a kept statement once for all values: from a
// sample holding a few large deliveries it would take every delivery for one
// of thousands of items, and join a delivery's few items to the products by
// reading the whole product table. Deliveries hold tens of items, one in
// twenty rows starting a new one; the declared ratio outlasts every ANALYZE.
std::vector<std::string> version5(Dialect d) {
    if (d != Dialect::PostgreSQL) return {};  // SQLite keeps no statistics unless asked to
    return {"ALTER TABLE ITEMENTREGA ALTER COLUMN NRENTREGA SET (n_distinct = -0.05)"};
}

const std::vector<Migration>& migrations() {
    static const std::vector<Migration> list = {
        {1, "company tables, deliveries, AFs, settings", &version1},
        {2, "ids of the applied client changes", &version2},
        {3, "barcodes of the products", &version3},
        {4, "digests of the applied client changes", &version4},
        {5, "the planner's count of deliveries", &version5},
    };
    return list;
}

const char* versionTable() {
    return "CREATE TABLE IF NOT EXISTS SCHEMA_VERSION (\n"
           "  VERSION INTEGER NOT NULL PRIMARY KEY,\n"
           "  DSVERSAO VARCHAR(100) NOT NULL\n)";
}

}  // namespace

Dialect dialectOf(soci::session& db) {
    const std::string name = db.get_backend_name();
    if (name == "sqlite3") return Dialect::SQLite;
    if (name == "postgresql") return Dialect::PostgreSQL;
    throw std::runtime_error("unsupported database backend: " + name);
}

int schemaVersion() { return migrations().back().version; }

std::string schemaScript(Dialect d) {
    std::string out = std::string(versionTable()) + ";\n\n";
    for (const Migration& m : migrations()) {
        out += "-- version " + std::to_string(m.version) + ": " + m.description + "\n";
        for (const std::string& s : m.statements(d)) out += s + ";\n\n";
    }
    return out;
}

void migrate(soci::session& db) {
    const Dialect d = dialectOf(db);
    // One transaction; concurrent servers starting on one database wait for
    // each other: SQLite by its write lock, PostgreSQL by an advisory lock.
    db << (d == Dialect::SQLite ? "BEGIN IMMEDIATE" : "BEGIN");
    try {
        if (d == Dialect::PostgreSQL) {
            db << "SELECT pg_advisory_xact_lock(11400)";
            db << "SET LOCAL client_min_messages = warning";
        }
        db << versionTable();
        int current = 0;
        soci::indicator ind = soci::i_ok;
        db << "SELECT MAX(VERSION) FROM SCHEMA_VERSION", soci::into(current, ind);
        if (ind == soci::i_null) current = 0;
        if (current > schemaVersion())
            throw std::runtime_error("the database has schema version " + std::to_string(current) +
                                     ", newer than this server's " + std::to_string(schemaVersion()));
        for (const Migration& m : migrations()) {
            if (m.version <= current) continue;
            for (const std::string& s : m.statements(d)) db << s;
            const std::string description = m.description;
            db << "INSERT INTO SCHEMA_VERSION (VERSION, DSVERSAO) VALUES (:v, :d)", soci::use(m.version),
                soci::use(description);
        }
        db << "COMMIT";
    } catch (...) {
        try {
            db << "ROLLBACK";
        } catch (...) {}
        throw;
    }
}

}  // namespace appserver
