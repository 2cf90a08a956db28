// The remote data module "Ger11400.rdmEntEstRecMerc": deliveries, their items
// and AF relations, the AF lists of the import dialog and the figures of the
// delivery consistency check.
#include "core/Method.h"
#include "modules/AppliedChanges.h"
#include "modules/DateTime.h"
#include "modules/Inscricao.h"
#include "modules/Packet.h"
#include "modules/Sql.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace appserver {
namespace {

using nlohmann::json;
using sql::Params;

const char* const kModule = "Ger11400.rdmEntEstRecMerc";

constexpr auto S = FieldType::String;
constexpr auto F = FieldType::Float;
constexpr auto D = FieldType::DateTime;

Result packetOf(soci::session& db, const std::vector<FieldDef>& fields, const std::string& query, Params params) {
    return selectPacket(db, fields, query, std::move(params));
}

// Asks only whether a row came back. The query must select a single integer column, which is why
// the callers write SELECT 1.
bool exists(soci::session& db, const std::string& query, Params params) {
    return !sql::select(db, query, std::move(params), {sql::Col::Integer}).empty();
}

// Counts characters of UTF-8 text, not bytes, so that an accented letter is neither counted twice
// nor cut in half. Text with no more than width characters comes back whole.
std::string truncateChars(const std::string& s, std::size_t width) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls
        // before the lead byte of the first character too many: "ção" with width 2 stops at byte 4
        // and gives "çã".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == width) return s.substr(0, i);
    }
    return s;
}

// The supplier as the AF lists show it: inscription in its shown form, " - ",
// company name; 64 characters at most.
std::string supplierText(const json& inscription, const json& type, const json& name) {
    // The values come straight from database rows, where a column can be null; a null becomes an
    // empty text instead of making get() throw.
    const std::string insc = inscription.is_string() ? inscription.get<std::string>() : "";
    const std::string t = type.is_string() ? type.get<std::string>() : "";
    const std::string n = name.is_string() ? name.get<std::string>() : "";
    // The cut comes last, over the joined text, so it is the end of a long company name that is
    // lost. The width of 64 matches the FORNECEDOR fields below.
    return truncateChars(formatInscription(insc, t) + " - " + n, 64);
}

// Builds the phrase the messages share, such as "entrega 0000000012 da filial 0001". It has no
// leading article, so callers can put "A " or "item 0003 da " before it.
std::string where(const std::string& branch, const std::string& number) {
    return "entrega " + number + " da filial " + branch;
}

// ---- delivery numbers ---------------------------------------------------------

std::string padNumber(long long n) {
    // Pads with zeros to ten places, 42 becoming "0000000042", so that numbers sorted as text also
    // sort by value. A larger number would simply come out longer, which is why drawNumber checks
    // the limit first.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%010lld", n);
    return buf;
}

// Looks for the number without a branch on purpose: a delivery number may be used once in the
// whole company, and callers rely on this to notice one held by another branch.
bool numberInUse(soci::session& db, const std::string& number) {
    return exists(db, "SELECT 1 FROM ENTREGAMERC WHERE NRENTREGA = :a", Params().text(number));
}

// Draws the next number of the company-wide sequence inside the caller's
// transaction (the counter row stays locked until it ends), skipping numbers
// that a delivery already has.
std::string drawNumber(soci::session& db) {
    // A delivery can be stored with a number that was not drawn here, so a drawn one may already
    // be taken. With the counter at 41 and deliveries 42 and 43 present, three rounds return
    // "0000000044" and leave the counter at 44. The bound on the rounds keeps a long run of taken
    // numbers from holding the counter row without end.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const auto rows = sql::select(db,
                                      "UPDATE SEQENTREGA SET NRULTENTREGA = NRULTENTREGA + 1 WHERE IDSEQUENCIA = 1 "
                                      "RETURNING NRULTENTREGA",
                                      {}, {sql::Col::Integer});
        // The UPDATE changes only the row with IDSEQUENCIA 1 and does not create it; without that
        // row nothing is returned and no number can be given.
        if (rows.empty()) throw MethodError("A numeração de entregas não está configurada no servidor.");
        const long long n = rows[0][0].get<long long>();
        // The largest value that still fits the ten characters of NRENTREGA.
        if (n > 9999999999LL) throw MethodError("A numeração de entregas chegou ao limite de 10 dígitos.");
        const std::string number = padNumber(n);
        if (!numberInUse(db, number)) return number;
    }
    throw MethodError("Não foi possível obter um número de entrega livre.");
}

// ---- record sets ------------------------------------------------------------------

const std::vector<FieldDef>& headerFields() {
    // Shared by the plain lookup and by GetEntregMerc_Before, so both answer with the same
    // columns, even when no row is found.
    static const std::vector<FieldDef> f = {{"CDFILIAL", S, 4}, {"NRENTREGA", S, 10}};
    return f;
}

// The order is that of the SELECT in getItEntregaMerc and of the columns in itemRules: rows are
// filled by position, and the ItemCol indexes count along the same list. A column added in one
// place must be added in all of them.
const std::vector<FieldDef>& itemFields() {
    static const std::vector<FieldDef> f = {{"CDFILIAL", S, 4},    {"NRENTREGA", S, 10},   {"NRSEQITENTR", S, 4},
                                            {"CDARVPROD", S, 20},  {"CDPRODUTO", S, 10},   {"NMPRODUTO", S, 50},
                                            {"SGUNIDADE", S, 10},  {"QTENTRMERC", F},      {"CDMARCA", S, 5},
                                            {"NRLOTEESTQ", S, 20}, {"CDALMOXARIFE", S, 6}, {"CDLOCALESTOQ", S, 6},
                                            {"NRSUBLOTE", S, 4},   {"IDSTATUSENTR", S, 1}, {"NMMARCA", S, 20},
                                            {"DTLANCMOVI", D},     {"CDFILIMOVI", S, 4}};
    return f;
}

// Names a row for messages raised while a record set is read. The arguments are column positions,
// since header and item rows share this function; the highest position used must exist in the row.
std::string rowNameOf(const RowValues& v, std::size_t branch, std::size_t number, std::size_t seq) {
    auto text = [&](std::size_t i) {
        // The row may be the very one that is being refused, so a value can be absent or of
        // another type; "?" takes its place and the message still gets built.
        const auto& x = v[i];
        return x && x->is_string() ? x->get<std::string>() : std::string("?");
    };
    std::string name = where(text(branch), text(number));
    // The largest size_t stands for "no sequence column", as the header rules pass it; the name is
    // then that of the delivery alone.
    if (seq != static_cast<std::size_t>(-1)) name = "item " + text(seq) + " da " + name;
    return name;
}

// Both columns are the delivery's key, so a header change has nothing else to carry. Positions 0
// and 1 are the ones setEntregMerc reads.
const RecordSetRules& headerRules() {
    static const RecordSetRules rules{
        {{"CDFILIAL", S, 4, true, true}, {"NRENTREGA", S, 10, true, true}},
        [](const RowValues& v) { return rowNameOf(v, 0, 1, static_cast<std::size_t>(-1)); }};
    return rules;
}

