/*
 * Stores deliveries with chosen scheduled and delivered quantities in a branch of their own and
 * runs the receipt screen's check on them. SetUp adds the branch, Seed writes a delivery with its
 * AF straight to the database, and Open loads it into the screen, so they have to run in that
 * order. RunCheck and DeleteCurrent then press the screen's buttons. The result can be read from
 * two sides: the item statuses in the database and those in the screen's record set.
 */
#include "CheckFixture.h"

#include <soci/soci.h>

namespace check_test {

void CheckTest::SetUp() {
    // The base class goes first, as the insert below needs the database it sets up.
    ReceiptTest::SetUp();
    std::string branch = kBranch;
    std::string name = "Filial Conferência";
    Db() << "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (:b, :n)", soci::use(branch), soci::use(name);
}

// Writes one delivery and one AF that share the same number, linked by one relation row. A line
// with scheduled 10 and delivered 4 and 6 becomes one AF item and two delivery items, 0001 and
// 0002.
void CheckTest::Seed(const std::string& number, const std::vector<Line>& lines) {
    std::string branch = kBranch;
    std::string af = number;
    std::string date = "2026-03-10T00:00:00";
    std::string supplier = "1001";
    // If an insert throws, leaving the function rolls everything back, so no half-written delivery
    // remains.
    soci::transaction tr(Db());
    Db() << "INSERT INTO ENTREGAMERC (CDFILIAL, NRENTREGA) VALUES (:b, :n)", soci::use(branch), soci::use(number);
    Db() << "INSERT INTO AUTOFORNE (CDFILLANC, NRAUTOFORN, CDFILDEST, CDFORNECED, DTAUTOFORN, IDSITUAUTF) "
            "VALUES (:l, :a, :d, :f, '2026-03-01T00:00:00', 'A')",
        soci::use(branch), soci::use(af), soci::use(branch), soci::use(supplier);
    Db() << "INSERT INTO RELACENTRAF (CDFILIAL, NRENTREGA, CDFILDEST, CDFILLANC, NRAUTOFORN, DTPROGENTRE, NRSEQRELAC) "
            "VALUES (:b, :n, :d, :l, :a, :t, 1)",
        soci::use(branch), soci::use(number), soci::use(branch), soci::use(branch), soci::use(af), soci::use(date);
    int afItem = 0;
    int item = 0;
    for (const Line& line : lines) {
        std::string product = line.product;
        std::string brand = line.brand;
        // Several lines may name the same product; the row already there is then kept.
        Db() << "INSERT OR IGNORE INTO PRODFILIAL (CDFILIAL, CDPRODUTO, IDSITUPROD) VALUES (:b, :p, 'A')",
            soci::use(branch), soci::use(product);
        // An absent tolerance writes no row, which differs from a tolerance of 0. If lines repeat
        // a product, the last tolerance given replaces the earlier one.
        if (line.tolerance) {
            double tolerance = *line.tolerance;
            Db() << "INSERT OR REPLACE INTO TOLERPROD (CDFILIAL, CDPRODUTO, VRTOLEQTDE) VALUES (:b, :p, :t)",
                soci::use(branch), soci::use(product), soci::use(tolerance);
        }
        // A line without a scheduled quantity gives a product that was delivered but is not on the
        // AF. It uses up no AF item number.
        if (line.scheduled) {
            double scheduled = *line.scheduled;
            int seq = ++afItem;
            Db() << "INSERT INTO ITEMAUTF (CDFILLANC, NRAUTOFORN, NRSEQITAF, CDPRODUTO, CDMARCA, DTPROGENTAF, "
                    "QTPROGENTAF) "
                    "VALUES (:l, :a, :s, :p, :m, :t, :q)",
                soci::use(branch), soci::use(af), soci::use(seq), soci::use(product), soci::use(brand), soci::use(date),
                soci::use(scheduled);
        }
        // An empty list gives the opposite case, a scheduled product with no delivery item.
        for (double quantity : line.delivered) {
            // Pads the item number to four digits: the first item gives "0001", the twelfth
            // "0012". The count runs on across lines, and the padding makes text order equal
            // number order, on which Stored relies. It holds up to 9999 items.
            std::string seq = std::string(4 - std::to_string(item + 1).size(), '0') + std::to_string(item + 1);
            ++item;
            Db() << "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA, "
                    "IDSTATUSENTR) VALUES (:b, :n, :s, :p, :q, :m, '')",
                soci::use(branch), soci::use(number), soci::use(seq), soci::use(product), soci::use(quantity),
                soci::use(brand);
        }
    }
    tr.commit();
}

void CheckTest::Open(const std::string& number) {
    Enter(*S().medCdFilial, kBranch);
    OpenDelivery(number);
    // A failed assertion here leaves only this helper, not the calling test. The message count
    // printed with it tells whether the screen reported something.
    ASSERT_TRUE(S().cdsItEntregaMerc.Active()) << messages.size();
}

// Removes the old setting first, so at most one row remains. Without a value the table stays
// empty, which is a different case from storing an empty text.
void CheckTest::Setting(const std::optional<std::string>& value) {
    Db() << "DELETE FROM ERROAVISONF";
    if (value) {
        std::string v = *value;
        Db() << "INSERT INTO ERROAVISONF (IDPARAMETRO, IDERROAVISO) VALUES (1, :v)", soci::use(v);
    }
}

std::vector<std::string> CheckTest::Stored(const std::string& number, const std::string& branch) {
    std::string b = branch, n = number;
    // COALESCE makes a null status read as an empty text; reading a null as a string would throw.
    soci::rowset<soci::row> rows = (Db().prepare << "SELECT COALESCE(IDSTATUSENTR, '') FROM ITEMENTREGA "
                                                    "WHERE CDFILIAL = :b AND NRENTREGA = :n ORDER BY NRSEQITENTR",
                                    soci::use(b), soci::use(n));
    std::vector<std::string> out;
    for (const soci::row& r : rows) out.push_back(r.get<std::string>(0));
    return out;
}

// Reads the statuses in the grid's view order, while Stored goes by item number, so the two lists
// match position by position only while the view keeps that order.
std::vector<std::string> CheckTest::Shown() {
    data::TClientDataSet& items = S().cdsItEntregaMerc;
    std::vector<std::string> out;
    for (int row = 0; row < items.ViewCount(); ++row)
        items.WithViewRow(row, [&] { out.push_back(items.FieldByName("IDSTATUSENTR").AsString()); });
    return out;
}

int CheckTest::StoredItems(const std::string& number, const std::string& branch) {
    std::string b = branch, n = number;
    int count = 0;
    Db() << "SELECT COUNT(*) FROM ITEMENTREGA WHERE CDFILIAL = :b AND NRENTREGA = :n", soci::use(b), soci::use(n),
        soci::into(count);
    return count;
}

bool CheckTest::HeaderStored(const std::string& number, const std::string& branch) {
    std::string b = branch, n = number;
    int count = 0;
    Db() << "SELECT COUNT(*) FROM ENTREGAMERC WHERE CDFILIAL = :b AND NRENTREGA = :n", soci::use(b), soci::use(n),
        soci::into(count);
    return count > 0;
}

// The answer has to be waiting before the click, which does not return while a question is open.
// Without one the check is expected to finish without asking.
void CheckTest::RunCheck(const std::optional<std::string>& answer) {
    if (answer) Answer(*answer);
    tk::Click(*S().sbtConsisteEntr);
}

void CheckTest::DeleteCurrent(const std::string& answer) {
    Answer(answer);
    tk::Click(*S().sbtExcluir);
}

}  // namespace check_test

// The report engine's fonts: fontconfig keeps its cache until the process
// ends, which the leak checker of sanitizer builds would report.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
