// Generated data: the demo set that `appserver --init-demo` loads, and large
// sets for the benchmarks. Both are deterministic: the same call gives the
// same rows.
#include "db/Schema.h"

#include "modules/DateTime.h"
#include "modules/Inscricao.h"
#include "modules/Sql.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace appserver {
namespace {

using Cell = std::optional<std::string>;

// Inserts rows in batches, every value bound as text: each database reads it
// by the column's type. The caller flushes the last batch.
class BulkInsert {
public:
    BulkInsert(soci::session& db, std::string table, std::vector<std::string> columns)
        : db_(db),
          table_(std::move(table)),
          columns_(std::move(columns)),
          batchRows_(std::max<std::size_t>(1, 2000 / columns_.size())) {}
    BulkInsert(const BulkInsert&) = delete;
    BulkInsert& operator=(const BulkInsert&) = delete;

    // Rows of `parent` (the referenced table) are written before these.
    void after(BulkInsert& parent) { parent_ = &parent; }

    void add(std::vector<Cell> row) {
        if (row.size() != columns_.size()) throw std::logic_error("row of the wrong width for " + table_);
        rows_.push_back(std::move(row));
        if (rows_.size() >= batchRows_) flush();
    }

    void flush() {
        if (parent_) parent_->flush();
        if (rows_.empty()) return;
        if (dialectOf(db_) == Dialect::SQLite) flushPrepared();
        else flushMultiRow();
        rows_.clear();
    }

private:
    soci::session& db_;
    BulkInsert* parent_ = nullptr;
    std::string table_;
    std::vector<std::string> columns_;
    std::size_t batchRows_;
    std::vector<std::vector<Cell>> rows_;

    std::string head() const {
        std::string sql = "INSERT INTO " + table_ + " (";
        for (std::size_t i = 0; i < columns_.size(); ++i) sql += (i ? ", " : "") + columns_[i];
        return sql + ") VALUES ";
    }

    // SQLite: one prepared statement run over the batch (no round trips).
    void flushPrepared() {
        std::vector<std::vector<std::string>> values(columns_.size());
        std::vector<std::vector<soci::indicator>> nulls(columns_.size());
        for (const auto& row : rows_)
            for (std::size_t i = 0; i < row.size(); ++i) {
                values[i].push_back(row[i].value_or(""));
                nulls[i].push_back(row[i] ? soci::i_ok : soci::i_null);
            }
        std::string marks = "(";
        for (std::size_t i = 0; i < columns_.size(); ++i) marks += (i ? ", :c" : ":c") + std::to_string(i);
        soci::details::prepare_temp_type pt = (db_.prepare << head() + marks + ")");
        for (std::size_t i = 0; i < columns_.size(); ++i) pt, soci::use(values[i], nulls[i]);
        soci::statement st(pt);
        st.execute(true);
    }

    // PostgreSQL: one statement of many rows per batch, one round trip.
    void flushMultiRow() {
        std::string sql = head();
        sql::Params params;
        std::size_t n = 0;
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            sql += r ? ", (" : "(";
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                sql += (i ? ", :p" : ":p") + std::to_string(n++);
                params.optText(rows_[r][i]);
            }
            sql += ")";
        }
        sql::exec(db_, sql, std::move(params));
    }
};

std::string num(long long n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, n);
    return buf;
}