// Stored fields are written; CDARVPROD, NMPRODUTO, SGUNIDADE and NMMARCA come
// from the product and brand tables and are only shown.
const RecordSetRules& itemRules() {
    // Positions in this list are the indexes used by ItemCol and storedItemCols. Moving or
    // inserting a column here without changing those would make the item methods read and write
    // the wrong values.
    static const RecordSetRules rules{{{"CDFILIAL", S, 4, true, true},
                                       {"NRENTREGA", S, 10, true, true},
                                       {"NRSEQITENTR", S, 4, true, true},
                                       {"CDARVPROD", S, 20, false},
                                       {"CDPRODUTO", S, 10},
                                       {"NMPRODUTO", S, 50, false},
                                       {"SGUNIDADE", S, 10, false},
                                       {"QTENTRMERC", F},
                                       {"CDMARCA", S, 5},
                                       {"NRLOTEESTQ", S, 20},
                                       {"CDALMOXARIFE", S, 6},
                                       {"CDLOCALESTOQ", S, 6},
                                       {"NRSUBLOTE", S, 4},
                                       {"IDSTATUSENTR", S, 1},
                                       {"NMMARCA", S, 20, false},
                                       {"DTLANCMOVI", D},
                                       {"CDFILIMOVI", S, 4, true, true}},
                                      [](const RowValues& v) { return rowNameOf(v, 0, 1, 2); }};
    return rules;
}

// The rows of the AF grid sent as a delivery's relation; FORNECEDOR is shown
// only.
const RecordSetRules& relationRules() {
    // setInsRelacEntrega reads these by position: 1 is the AF number, 2 the delivery date, 3 the
    // destination branch and 4 the issuing branch.
    static const RecordSetRules rules{{{"FORNECEDOR", S, 64, false},
                                       {"NRAUTOFORN", S, 10},
                                       {"DTPROGENTAF", D},
                                       {"CDFILDEST", S, 4, true, true},
                                       {"CDFILLANC", S, 4, true, true}},
                                      [](const RowValues& v) {
                                          // Uses positions 1 and 4, the number and the issuing
                                          // branch, as messages about an AF do elsewhere in this
                                          // module.
                                          auto text = [&](std::size_t i) {
                                              return v[i] && v[i]->is_string() ? v[i]->get<std::string>()
                                                                               : std::string("?");
                                          };
                                          return "AF " + text(1) + " da filial " + text(4);
                                      }};
    return rules;
}

// ---- methods: deliveries -------------------------------------------------------------

Result getEntregMerc(soci::session& db, Args& a) {
    // Finds one delivery or none; an unknown delivery is an empty packet here, not an error.
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string number = argCode(a, 1, "entrega", 10);
    return packetOf(db, headerFields(),
                    "SELECT CDFILIAL, NRENTREGA FROM ENTREGAMERC WHERE CDFILIAL = :a AND NRENTREGA = :b",
                    Params().text(branch).text(number));
}

Result getPrxEntrega(soci::session& db, Args&) {
    // The branch argument names the caller's branch only: the numbers come
    // from one sequence for the whole company.
    sql::beginWrite(db);
    // The number is not yet stored as a delivery. What keeps later calls from drawing it again is
    // the counter, which has moved past it, so a number that is never used leaves a gap.
    return drawNumber(db);
}

// The items of a delivery, in the dialect's text: made once, not per call
// (the most frequent read of the receipt screen).
const std::string& itemsQuery(Dialect d) {
    const auto text = [](Dialect dialect) {
        return "SELECT I.CDFILIAL, I.NRENTREGA, I.NRSEQITENTR, P.CDARVPROD, I.CDPRODUTO, P.NMPRODUTO, "
               "P.SGUNIDADE, I.QTENTRMERC, I.CDMARCA, I.NRLOTEESTQ, I.CDALMOXARIFE, I.CDLOCALESTOQ, "
               "I.NRSUBLOTE, I.IDSTATUSENTR, M.NMMARCA, " +
               sql::dateCol(dialect, "I.DTLANCMOVI") +
               ", I.CDFILIMOVI "
               "FROM ITEMENTREGA I "
               "LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO "
               "LEFT JOIN MARCA M ON M.CDMARCA = I.CDMARCA "
               "WHERE I.CDFILIAL = :a AND I.NRENTREGA = :b ORDER BY I.NRSEQITENTR";
    };
    static const std::string sqlite = text(Dialect::SQLite);
    static const std::string postgres = text(Dialect::PostgreSQL);
    return d == Dialect::PostgreSQL ? postgres : sqlite;
}

Result getItEntregaMerc(soci::session& db, Args& a) {
    return packetOf(db, itemFields(), itemsQuery(dialectOf(db)),
                    Params().text(argCode(a, 0, "filial", 4)).text(argCode(a, 1, "entrega", 10)));
}

// NRSEQRELAC is the running number that setInsRelacEntrega gives out, so the AFs come back in the
// order in which they were added to the delivery.
Result getRelacEntrega(soci::session& db, Args& a) {
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string number = argCode(a, 1, "entrega", 10);
    static const std::vector<FieldDef> fields = {{"CDFILIAL", S, 4},  {"NRENTREGA", S, 10},  {"CDFILDEST", S, 4},
                                                 {"CDFILLANC", S, 4}, {"NRAUTOFORN", S, 10}, {"DTPROGENTRE", D}};
    return packetOf(db, fields,
                    "SELECT CDFILIAL, NRENTREGA, CDFILDEST, CDFILLANC, NRAUTOFORN, " +
                        sql::dateCol(dialectOf(db), "DTPROGENTRE") +
                        " FROM RELACENTRAF WHERE CDFILIAL = :a AND NRENTREGA = :b ORDER BY NRSEQRELAC",
                    Params().text(branch).text(number));
}

// Looks an AF up by issuing branch, number and destination branch. The date takes no part in the
// search: it is only handed back in DTPROGENTAF, or as null when none was sent, so finding a row
// does not prove that the AF has a schedule on that day.
Result getConsAutF(soci::session& db, Args& a) {
    const std::string dest = argCode(a, 0, "filial de destino", 4);
    const std::string issuer = argCode(a, 1, "filial de lançamento", 4);
    const std::string af = argText(a, 2, "AF", 10);
    const auto date = argDate(a, 3, "data de entrega");
    static const std::vector<FieldDef> fields = {{"NRAUTOFORN", S, 10},   {"DTPROGENTAF", D},  {"FORNECEDOR", S, 64},
                                                 {"NMRAZSOCFORN", S, 40}, {"CDFILDEST", S, 4}, {"CDFILLANC", S, 4}};
    const auto found =
        sql::select(db,
                    "SELECT A.NRAUTOFORN, F.NRINSJURFORN, F.IDTPIJURFORN, F.NMRAZSOCFORN, A.CDFILDEST, A.CDFILLANC "
                    "FROM AUTOFORNE A JOIN FORNECEDOR F ON F.CDFORNECED = A.CDFORNECED "
                    "WHERE A.CDFILLANC = :a AND A.NRAUTOFORN = :b AND A.CDFILDEST = :c",
                    Params().text(issuer).text(af).text(dest),
                    {sql::Col::Text, sql::Col::Text, sql::Col::Text, sql::Col::Text, sql::Col::Text, sql::Col::Text});
    std::vector<sql::Row> rows;
    // The found columns are rearranged to the order of fields. The supplier text is built here
    // from inscription, type and name, because its formatting is done in code and not in SQL.
    for (const auto& r : found)
        rows.push_back(
            {r[0], date ? json(canonical(*date)) : json(nullptr), supplierText(r[1], r[2], r[3]), r[3], r[4], r[5]});
    return makePacket(fields, std::move(rows));
}

Result getNumero(soci::session& db, Args& a) {
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string number = argCode(a, 1, "entrega", 10);
    const std::string flag = argText(a, 2, "todas", 1);
    static const std::vector<FieldDef> fields = {{"NRENTREGA", S, 10}};
    // "T" lists all numbers of the branch and ignores the one sent. Any other flag, an empty one
    // included, answers that single number if the branch has it, or nothing.
    if (flag == "T")
        return packetOf(db, fields, "SELECT NRENTREGA FROM ENTREGAMERC WHERE CDFILIAL = :a ORDER BY NRENTREGA",
                        Params().text(branch));
    return packetOf(db, fields, "SELECT NRENTREGA FROM ENTREGAMERC WHERE CDFILIAL = :a AND NRENTREGA = :b",
                    Params().text(branch).text(number));
}

// The lock argument is SQL text put after the WHERE clause: empty for a plain look, forShare to
// keep the delivery in place while rows are added to it, forUpdate before it is changed or
// deleted.
bool headerExists(soci::session& db, const std::string& branch, const std::string& number, const std::string& lock) {
    return exists(db, "SELECT 1 FROM ENTREGAMERC WHERE CDFILIAL = :a AND NRENTREGA = :b" + lock,
                  Params().text(branch).text(number));
}

// The checks run from the plainest cause to the rarest so that the message names the real one:
// missing values, unknown branch, delivery already there, number held elsewhere.
void insertHeader(soci::session& db, const std::string& branch, const std::string& number) {
    const std::string name = where(branch, number);
    if (branch.empty() || number.empty())
        throw MethodError("A filial e o número da entrega devem ser informados; nada foi gravado.");
    if (!exists(db, "SELECT 1 FROM FILIAL WHERE CDFILIAL = :a", Params().text(branch)))
        throw MethodError("Filial " + branch + " não cadastrada; nada foi gravado.");
    if (headerExists(db, branch, number, ""))
        throw MethodError("A " + name + " já existe (incluída por outro usuário). Verifique a entrega.");
    // The same branch was ruled out just above, so a hit here can only be another branch's
    // delivery. Swapping the two checks would blame another branch for a delivery of this one.
    if (numberInUse(db, number))
        throw MethodError("O número de entrega " + number + " já é usado por outra filial. Verifique a entrega.");
    // Another call can insert the same delivery between the checks and this statement. The
    // conflict clause turns that into zero inserted rows, which is reported like the earlier check
    // instead of as a database error.
    if (sql::exec(db, "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES (:a, :b) ON CONFLICT DO NOTHING",
                  Params().text(branch).text(number)) == 0)
        throw MethodError("A " + name + " já existe (incluída por outro usuário). Verifique a entrega.");
}

void deleteHeader(soci::session& db, const std::string& branch, const std::string& number) {
    const std::string name = where(branch, number);
    // The header is locked before its items are counted. insertItem takes a share lock on the same
    // row, so no item can be slipped in between the check and the deletion.
    if (!headerExists(db, branch, number, sql::forUpdate(dialectOf(db))))
        throw MethodError("A " + name + " já foi excluída por outro usuário. Verifique a entrega.");
    // Items are never removed along with the header; the clerk has to delete them first.
    if (exists(db, "SELECT 1 FROM ITEMENTREGA WHERE CDFILIAL = :a AND NRENTREGA = :b",
               Params().text(branch).text(number)))
        throw MethodError("A " + name + " ainda tem itens e não pode ser excluída. Verifique a entrega.");
    // The AF relation belongs to the delivery and goes with it.
    sql::exec(db, "DELETE FROM RELACENTRAF WHERE CDFILIAL = :a AND NRENTREGA = :b", Params().text(branch).text(number));
    // The header goes last, after the relation rows that refer to it.
    sql::exec(db, "DELETE FROM ENTREGAMERC WHERE CDFILIAL = :a AND NRENTREGA = :b", Params().text(branch).text(number));
}

// A change of a change set read before the transaction, with its claim
// when it carries an id.
struct PreparedChange {
    Change change;
    std::optional<AppliedChanges::Claim> claim;
};

std::vector<PreparedChange> prepareChanges(const json& delta, const RecordSetRules& rules) {
    std::vector<PreparedChange> out;
    for (Change& c : readChangeSet(delta, rules)) {
        std::optional<AppliedChanges::Claim> claim;
        if (c.id) claim = AppliedChanges::claimOf(*c.id, changeContent(c));
        out.push_back({std::move(c), std::move(claim)});
    }
    return out;
}

Work setEntregMerc(const Args& a) {
    return [changes = prepareChanges(a.at(0), headerRules())](soci::session& db) -> Result {
        sql::beginWrite(db);
        AppliedChanges applied(db);
        for (const auto& [c, claim] : changes) {
            if (claim && !applied.claim(*claim)) continue;  // applied by an earlier call
            switch (c.op) {
                case Change::Op::Insert: insertHeader(db, textValue(c.newValues, 0), textValue(c.newValues, 1)); break;
                case Change::Op::Modify: {
                    const std::string branch = textValue(c.oldValues, 0);
                    const std::string number = textValue(c.oldValues, 1);
                    const bool keyChanged = (c.newValues[0] && textValue(c.newValues, 0) != branch) ||
                                            (c.newValues[1] && textValue(c.newValues, 1) != number);
                    if (keyChanged)
                        throw MethodError("A filial e o número de uma entrega não podem ser alterados (" +
                                          where(branch, number) + "); nada foi gravado.");
                    if (!headerExists(db, branch, number, sql::forUpdate(dialectOf(db))))
                        throw MethodError("A " + where(branch, number) +
                                          " foi excluída por outro usuário. Verifique a entrega.");
                    break;
                }
                case Change::Op::Delete: deleteHeader(db, textValue(c.oldValues, 0), textValue(c.oldValues, 1)); break;
            }
        }
        return nullptr;
    };
}

// Runs as a reader for an existing delivery (the common case, before every
// item saved); drawing a new number makes it a writer.
Result getEntregMercBefore(soci::session& db, Args& a) {
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string number = argCode(a, 1, "entrega", 10);
    // The same code serves both kinds of run. A run that may write begins its write before the
    // lookup, so that the lookup and the drawn number belong to one transaction.
    const bool writer = sql::mayWrite(db);
    if (writer) sql::beginWrite(db);
    // Three outcomes for a number that was sent: the delivery exists and is returned; nobody has
    // the number and an empty packet lets the caller keep it; or only another branch has it, and
    // the code falls through to draw a new one.
    if (!number.empty()) {
        // A tree: its rows decide what comes next.
        json header = makePacket(
            headerFields(),
            sql::select(db, "SELECT CDFILIAL, NRENTREGA FROM ENTREGAMERC WHERE CDFILIAL = :a AND NRENTREGA = :b",
                        Params().text(branch).text(number), columnsOf(headerFields())));
        // The delivery exists, or its number is still free for this branch.
        if (!header["rows"].empty() || !numberInUse(db, number)) return header;
    }
    // No number, or another branch's delivery took it: a new one.
    if (!writer) throw NeedsWriter();
    // The drawn number is handed back through the second argument, in place of the one received.
    // The packet returned next to it is empty because the new delivery has no header row yet.
    a[1] = drawNumber(db);
    return makePacket(headerFields(), {});
}

// ---- methods: items ----------------------------------------------------------------

enum ItemCol : std::size_t { iFilial = 0, iEntrega = 1, iSeq = 2, iProduto = 4, iQuant = 7, iMarca = 8, iStatus = 13 };