std::string money(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string qty(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

double round2(double v) { return std::round(v * 100.0) / 100.0; }

// Day numbers from 1970-01-01; the demo's AFs are issued from 2026-02-02 on.
constexpr long kFirstAfDay = 20486;
std::string day(long d) { return canonical(fromDays(d)); }

class Transaction {
public:
    explicit Transaction(soci::session& db) : db_(db) {
        db_ << (dialectOf(db_) == Dialect::SQLite ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (open_) {
            try {
                db_ << "ROLLBACK";
            } catch (...) {}
        }
    }
    void commit() {
        db_ << "COMMIT";
        open_ = false;
    }

private:
    soci::session& db_;
    bool open_ = true;
};

bool hasBranches(soci::session& db) {
    int n = 0;
    db << "SELECT COUNT(*) FROM FILIAL", soci::into(n);
    return n > 0;
}

// ---- shared generators ------------------------------------------------------------

const std::array<const char*, 6> kGroups = {"PARAFUSO", "TINTA", "CABO", "LUVA", "FITA", "CIMENTO"};
const std::array<const char*, 6> kUnits = {"UN", "L", "M", "PC", "RL", "KG"};
const std::array<const char*, 10> kKinds = {"SEXTAVADO", "ACRILICA", "FLEXIVEL", "NITRILICA", "ADESIVA",
                                            "ZINCADO",   "EPOXI",    "PARALELO", "TERMICA",   "REFORCADO"};
const std::array<const char*, 6> kSizes = {"PEQUENO", "MEDIO", "GRANDE", "10MM", "25MM", "50MM"};

struct Product {
    std::string code, tree, name, unit, stockCode;
    double factor;
};

Product product(long i) {  // i from 1
    const long g = (i - 1) % static_cast<long>(kGroups.size());
    Product p;
    p.code = num(i, 10);
    p.tree = num(g + 1, 2) + "." + num((i - 1) / 60 % 100 + 1, 2) + "." + num(i, 6);
    p.name = std::string(kGroups[g]) + " " + kKinds[(i / 6) % kKinds.size()] + " " + kSizes[(i / 60) % kSizes.size()] +
             " " + num(i, 4);
    p.unit = kUnits[g];
    // Every tenth product is a box of twelve of the product before it.
    const bool box = i % 10 == 0;
    p.stockCode = box ? num(i - 1, 10) : p.code;
    p.factor = box ? 12 : 1;
    if (box) p.unit = "CX";
    return p;
}

void insertProducts(soci::session& db, long count) {
    BulkInsert ins(db, "PRODUTO", {"CDPRODUTO", "CDARVPROD", "NMPRODUTO", "SGUNIDADE", "CDPRODESTO", "VRFATOCONV"});
    for (long i = 1; i <= count; ++i) {
        const Product p = product(i);
        ins.add({p.code, p.tree, p.name, p.unit, p.stockCode, qty(p.factor)});
    }
    ins.flush();
}

// A GTIN from its digits without the check digit: the weights 3 and 1
// alternate from the right.
std::string gtin(const std::string& body) {
    int sum = 0;
    for (std::size_t k = 0; k < body.size(); ++k) sum += (body[body.size() - 1 - k] - '0') * (k % 2 == 0 ? 3 : 1);
    return body + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Every product carries an EAN-13 of the company's prefix; every thirtieth
// also the GTIN-14 of its case, product 2 a UPC-A and product 3 an EAN-8.
void insertBarcodes(soci::session& db, long count) {
    BulkInsert ins(db, "CODBARPROD", {"CDBARRA", "CDPRODUTO", "IDTIPOBARRA"});
    for (long i = 1; i <= count; ++i) {
        const std::string unit = gtin("7891000" + num(i, 5));
        ins.add({unit, num(i, 10), "EAN13"});
        if (i % 30 == 0) ins.add({gtin("1" + unit.substr(0, 12)), num(i, 10), "GTIN14"});
    }
    ins.add({gtin("04210000" + num(2, 3)), num(2, 10), "UPCA"});
    ins.add({gtin("7890" + num(3, 3)), num(3, 10), "EAN8"});
    ins.flush();
}

struct Supplier {
    std::string code, inscription, name, type;
};

Supplier supplier(long i, const std::string& name) {  // i from 1
    Supplier s;
    s.code = num(1000 + i, 4);
    s.name = name;
    if (i % 4 == 0) {
        s.type = "F";
        s.inscription = personNumber(num((123456789LL + i * 98765431LL) % 1000000000LL, 9));
    } else {
        s.type = "J";
        s.inscription = companyNumber(num((12345678LL + i * 7654321LL) % 100000000LL, 8) + "0001");
    }
    return s;
}

struct AfItem {
    long product;
    long brand;
    long day;
    double quantity, price, discountPct;
};

// Items of AF k: two to six products, some AFs delivered on two dates, every
// seventh AF with a product twice (in two brands).
std::vector<AfItem> afItems(long k, long products, long brands, long itemsOverride, long firstDay) {
    const long n = itemsOverride > 0 ? itemsOverride : 2 + k % 5;
    std::vector<AfItem> items;
    for (long j = 1; j <= n; ++j) {
        AfItem it;
        it.product = (k * 7 + j * 13) % products + 1;
        it.brand = (k + j) % brands + 1;
        it.day = firstDay + (k % 3 == 0 && j % 2 == 0 ? 14 : 0);
        it.quantity = 10.0 * static_cast<double>(1 + (k + j) % 9) + (j == 2 ? 0.5 : 0.0);
        it.price = 1.5 + static_cast<double>((k * j) % 50) * 0.75;
        it.discountPct = k % 4 == 0 ? 5 : 0;
        items.push_back(it);
    }
    if (itemsOverride <= 0 && k % 7 == 0) {
        AfItem twin = items.front();
        twin.brand = twin.brand % brands + 1;
        twin.quantity = 5;
        items.push_back(twin);
    }
    return items;
}

class AfWriter {
public:
    explicit AfWriter(soci::session& db)
        : afs_(db, "AUTOFORNE",
               {"CDFILLANC", "NRAUTOFORN", "CDFILDEST", "CDFORNECED", "DTAUTOFORN", "CDOPERADOR", "VRIMPOSTOT",
                "VRTOTALAF", "IDSITUAUTF"}),
          items_(db, "ITEMAUTF",
                 {"CDFILLANC", "NRAUTOFORN", "NRSEQITAF", "CDPRODUTO", "CDMARCA", "DTPROGENTAF", "QTPROGENTAF",
                  "VRPREUNIAF", "VRPERDESAF", "VRITEMDESC", "VRITEMTOTA", "NRLOTEESTQ", "NRSUBLOTE", "CDPRODPRODAF"}) {
        items_.after(afs_);
    }

    void add(const std::string& issuer, const std::string& number, const std::string& dest,
             const std::string& supplierCode, long afDay, const std::string& operatorCode, const std::string& situation,
             const std::vector<AfItem>& items) {
        double total = 0;
        std::vector<std::vector<Cell>> rows;
        for (const AfItem& it : items) {
            const double gross = it.quantity * it.price;
            const double discount = round2(gross * it.discountPct / 100.0);
            const double value = round2(gross - discount);
            total += value;
            rows.push_back({issuer, number, std::to_string(rows.size() + 1), num(it.product, 10), num(it.brand, 5),
                            day(it.day), qty(it.quantity), money(it.price), money(it.discountPct), money(discount),
                            money(value), std::nullopt, std::nullopt, "REF" + num(it.product % 100000, 5)});
        }
        const double tax = round2(total * 0.12);
        afs_.add({issuer, number, dest, supplierCode, day(afDay), operatorCode, money(tax), money(round2(total + tax)),
                  situation});
        for (auto& row : rows) items_.add(std::move(row));
    }

    void flush() {
        afs_.flush();
        items_.flush();
    }

private:
    BulkInsert afs_;
    BulkInsert items_;
};

// ---- the demo set ------------------------------------------------------------------

constexpr long kDemoProducts = 300;
constexpr long kDemoBrands = 14;
constexpr long kDemoAfs = 40;

const std::array<const char*, 4> kBranches = {"0001", "0002", "0003", "0004"};

struct DemoAf {
    std::string issuer, number, dest, supplier, situation;
    long afDay, firstDay;
    std::vector<AfItem> items;
};

DemoAf demoAf(long k) {
    DemoAf af;
    af.dest = kBranches[(k - 1) % 3];
    af.issuer = k % 4 == 0 ? af.dest : "0001";
    af.number = num(100 + k, 10);
    af.supplier = num(1000 + (k - 1) % 12 + 1, 4);
    af.situation = k % 17 == 0 ? "C" : k % 13 == 0 ? "B" : k % 5 == 0 ? "P" : "A";
    af.afDay = kFirstAfDay + k % 20;
    af.firstDay = af.afDay + 10 + k % 7;
    af.items = afItems(k, kDemoProducts, kDemoBrands, 0, af.firstDay);
    return af;
}

void demoCompany(soci::session& db) {
    {
        BulkInsert ins(db, "FILIAL", {"CDFILIAL", "NMFILIAL"});
        ins.add({"0001", "Matriz São Paulo"});
        ins.add({"0002", "Filial Campinas"});
        ins.add({"0003", "Filial Santos"});
        ins.add({"0004", "Filial Curitiba"});
        ins.flush();
    }
    {
        // 0002 requires the supplier in the AF import; tolerances 5, 10, 0, 2.5 %.
        BulkInsert ins(db, "PARAMGERAL", {"CDFILIAL", "DSPARGERFIS", "VRPETOLEQTAF"});
        ins.add({"0001", "NNS", "5"});
        ins.add({"0002", "SNN", "10"});
        ins.add({"0003", "N", "0"});
        ins.add({"0004", "N", "2.5"});
        ins.flush();
    }
    {
        static const std::array<const char*, kDemoBrands> names = {
            "AURORA",    "BOREAL", "CASTELO", "DELTA", "ESTRELA",  "FAROL",    "GAIVOTA",
            "HORIZONTE", "IPÊ",    "JATOBÁ",  "LUAR",  "MONTANHA", "NASCENTE", "ORVALHO"};
        BulkInsert ins(db, "MARCA", {"CDMARCA", "NMMARCA", "IDGENERICA"});
        ins.add({"00000", "SEM MARCA", "S"});
        for (long b = 1; b <= kDemoBrands; ++b) ins.add({num(b, 5), names[b - 1], "N"});
        ins.add({"00100", "MARCA PRÓPRIA", "S"});
        ins.flush();
    }
    insertProducts(db, kDemoProducts);
    insertBarcodes(db, kDemoProducts);
    {
        // Registered everywhere but: 0004 lacks every seventh product, every
        // eleventh is inactive in 0003.
        BulkInsert ins(db, "PRODFILIAL", {"CDFILIAL", "CDPRODUTO", "IDSITUPROD", "CDALMOXARIFE", "CDLOCALESTOQ"});
        for (const char* b : kBranches)
            for (long i = 1; i <= kDemoProducts; ++i) {
                if (std::string(b) == "0004" && i % 7 == 0) continue;
                const bool inactive = std::string(b) == "0003" && i % 11 == 0;
                ins.add(
                    {b, num(i, 10), inactive ? "I" : "A", "ALM" + num((i - 1) % 6 / 2 + 1, 3),
                     std::string("A").append(num((i - 1) % 40 + 1, 2)).append("-").append(num((i - 1) % 5 + 1, 2))});
            }
        ins.flush();
    }
    {
        BulkInsert ins(db, "TOLERPROD", {"CDFILIAL", "CDPRODUTO", "VRTOLEQTDE"});
        for (long i = 1; i <= 20; ++i) ins.add({"0001", num(i, 10), "10"});
        ins.add({"0002", num(5, 10), "0"});
        ins.add({"0003", num(8, 10), "15"});
        ins.flush();
    }
}

void demoSuppliers(soci::session& db) {
    static const std::array<const char*, 20> names = {
        "Distribuidora Aurora Ltda", "Comercial Boreal S.A.",       "Ferragens Castelo Ltda",
        "Rosa Maria Figueiredo",     "Tintas Delta Indústria Ltda", "Atacadista Estrela do Sul Ltda",
        "Cabos Farol Eletro Ltda",   "Antônio Carlos Pereira",      "Equipamentos Gaivota EPP",
        "Horizonte Materiais S.A.",  "Luvas Ipê Proteção Ltda",     "Helena Duarte Ramos",
        "Jatobá Embalagens Ltda",    "Luar Ferramentas ME",         "Montanha Construções Ltda",
        "Paulo Roberto Nogueira",    "Nascente Química Ltda",       "Orvalho Comércio de Fitas Ltda",
        "Pedreira São Jorge Ltda",   "Beatriz Lima Cardoso"};
    {
        BulkInsert ins(db, "FORNECEDOR", {"CDFORNECED", "NRINSJURFORN", "NMRAZSOCFORN", "IDTPIJURFORN", "IDSITUCADA"});
        for (long i = 1; i <= 20; ++i) {
            const Supplier s = supplier(i, names[i - 1]);
            // 1006 and 1013 are inactive.
            ins.add({s.code, s.inscription, s.name, s.type, i == 6 || i == 13 ? "I" : "A"});
        }
        ins.flush();
    }
    // Qualified in every branch for 2025 to 2027, but: 1004 never, 1009 until
    // mid-2025 only, 1015 in 0001 only; person suppliers without end date.
    BulkInsert ins(db, "QUALIFFORN", {"CDFORNECED", "CDFILIAL", "DTINIQUALIF", "DTFIMQUALIF"});
    for (long i = 1; i <= 20; ++i) {
        if (i == 4) continue;
        for (const char* b : kBranches) {
            if (i == 15 && std::string(b) != "0001") continue;
            const std::string code = num(1000 + i, 4);
            if (i == 9) ins.add({code, b, "2024-01-01T00:00:00", "2025-06-30T00:00:00"});
            else if (i % 4 == 0) ins.add({code, b, "2025-01-01T00:00:00", std::nullopt});
            else ins.add({code, b, "2025-01-01T00:00:00", "2027-12-31T00:00:00"});
        }
    }
    ins.flush();
}

void demoAfs(soci::session& db) {
    AfWriter writer(db);
    for (long k = 1; k <= kDemoAfs; ++k) {
        const DemoAf af = demoAf(k);
        writer.add(af.issuer, af.number, af.dest, af.supplier, af.afDay, "COMPRAS" + num(k % 3 + 1, 2), af.situation,
                   af.items);
    }
    writer.flush();
}

// Deliveries answering demo AFs (AF k delivered on its first date).
struct DemoDelivery {
    std::string branch, number;
    std::vector<long> afs;
};

void demoDeliveries(soci::session& db) {
    const std::vector<DemoDelivery> deliveries = {
        {"0001", num(1, 10), {1}}, {"0002", num(2, 10), {2}},       {"0001", num(3, 10), {4, 7}},
        {"0003", num(4, 10), {}},  {"0002", num(5, 10), {2, 5, 8}},
    };
    BulkInsert headers(db, "ENTREGAMERC", {"CDFILIAL", "NRENTREGA"});
    for (const auto& d : deliveries) headers.add({d.branch, d.number});
    headers.flush();
    BulkInsert relations(
        db, "RELACENTRAF",
        {"CDFILIAL", "NRENTREGA", "CDFILDEST", "CDFILLANC", "NRAUTOFORN", "DTPROGENTRE", "NRSEQRELAC"});
    BulkInsert items(db, "ITEMENTREGA",
                     {"CDFILIAL", "NRENTREGA", "NRSEQITENTR", "CDPRODUTO", "QTENTRMERC", "CDMARCA", "NRLOTEESTQ",
                      "CDALMOXARIFE", "CDLOCALESTOQ", "NRSUBLOTE", "IDSTATUSENTR", "DTLANCMOVI", "CDFILIMOVI"});
    for (const auto& d : deliveries) {
        long relation = 0, seq = 0;
        auto item = [&](long productNo, long brand, double quantity, const char* status) {
            items.add({d.branch, d.number, num(++seq, 4), num(productNo, 10), qty(quantity), num(brand, 5),
                       "L" + d.number.substr(6) + num(seq, 2), "ALM001", "A01-01", std::nullopt,
                       status ? Cell(status) : std::nullopt, std::nullopt, std::nullopt});
        };
        for (const long k : d.afs) {
            const DemoAf af = demoAf(k);
            relations.add(
                {d.branch, d.number, af.dest, af.issuer, af.number, day(af.firstDay), std::to_string(++relation)});
            // What arrived of the AF's first date: all of it, and in the
            // second delivery one item above any tolerance.
            for (const AfItem& it : af.items) {
                if (it.day != af.firstDay) continue;
                const bool over = d.number == num(2, 10) && seq == 0;
                item(it.product, it.brand, over ? it.quantity * 1.5 : it.quantity,
                     d.number == num(2, 10) ? (over ? "E" : "A") : nullptr);
            }
        }
        if (d.afs.empty()) item(42, 3, 7, nullptr);
    }
    relations.flush();
    items.flush();
    // The first delivery's last item was checked outside the receipt: "C".
    db << "UPDATE ITEMENTREGA SET IDSTATUSENTR = 'C' WHERE CDFILIAL = '0001' AND NRENTREGA = '0000000001' "
          "AND NRSEQITENTR = (SELECT MAX(NRSEQITENTR) FROM ITEMENTREGA WHERE CDFILIAL = '0001' "
          "AND NRENTREGA = '0000000001')";
    db << "UPDATE SEQENTREGA SET NRULTENTREGA = 5 WHERE IDSEQUENCIA = 1";
}

}  // namespace

void loadDemo(soci::session& db) {
    Transaction tr(db);
    // Demo rows never mix with a company's own data.
    if (hasBranches(db)) return;
    demoCompany(db);
    demoSuppliers(db);
    demoAfs(db);
    demoDeliveries(db);
    db << "UPDATE PARAMESTOQUE SET IDBLOQFORIRR = 'S' WHERE IDPARAMETRO = 1";
    db << "UPDATE ERROAVISONF SET IDERROAVISO = 'C' WHERE IDPARAMETRO = 1";
    tr.commit();
}

void loadLarge(soci::session& db, const LargeDataSize& size) {
    if (size.products < 1 || size.afs < 1 || size.itemsPerAf < 1)
        throw std::invalid_argument("a large data set needs products, AFs and AF items");
    Transaction tr(db);
    if (hasBranches(db)) throw std::runtime_error("loadLarge needs an empty database");
    const long products = static_cast<long>(size.products);
    const long brands = 200;
    const long suppliers = 500;
    const long branches = 10;
    {
        BulkInsert f(db, "FILIAL", {"CDFILIAL", "NMFILIAL"});
        BulkInsert p(db, "PARAMGERAL", {"CDFILIAL", "DSPARGERFIS", "VRPETOLEQTAF"});
        p.after(f);
        for (long b = 1; b <= branches; ++b) {
            f.add({num(b, 4), "Filial " + num(b, 4)});
            p.add({num(b, 4), "N", "5"});
        }
        f.flush();
        p.flush();
    }
    {
        BulkInsert m(db, "MARCA", {"CDMARCA", "NMMARCA", "IDGENERICA"});
        m.add({"00000", "SEM MARCA", "S"});
        for (long b = 1; b <= brands; ++b) m.add({num(b, 5), "MARCA " + num(b, 5), "N"});
        m.flush();
    }
    insertProducts(db, products);
    {
        BulkInsert r(db, "PRODFILIAL", {"CDFILIAL", "CDPRODUTO", "IDSITUPROD", "CDALMOXARIFE", "CDLOCALESTOQ"});
        for (long i = 1; i <= products; ++i) r.add({"0001", num(i, 10), "A", "ALM001", "A01-01"});
        r.flush();
    }
    {
        BulkInsert s(db, "FORNECEDOR", {"CDFORNECED", "NRINSJURFORN", "NMRAZSOCFORN", "IDTPIJURFORN", "IDSITUCADA"});
        BulkInsert q(db, "QUALIFFORN", {"CDFORNECED", "CDFILIAL", "DTINIQUALIF", "DTFIMQUALIF"});
        q.after(s);
        for (long i = 1; i <= suppliers; ++i) {
            const Supplier sup = supplier(i, "Fornecedor " + num(i, 5));
            s.add({sup.code, sup.inscription, sup.name, sup.type, "A"});
            q.add({sup.code, "0001", "2025-01-01T00:00:00", std::nullopt});
        }
        s.flush();
        q.flush();
    }
    AfWriter writer(db);
    for (long k = 1; k <= static_cast<long>(size.afs); ++k) {
        const long afDay = kFirstAfDay + k % 60;
        writer.add("0001", num(k, 10), num((k - 1) % branches + 1, 4), num(1000 + (k - 1) % suppliers + 1, 4), afDay,
                   "COMPRAS01", k % 5 == 0 ? "P" : "A",
                   afItems(k, products, brands, static_cast<long>(size.itemsPerAf), afDay + 10));
    }
    writer.flush();
    tr.commit();
}

}  // namespace appserver