// Stored item columns, in table order, with their rule index.
struct StoredCol {
    // Column name in ITEMENTREGA; it is put into SQL text, so it must come from this fixed list
    // and never from a request.
    const char* column;
    // Position of the same column in itemRules, and so in the old and new values of a change.
    std::size_t rule;
};
// The one list from which the INSERT, the UPDATE and the checking SELECT are built. The gaps in
// the indexes (3, 5, 6 and 14) are the columns that are only shown. Its 13 entries use the
// placeholders :a to :m, and the single-letter scheme leaves room for 26.
const std::vector<StoredCol>& storedItemCols() {
    static const std::vector<StoredCol> cols = {
        {"CDFILIAL", 0},      {"NRENTREGA", 1},   {"NRSEQITENTR", 2},   {"CDPRODUTO", 4},     {"QTENTRMERC", 7},
        {"CDMARCA", 8},       {"NRLOTEESTQ", 9},  {"CDALMOXARIFE", 10}, {"CDLOCALESTOQ", 11}, {"NRSUBLOTE", 12},
        {"IDSTATUSENTR", 13}, {"DTLANCMOVI", 15}, {"CDFILIMOVI", 16}};
    return cols;
}

// Adds one value to the parameters; they are matched to placeholders by order, so each call must
// follow the placeholder it belongs to. Absent and null both become NULL, which suits an insert;
// modifyItem leaves absent values out before it gets here, so there a NULL means the clerk emptied
// the field.
void bindValue(Params& p, const std::optional<json>& v, FieldType type) {
    if (!v || v->is_null()) {
        p.null();
    } else if (type == FieldType::Float) {
        p.real(v->get<double>());
    } else {
        p.text(v->get<std::string>());
    }
}

// What a quantity column keeps: 15 significant digits of a double, at most 9
// before the decimal point and 6 after it. Within this range every value reads
// back as it was written on both databases, and no sum of a delivery's items
// (at most 9999 of them) comes near the largest double.
constexpr double kMinQuantity = 0.000001;
constexpr double kMaxQuantity = 999999999.999999;
const char* const kQuantityRangeText = "0,000001 e 999999999,999999";

// A NaN fails both comparisons and so is out of range, though it would pass a test for "not
// greater than zero".
bool quantityInRange(double q) { return q >= kMinQuantity && q <= kMaxQuantity; }

// Old and stored values agree; an empty text and no text count as the same.
bool sameValue(const std::optional<json>& old, const json& stored) {
    const json o = old ? *old : json(nullptr);
    auto blank = [](const json& v) {
        return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
    };
    // Once either side is blank, the two agree only if both are. A null original therefore matches
    // a stored empty text, but not a stored "X".
    if (blank(o) || blank(stored)) return blank(o) && blank(stored);
    // Numbers are compared by value as doubles, so 5 and 5.0 agree. Everything else must be equal
    // as it stands; dates too are compared as text, character by character.
    if (o.is_number() && stored.is_number()) return o.get<double>() == stored.get<double>();
    return o == stored;
}

void checkNewItemValues(soci::session& db, const RowValues& v, const std::string& name, bool insert) {
    auto present = [&](std::size_t i) { return insert || v[i].has_value(); };
    auto blank = [&](std::size_t i) { return textValue(v, i).empty(); };
    if (present(iProduto) && blank(iProduto))
        throw MethodError("O produto do " + name + " deve ser informado; nada foi gravado.");
    if (present(iMarca) && blank(iMarca))
        throw MethodError("A marca do " + name + " deve ser informada; nada foi gravado.");
    if (present(iQuant) && (!v[iQuant] || v[iQuant]->is_null() || v[iQuant]->get<double>() <= 0))
        throw MethodError("A quantidade do " + name + " deve ser maior que zero; nada foi gravado.");
    if (present(iQuant) && !quantityInRange(v[iQuant]->get<double>()))
        throw MethodError("A quantidade do " + name + " deve estar entre " + kQuantityRangeText +
                          "; nada foi gravado.");
    if (v[iStatus]) {
        const std::string s = textValue(v, iStatus);
        if (s == "C")
            throw MethodError("A situação \"C\" do " + name + " é dada fora do recebimento; nada foi gravado.");
        if (!s.empty() && s != "A" && s != "E")
            throw MethodError("Situação \"" + s + "\" inválida no " + name + "; nada foi gravado.");
    }
    bool product = true, brand = true;
    if (v[iProduto] && v[iMarca]) {
        // Both in one statement: one round trip to the database, not two.
        const auto row = sql::select(db,
                                     "SELECT (SELECT 1 FROM PRODUTO WHERE CDPRODUTO = :a), "
                                     "(SELECT 1 FROM MARCA WHERE CDMARCA = :b)",
                                     Params().text(textValue(v, iProduto)).text(textValue(v, iMarca)),
                                     {sql::Col::Integer, sql::Col::Integer})
                             .at(0);
        product = !row[0].is_null();
        brand = !row[1].is_null();
    } else if (v[iProduto]) {
        product = exists(db, "SELECT 1 FROM PRODUTO WHERE CDPRODUTO = :a", Params().text(textValue(v, iProduto)));
    } else if (v[iMarca]) {
        brand = exists(db, "SELECT 1 FROM MARCA WHERE CDMARCA = :a", Params().text(textValue(v, iMarca)));
    }
    if (!product)
        throw MethodError("Produto " + textValue(v, iProduto) + " não cadastrado (" + name + "); nada foi gravado.");
    if (!brand)
        throw MethodError("Marca " + textValue(v, iMarca) + " não cadastrada (" + name + "); nada foi gravado.");
}

// The insert of every stored item column, built once.
const std::string& insertItemSql() {
    static const std::string text = [] {
        std::string columns, values;
        char placeholder = 'a';
        for (const StoredCol& c : storedItemCols()) {
            if (!columns.empty()) {
                columns += ", ";
                values += ", ";
            }
            columns += c.column;
            values += std::string(":") + placeholder++;
        }
        return "INSERT INTO ITEMENTREGA (" + columns + ") VALUES (" + values + ") ON CONFLICT DO NOTHING";
    }();
    return text;
}

void insertItem(soci::session& db, const RowValues& v) {
    const std::string branch = textValue(v, iFilial);
    const std::string number = textValue(v, iEntrega);
    const std::string seq = textValue(v, iSeq);
    if (branch.empty() || number.empty() || seq.empty())
        throw MethodError("Filial, entrega e sequência do item devem ser informadas; nada foi gravado.");
    const std::string name = "item " + seq + " da " + where(branch, number);
    checkNewItemValues(db, v, name, true);
    if (!headerExists(db, branch, number, sql::forShare(dialectOf(db))))
        throw MethodError("A " + where(branch, number) + " não está cadastrada. Verifique a entrega.");
    Params p;
    for (const StoredCol& c : storedItemCols()) bindValue(p, v[c.rule], itemRules().columns[c.rule].type);
    if (sql::exec(db, insertItemSql(), std::move(p)) == 0)
        throw MethodError("O " + name + " já foi incluído por outro usuário. Verifique a entrega.");
}

// A change whose row another user changed or removed meanwhile: the answer
// names the change, so that the client can drop just that one.
class RowConflict : public MethodError {
public:
    using MethodError::MethodError;
};

// The stored row of an item, locked until the call ends, checked against the
// change's original values. Original values with nothing but the key would
// pass any check, so they are refused.
void checkStoredItem(soci::session& db, const RowValues& old, const char* action) {
    // The key is taken from the original values, because they tell which row the client was
    // looking at.
    const std::string branch = textValue(old, iFilial);
    const std::string number = textValue(old, iEntrega);
    const std::string seq = textValue(old, iSeq);
    const std::string name = "item " + seq + " da " + where(branch, number);
    bool beyondKey = false;
    // Counts only stored columns outside the key. Originals that add nothing but a shown column,
    // such as NMPRODUTO, still cannot prove that the row is unchanged.
    for (const StoredCol& c : storedItemCols())
        if (c.rule != iFilial && c.rule != iEntrega && c.rule != iSeq && old[c.rule]) beyondKey = true;
    if (!beyondKey)
        throw MethodError("Os valores originais do " + name +
                          " trazem só a chave; sem os demais campos a alteração não pode ser conferida. "
                          "Nada foi gravado.");
    std::string columns;
    std::vector<sql::Col> cols;
    for (const StoredCol& c : storedItemCols()) {
        if (!columns.empty()) columns += ", ";
        // Dates are selected through dateCol and quantities as doubles, so that the stored values
        // come back in a form that sameValue can compare with the originals.
        const bool date = itemRules().columns[c.rule].type == FieldType::DateTime;
        const bool real = itemRules().columns[c.rule].type == FieldType::Float;
        columns += date ? sql::dateCol(dialectOf(db), c.column) : std::string(c.column);
        cols.push_back(date ? sql::Col::DateTime : real ? sql::Col::Real : sql::Col::Text);
    }
    const auto rows = sql::select(db,
                                  "SELECT " + columns +
                                      " FROM ITEMENTREGA WHERE CDFILIAL = :a AND NRENTREGA = :b "
                                      "AND NRSEQITENTR = :c" +
                                      sql::forUpdate(dialectOf(db)),
                                  Params().text(branch).text(number).text(seq), cols);
    // The row was there when the client read it, so its absence means it was deleted since. This
    // is a conflict over a single change, which the client can drop.
    if (rows.empty()) throw RowConflict("O " + name + " foi excluído por outro usuário. Verifique a entrega.");
    const sql::Row& stored = rows[0];
    const auto& list = storedItemCols();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Tested before the comparison of values on purpose. An item that got status "C" after the
        // client read it would also differ from the originals; the status is the more useful
        // reason to report, and as a plain MethodError it does not mark the change as one to drop.
        if (list[i].rule == iStatus && stored[i].is_string() && stored[i].get<std::string>() == "C")
            throw MethodError("O " + name + " está com situação \"C\" e não pode ser " + action + ".");
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Only the originals that were sent are compared; a column the client left out is not
        // checked. Values line up by position: stored follows storedItemCols, old follows
        // itemRules.
        if (old[list[i].rule] && !sameValue(old[list[i].rule], stored[i]))
            throw RowConflict("O " + name + " foi alterado por outro usuário. Verifique a entrega.");
    }
}

// Updates only the columns the change carries. The key is checked first, then the stored row is
// locked and compared, and only then are the new values checked, so a clerk with an outdated row
// hears about that before anything else.
void modifyItem(soci::session& db, const Change& c) {
    const RowValues& old = c.oldValues;
    const RowValues& v = c.newValues;
    const std::string name =
        "item " + textValue(old, iSeq) + " da " + where(textValue(old, iFilial), textValue(old, iEntrega));
    if (textValue(old, iFilial).empty() || textValue(old, iEntrega).empty() || textValue(old, iSeq).empty())
        throw MethodError("Filial, entrega e sequência do item devem vir nos valores originais; nada foi gravado.");
    // The key may be repeated in the new values as long as it is the same; renumbering an item or
    // moving it to another delivery is refused.
    for (const std::size_t k : {std::size_t{iFilial}, std::size_t{iEntrega}, std::size_t{iSeq}})
        if (v[k] && textValue(v, k) != textValue(old, k))
            throw MethodError("A filial, a entrega e a sequência do " + name +
                              " não podem ser alteradas; nada foi gravado.");
    checkStoredItem(db, old, "alterado");
    checkNewItemValues(db, v, name, false);
    std::string sets;
    Params p;
    char placeholder = 'a';
    for (const StoredCol& col : storedItemCols()) {
        // A column absent from the new values stays out of the SET list and keeps its stored
        // value. The key columns were proved equal above and need no writing.
        if (col.rule == iFilial || col.rule == iEntrega || col.rule == iSeq || !v[col.rule]) continue;
        if (!sets.empty()) sets += ", ";
        sets += std::string(col.column) + " = :" + placeholder++;
        bindValue(p, v[col.rule], itemRules().columns[col.rule].type);
    }
    // A change that carries no stored column besides the key ends here; the UPDATE would have an
    // empty SET list, which is not valid SQL.
    if (sets.empty()) return;
    // The key follows the new values because the WHERE clause follows the SET list. With two
    // changed columns those are :a and :b, and the key becomes :c, :d and :e.
    p.text(textValue(old, iFilial)).text(textValue(old, iEntrega)).text(textValue(old, iSeq));
    // Each declarator is finished before the next begins, so the three letters come out in order.
    // Ten SET columns at most plus three for the key end at :m.
    const std::string k1(1, placeholder++), k2(1, placeholder++), k3(1, placeholder++);
    sql::exec(db,
              "UPDATE ITEMENTREGA SET " + sets + " WHERE CDFILIAL = :" + k1 + " AND NRENTREGA = :" + k2 +
                  " AND NRSEQITENTR = :" + k3,
              std::move(p));
}

// A delete is held to the same proof as a modification: an item that another clerk changed is not
// deleted on the strength of an old view of it.
void deleteItem(soci::session& db, const Change& c) {
    const RowValues& old = c.oldValues;
    if (textValue(old, iFilial).empty() || textValue(old, iEntrega).empty() || textValue(old, iSeq).empty())
        throw MethodError("Filial, entrega e sequência do item devem vir nos valores originais; nada foi gravado.");
    checkStoredItem(db, old, "excluído");
    // checkStoredItem has found and locked this row in the same call, so the number of deleted
    // rows needs no check.
    sql::exec(db, "DELETE FROM ITEMENTREGA WHERE CDFILIAL = :a AND NRENTREGA = :b AND NRSEQITENTR = :c",
              Params().text(textValue(old, iFilial)).text(textValue(old, iEntrega)).text(textValue(old, iSeq)));
}

Work setItEntregaMerc(const Args& a) {
    return [changes = prepareChanges(a.at(0), itemRules())](soci::session& db) -> Result {
        sql::beginWrite(db);
        AppliedChanges applied(db);
        for (const auto& [c, claim] : changes) {
            // Applied by an earlier call; an id applied with other content is refused
            // as a plain refusal (not as a row conflict): the clerk keeps the change.
            if (claim && !applied.claim(*claim)) continue;
            try {
                switch (c.op) {
                    case Change::Op::Insert: insertItem(db, c.newValues); break;
                    case Change::Op::Modify: modifyItem(db, c); break;
                    case Change::Op::Delete: deleteItem(db, c); break;
                }
            } catch (const RowConflict& e) {
                if (!c.id) throw;
                throw MethodError(e.what(), *c.id);
            }
        }
        return nullptr;
    };
}

Work setInsRelacEntrega(const Args& a) {
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string number = argCode(a, 1, "entrega", 10);
    std::vector<RowValues> rows = readPacketRows(a.at(2), relationRules());
    if (branch.empty() || number.empty())
        throw MethodError("A filial e o número da entrega devem ser informados; nada foi gravado.");
    return [branch, number, rows = std::move(rows)](soci::session& db) -> Result {
        sql::beginWrite(db);
        const Dialect d = dialectOf(db);
        if (!headerExists(db, branch, number, sql::forShare(d)))
            throw MethodError("A " + where(branch, number) + " não está cadastrada. Verifique a entrega.");
        long long seq = sql::select(db,
                                    "SELECT COALESCE(MAX(NRSEQRELAC), 0) FROM RELACENTRAF "
                                    "WHERE CDFILIAL = :a AND NRENTREGA = :b",
                                    Params().text(branch).text(number), {sql::Col::Integer})[0][0]
                            .get<long long>();
        for (const RowValues& r : rows) {
            const std::string af = textValue(r, 1), dest = textValue(r, 3), issuer = textValue(r, 4);
            const std::string name = "AF " + af + " da filial " + issuer;
            if (af.empty() || dest.empty() || issuer.empty() || !r[2] || r[2]->is_null())
                throw MethodError("A " + name + " veio sem número, filiais ou data de entrega; nada foi gravado.");
            if (!exists(db, "SELECT 1 FROM AUTOFORNE WHERE CDFILLANC = :a AND NRAUTOFORN = :b AND CDFILDEST = :c",
                        Params().text(issuer).text(af).text(dest)))
                throw MethodError("A " + name + " para a filial " + dest + " não está cadastrada; nada foi gravado.");
            // A relation already there (sent twice, or by another clerk) is kept as it is.
            if (sql::exec(db,
                          "INSERT INTO RELACENTRAF (CDFILIAL, NRENTREGA, CDFILDEST, CDFILLANC, NRAUTOFORN, "
                          "DTPROGENTRE, NRSEQRELAC) VALUES (:a, :b, :c, :d, :e, :f, :g) ON CONFLICT DO NOTHING",
                          Params()
                              .text(branch)
                              .text(number)
                              .text(dest)
                              .text(issuer)
                              .text(af)
                              .text(r[2]->get<std::string>())
                              .integer(seq + 1)) > 0)
                ++seq;
        }
        return nullptr;
    };
}

// ---- methods: consistency check ------------------------------------------------------------

Result getConsiteErros(soci::session& db, Args&) {
    // Has no filter and no order: one row comes back for each row of ERROAVISONF.
    return packetOf(db, {{"IDERROAVISO", S, 1}}, "SELECT IDERROAVISO FROM ERROAVISONF", {});
}

// Adds up the items by product and brand: two items of 2 and 3 with the same product and brand
// come back as one row of 5, while another brand of that product has its own row. This is the
// received side of the check; getTotalAF gives the scheduled side for one such pair.
Result getTotItEntrega(soci::session& db, Args& a) {
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string number = argCode(a, 1, "entrega", 10);
    static const std::vector<FieldDef> fields = {
        {"CDFILIAL", S, 4}, {"NRENTREGA", S, 10}, {"CDMARCA", S, 5}, {"CDPRODUTO", S, 10}, {"QTENTRMERC", F}};
    return packetOf(db, fields,
                    "SELECT CDFILIAL, NRENTREGA, CDMARCA, CDPRODUTO, SUM(QTENTRMERC) FROM ITEMENTREGA "
                    "WHERE CDFILIAL = :a AND NRENTREGA = :b "
                    "GROUP BY CDFILIAL, NRENTREGA, CDMARCA, CDPRODUTO ORDER BY CDPRODUTO, CDMARCA",
                    Params().text(branch).text(number));
}

// COALESCE takes the first value that is not null, so a product tolerance of 0 is respected and
// does not fall back to the branch. With neither value the answer is 0, and there is one row in
// each case. The branch is bound twice because it appears under two placeholders, :a and :c.
Result getTolerancia(soci::session& db, Args& a) {
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string product = argText(a, 1, "produto", 10);
    // The product's own tolerance in the branch, else the branch's general one.
    return packetOf(db, {{"VRTOLEQTDE", F}},
                    "SELECT COALESCE("
                    "(SELECT VRTOLEQTDE FROM TOLERPROD WHERE CDFILIAL = :a AND CDPRODUTO = :b), "
                    "(SELECT VRPETOLEQTAF FROM PARAMGERAL WHERE CDFILIAL = :c), 0)",
                    Params().text(branch).text(product).text(branch));
}

// Starts from the delivery's relation and follows issuing branch, AF number and date to the
// scheduled items. The date matters: an AF scheduled for two days counts only with the day that
// was related. With no match the sum is null and becomes 0.
Result getTotalAF(soci::session& db, Args& a) {
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string number = argCode(a, 1, "entrega", 10);
    const std::string brand = argText(a, 2, "marca", 5);
    const std::string product = argText(a, 3, "produto", 10);
    // Scheduled quantity of the product and brand over the AF schedules the
    // delivery is related to.
    return packetOf(db, {{"QTPROGENTAF", F}},
                    "SELECT COALESCE(SUM(I.QTPROGENTAF), 0) FROM RELACENTRAF R "
                    "JOIN AUTOFORNE A ON A.CDFILLANC = R.CDFILLANC AND A.NRAUTOFORN = R.NRAUTOFORN "
                    "AND A.CDFILDEST = R.CDFILDEST "
                    "JOIN ITEMAUTF I ON I.CDFILLANC = R.CDFILLANC AND I.NRAUTOFORN = R.NRAUTOFORN "
                    "AND I.DTPROGENTAF = R.DTPROGENTRE "
                    "WHERE R.CDFILIAL = :a AND R.NRENTREGA = :b AND I.CDMARCA = :c AND I.CDPRODUTO = :d",
                    Params().text(branch).text(number).text(brand).text(product));
}

// ---- methods: AF lists of the import dialog ---------------------------------------------------

enum class Situation { Partial, Open, Both };

// An empty code means no restriction, like "T". An unknown code is refused, since treating it as
// Both would quietly show AFs the clerk did not ask for.
Situation situationOfCode(const std::string& code) {
    if (code == "1") return Situation::Partial;
    if (code == "Z") return Situation::Open;
    if (code == "T" || code.empty()) return Situation::Both;
    throw MethodError("Situação de AF desconhecida: \"" + code + "\".");
}

// The index decides when it is 0 or 1, and the text is then not looked at. With -1 the text
// decides instead, an empty one meaning both situations; any other index is refused.
Situation situationOfChoice(long long index, const std::string& text) {
    if (index == 0) return Situation::Partial;
    if (index == 1) return Situation::Open;
    if (index != -1) throw MethodError("Situação de AF desconhecida.");
    if (text == "Baixa Parcial") return Situation::Partial;
    if (text == "Em Aberto") return Situation::Open;
    if (text.empty()) return Situation::Both;
    throw MethodError("Situação de AF desconhecida: \"" + text + "\".");
}

// The criteria the AF lists share. An empty text or an absent date means no restriction, except
// for the branch, which afWhere applies in each case.
struct AfFilter {
    std::string branch, supplier, inscription, af;
    std::optional<DateTime> from, to;
    Situation situation = Situation::Both;
};

// Keeps the digits alone: "12.345-6" becomes "123456". A text without digits gives an empty one.
std::string digitsOf(const std::string& s) {
    std::string d;
    for (const char c : s)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

// The WHERE clause over AUTOFORNE A, FORNECEDOR F and ITEMAUTF I; only fixed
// SQL text is added, every value is bound.
std::string afWhere(const AfFilter& f, Params& p) {
    // Each clause is added together with its value. The values are matched by order, so a clause
    // and its p.text call must stay side by side and in the same sequence.
    std::string w = " WHERE A.CDFILDEST = :fa";
    p.text(f.branch);
    switch (f.situation) {
        case Situation::Partial: w += " AND A.IDSITUAUTF = 'P'"; break;
        case Situation::Open: w += " AND A.IDSITUAUTF = 'A'"; break;
        // Both still means the situations "A" and "P" only; AFs in any other situation do not
        // appear in these lists.
        case Situation::Both: w += " AND A.IDSITUAUTF IN ('A', 'P')"; break;
    }
    // A supplier code is the exact criterion and wins; the inscription is used only when no code
    // was given.
    if (!f.supplier.empty()) {
        w += " AND A.CDFORNECED = :fb";
        p.text(f.supplier);
    } else if (!f.inscription.empty()) {
        // Typed with or without the picture's literals.
        w += " AND F.NRINSJURFORN IN (:fc, :fd)";
        // Two values for two placeholders: the text as typed and its digits alone, so the stored
        // inscription is found in either of these forms.
        p.text(f.inscription).text(digitsOf(f.inscription));
    }
    if (!f.af.empty()) {
        w += " AND A.NRAUTOFORN = :fe";
        p.text(f.af);
    }
    // The time of day is dropped, so the whole first day is included even if the client sent an
    // hour with it.
    if (f.from) {
        w += " AND I.DTPROGENTAF >= :ff";
        p.text(canonical(startOfDay(*f.from)));
    }
    // The last day is included by comparing with the midnight after it: a final date of 2024-02-28
    // becomes "< 2024-02-29T00:00:00", which also keeps schedules late on the 28th.
    if (f.to) {
        w += " AND I.DTPROGENTAF < :fg";
        p.text(canonical(nextDay(*f.to)));
    }
    return w;
}

const char* const kAfJoin =
    " FROM AUTOFORNE A JOIN FORNECEDOR F ON F.CDFORNECED = A.CDFORNECED "
    "JOIN ITEMAUTF I ON I.CDFILLANC = A.CDFILLANC AND I.NRAUTOFORN = A.NRAUTOFORN";

// The join yields a row for each item of an AF, hence the DISTINCT. Being text, the numbers are
// sorted as text.
Result afNumbers(soci::session& db, const AfFilter& f) {
    Params p;
    const std::string w = afWhere(f, p);
    return packetOf(db, {{"NRAUTOFORN", S, 10}},
                    std::string("SELECT DISTINCT A.NRAUTOFORN") + kAfJoin + w + " ORDER BY A.NRAUTOFORN", std::move(p));
}

// Reads the arguments of two methods that differ only in the AF number. With it there are eight
// and the dates are arguments 4 and 5; without it there are seven and the dates are 3 and 4.
AfFilter numeroFilter(const Args& a, bool withAf) {
    const std::size_t shift = withAf ? 1 : 0;
    AfFilter f;
    f.branch = argCode(a, 0, "filial", 4);
    f.inscription = argText(a, 1, "inscrição", 20);
    f.supplier = argText(a, 2, "fornecedor", 21);
    if (withAf) f.af = argText(a, 3, "AF", 10);
    f.from = argDate(a, 3 + shift, "data inicial");
    f.to = argDate(a, 4 + shift, "data final");
    // -1 is passed as the fallback for the index, the value with which situationOfChoice turns to
    // the text argument that follows.
    f.situation = situationOfChoice(argInteger(a, 5 + shift, "situação", -1), argText(a, 6 + shift, "situação", 20));
    return f;
}

Result getNumeroAF(soci::session& db, Args& a) { return afNumbers(db, numeroFilter(a, true)); }

Result getNumeroAFBefore(soci::session& db, Args& a) { return afNumbers(db, numeroFilter(a, false)); }

// Lists AF schedules for the import. The query does the filtering and grouping; a second pass adds
// the two columns that are not in the tables, IDCHECK and FORNECEDOR.
Result getAutoForneSaida(soci::session& db, Args& a) {
    AfFilter f;
    f.branch = argCode(a, 0, "filial", 4);
    f.supplier = argText(a, 1, "fornecedor", 21);
    f.af = argText(a, 2, "AF", 10);
    const auto from = argDate(a, 3, "data inicial");
    const auto to = argDate(a, 4, "data final");
    const std::string allDates = argText(a, 5, "todas as datas", 1);
    f.situation = situationOfCode(argText(a, 6, "situação", 1));
    // With "T" the dates stay out of the filter even if they were sent; any other flag, an empty
    // one included, applies whichever of the two is present.
    if (allDates != "T") {
        f.from = from;
        f.to = to;
    }
    const Dialect d = dialectOf(db);
    Params p;
    const std::string w = afWhere(f, p);
    // One row per AF schedule: the AF for one delivery date of its items.
    const auto found = sql::select(
        db,
        "SELECT A.NRAUTOFORN, " + sql::dateCol(d, "A.DTAUTOFORN") + ", F.IDTPIJURFORN, " +
            sql::dateCol(d, "I.DTPROGENTAF") +
            ", F.NRINSJURFORN, A.CDFORNECED, F.NMRAZSOCFORN, A.CDOPERADOR, A.VRIMPOSTOT, "
            "A.VRTOTALAF, A.CDFILDEST, A.CDFILLANC" +
            kAfJoin + w +
            " GROUP BY A.NRAUTOFORN, A.DTAUTOFORN, F.IDTPIJURFORN, I.DTPROGENTAF, F.NRINSJURFORN, "
            "A.CDFORNECED, F.NMRAZSOCFORN, A.CDOPERADOR, A.VRIMPOSTOT, A.VRTOTALAF, A.CDFILDEST, "
            "A.CDFILLANC ORDER BY I.DTPROGENTAF, A.NRAUTOFORN, A.CDFILLANC",
        std::move(p),
        {sql::Col::Text, sql::Col::DateTime, sql::Col::Text, sql::Col::DateTime, sql::Col::Text, sql::Col::Text,
         sql::Col::Text, sql::Col::Text, sql::Col::Real, sql::Col::Real, sql::Col::Text, sql::Col::Text});
    // IDCHECK and FORNECEDOR are the two fields without a column in the query. The other twelve
    // take the query's columns, though not at the same positions, because these two shift them.
    static const std::vector<FieldDef> fields = {{"IDCHECK", FieldType::FixedString, 1},
                                                 {"NRAUTOFORN", S, 10},
                                                 {"DTAUTOFORN", D},
                                                 {"IDTPIJURFORN", S, 1},
                                                 {"DTPROGENTAF", D},
                                                 {"NRINSJURFORN", S, 20},
                                                 {"CDFORNECED", S, 21},
                                                 {"FORNECEDOR", S, 64},
                                                 {"NMRAZSOCFORN", S, 40},
                                                 {"CDOPERADOR", S, 12},
                                                 {"VRIMPOSTOT", F},
                                                 {"VRTOTALAF", F},
                                                 {"CDFILDEST", S, 4},
                                                 {"CDFILLANC", S, 4}};
    std::vector<sql::Row> rows;
    // Every row starts with "U" in IDCHECK. The supplier text takes inscription, type and name
    // from r[4], r[2] and r[6]; the query's column order and these indexes must change together.
    for (const auto& r : found)
        rows.push_back({"U", r[0], r[1], r[2], r[3], r[4], r[5], supplierText(r[4], r[2], r[6]), r[6], r[7], r[8], r[9],
                        r[10], r[11]});
    return makePacket(fields, std::move(rows));
}

Result getParamEst(soci::session& db, Args&) {
    return packetOf(db, {{"IDBLOQFORIRR", S, 1}}, "SELECT IDBLOQFORIRR FROM PARAMESTOQUE", {});
}

// Answers the qualification periods of a supplier in one branch that cover the AF's day. An empty
// packet means that none does; it is not raised as an error here.
Result getQualifForn(soci::session& db, Args& a) {
    const std::string branch = argCode(a, 0, "filial", 4);
    const std::string supplier = argText(a, 1, "fornecedor", 21);
    const auto date = argDate(a, 2, "data da AF");
    // Without a date both limits of the period would be undefined, so the call is refused instead
    // of answering for some other day.
    if (!date) throw MethodError("A data da AF deve ser informada para verificar a qualificação do fornecedor.");
    const Dialect d = dialectOf(db);
    // Qualified on the AF's day: the validity began by that day and had not
    // ended before it.
    return packetOf(
        db, {{"CDFORNECED", S, 21}, {"CDFILIAL", S, 4}, {"DTINIQUALIF", D}, {"DTFIMQUALIF", D}},
        "SELECT CDFORNECED, CDFILIAL, " + sql::dateCol(d, "DTINIQUALIF") + ", " + sql::dateCol(d, "DTFIMQUALIF") +
            " FROM QUALIFFORN WHERE CDFORNECED = :a AND CDFILIAL = :b "
            "AND DTINIQUALIF < :c AND (DTFIMQUALIF IS NULL OR DTFIMQUALIF >= :d) "
            "ORDER BY DTINIQUALIF",
        Params().text(supplier).text(branch).text(canonical(nextDay(*date))).text(canonical(startOfDay(*date))));
}

Result getMarca(soci::session& db, Args&) {
    // The brands acceptable for any product; the import adds those of the AF items.
    return packetOf(db, {{"CDMARCA", S, 5}, {"NMMARCA", S, 20}},
                    "SELECT CDMARCA, NMMARCA FROM MARCA WHERE IDGENERICA = 'S' ORDER BY CDMARCA", {});
}

// Gives the items of an AF as the basis for delivery items. The destination branch is held by the
// AF and not by its items, so it is tested through the join; brand and product are outer joins, so
// an item stays listed without them.
Result getItemAutF(soci::session& db, Args& a) {
    const std::string issuer = argCode(a, 0, "filial de lançamento", 4);
    const std::string dest = argCode(a, 1, "filial de destino", 4);
    const std::string af = argText(a, 2, "AF", 10);
    const auto date = argDate(a, 3, "data de entrega");
    const Dialect d = dialectOf(db);
    static const std::vector<FieldDef> fields = {
        {"CDPRODUTO", S, 10},  {"CDMARCA", S, 5},     {"QTPROGENTAF", F},     {"VRPREUNIAF", F},
        {"VRITEMTOTA", F},     {"VRITEMDESC", F},     {"NMMARCA", S, 20},     {"CDFILDEST", S, 4},
        {"CDFILLANC", S, 4},   {"NRAUTOFORN", S, 10}, {"DTPROGENTAF", D},     {"VRPERDESAF", F},
        {"CDARVPROD", S, 20},  {"NMPRODUTO", S, 50},  {"SGUNIDADE", S, 10},   {"CDPRODESTO", S, 10},
        {"NRLOTEESTQ", S, 20}, {"NRSUBLOTE", S, 4},   {"CDPRODPRODAF", S, 10}};
    Params p;
    p.text(issuer).text(dest).text(af);
    std::string dateFilter;
    // The condition and its value are added together, so the fourth placeholder exists only when a
    // fourth value is bound. The match is on the exact date-time: a plain 2024-05-10 looks for
    // 2024-05-10T00:00:00. Without a date, all schedules of the AF are returned in date order.
    if (date) {
        dateFilter = " AND I.DTPROGENTAF = :d";
        p.text(canonical(*date));
    }
    return packetOf(db, fields,
                    "SELECT I.CDPRODUTO, I.CDMARCA, I.QTPROGENTAF, I.VRPREUNIAF, I.VRITEMTOTA, I.VRITEMDESC, "
                    "M.NMMARCA, A.CDFILDEST, I.CDFILLANC, I.NRAUTOFORN, " +
                        sql::dateCol(d, "I.DTPROGENTAF") +
                        ", I.VRPERDESAF, P.CDARVPROD, P.NMPRODUTO, P.SGUNIDADE, P.CDPRODESTO, I.NRLOTEESTQ, "
                        "I.NRSUBLOTE, I.CDPRODPRODAF "
                        "FROM ITEMAUTF I JOIN AUTOFORNE A ON A.CDFILLANC = I.CDFILLANC AND A.NRAUTOFORN = I.NRAUTOFORN "
                        "LEFT JOIN MARCA M ON M.CDMARCA = I.CDMARCA "
                        "LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO "
                        "WHERE I.CDFILLANC = :a AND A.CDFILDEST = :b AND I.NRAUTOFORN = :c" +
                        dateFilter + " ORDER BY I.DTPROGENTAF, I.NRSEQITAF",
                    std::move(p));
}

// Methods that write (declared Access::Write below): a lock conflict with
// another clerk's call is a refusal the clerk can retry, not a server failure.
Result refusingLockConflicts(const std::function<Result()>& run) {
    try {
        return run();
    } catch (const soci::soci_error& e) {
        if (!sql::isLockConflict(e)) throw;
        throw MethodError(kWriteConflictMessage);
    }
}

template <Result (*Fn)(soci::session&, Args&)>
Result writing(soci::session& db, Args& a) {
    return refusingLockConflicts([&] { return Fn(db, a); });
}

// A writer whose arguments are read before its transaction (see Prepare).
template <Work (*Prep)(const Args&)>
MethodDef prepared(const std::string& module, const char* method, std::size_t argc) {
    return preparedWriter(module, method, argc, [](const Args& a) -> Work {
        return [work = Prep(a)](soci::session& db) { return refusingLockConflicts([&] { return work(db); }); };
    });
}

}  // namespace

// Every reader of this module runs one statement (Access::ReadOne).
std::vector<MethodDef> ger11400Methods() {
    const std::string m = kModule;
    return {
        {m, "GetEntregMerc", 2, &getEntregMerc, Access::ReadOne},
        {m, "GetPrxEntrega", 1, &writing<&getPrxEntrega>, Access::Write},
        {m, "GetItEntregaMerc", 2, &getItEntregaMerc, Access::ReadOne},
        {m, "GetRelacEntrega", 2, &getRelacEntrega, Access::ReadOne},
        {m, "GetConsAutF", 4, &getConsAutF, Access::ReadOne},
        {m, "GetNumero", 3, &getNumero, Access::ReadOne},
        prepared<&setEntregMerc>(m, "SetEntregMerc", 1),
        {m, "GetEntregMerc_Before", 2, &writing<&getEntregMercBefore>, Access::ReadFirst},
        prepared<&setItEntregaMerc>(m, "SetItEntregaMerc", 1),
        prepared<&setInsRelacEntrega>(m, "SetInsRelacEntrega", 3),
        {m, "GetConsiteErros", 0, &getConsiteErros, Access::ReadOne},
        {m, "GetTotItEntrega", 2, &getTotItEntrega, Access::ReadOne},
        {m, "GetTolerancia", 2, &getTolerancia, Access::ReadOne},
        {m, "GetTotalAF", 4, &getTotalAF, Access::ReadOne},
        {m, "GetNumeroAF", 8, &getNumeroAF, Access::ReadOne},
        {m, "GetNumeroAF_Before", 7, &getNumeroAFBefore, Access::ReadOne},
        {m, "GetAutoForne_Saida", 7, &getAutoForneSaida, Access::ReadOne},
        {m, "GetParamEst", 0, &getParamEst, Access::ReadOne},
        {m, "GetQualifForn", 3, &getQualifForn, Access::ReadOne},
        {m, "GetMarca", 0, &getMarca, Access::ReadOne},
        {m, "GetItemAutF", 4, &getItemAutF, Access::ReadOne},
    };
}

}  // namespace appserver
