// The bar-code entry of the receipt screen: what a clerk types or scans
// there becomes the item's product.
#include "Fixture.h"

namespace receipt_test {
namespace {

// The scanner's steps and the answers are queued first; the click on sbtIncluir then opens the
// dialog whose modal loop runs them.
class BarCodeTest : public ReceiptTest {
protected:
    std::string Field(const char* name) { return S().cdsItEntregaMerc[name].AsString(); }

    // A keyboard-wedge scanner on the entry: every digit a key event of its
    // own, one after the other, then Enter.
    void Scanner(const std::string& code) {
        // Checks that the digits go to the bar-code dialog and not to another modal form.
        platform->Queue([] { ASSERT_EQ(tk::RequireModal().Name(), "frmCodigoBarra"); });
        for (const char c : code) platform->Queue([c] { tk::TypeText(std::string(1, c)); });
        platform->Queue([] { tk::PressKey(tk::VK_RETURN); });
    }
    // Reads the code from the demo data, so the tests hold no copy of it.
    std::string Barcode(const std::string& product, const std::string& kind) {
        return One("SELECT CDBARRA FROM CODBARPROD WHERE CDPRODUTO = '" + product + "' AND IDTIPOBARRA = '" + kind +
                   "'");
    }
};

TEST_F(BarCodeTest, ATreeCodeIsTakenWithOrWithoutItsMask) {
    Existing("3");
    const std::string tree = TreeCode("0000000021");
    std::string bare;
    for (const char c : tree)
        if (c != '.') bare += c;
    ASSERT_EQ(bare.size(), 10u) << tree;
    // A mask typed in part: one dot after the first two digits, the other eight digits together.
    const std::string partly = bare.substr(0, 2) + "." + bare.substr(2);
    for (const std::string& typed : {tree, bare, partly}) {
        SCOPED_TRACE("typed " + typed);
        InsertItem(typed);
        EXPECT_EQ(Field("CDARVPROD"), tree);
        EXPECT_EQ(Field("CDPRODUTO"), "0000000021");
        EXPECT_NE(Field("NMPRODUTO"), "");
        EXPECT_TRUE(messages.empty());
        // Drops the inserted row, so the next way of typing starts from the same delivery.
        tk::Click(*S().sbtCancelar);
    }
    // Ten digits of no product: refused as an unknown tree code is.
    InsertItem("9999999999", 1);
    EXPECT_EQ(messages, std::vector<std::string>{"Produto não cadastrado."});
    EXPECT_EQ(Field("CDARVPROD"), "");
}

TEST_F(BarCodeTest, AScannedBarcodeGivesTheRowItsProductsTreeCode) {
    Existing("3");
    const struct {
        const char* product;
        const char* kind;
    } cases[] = {{"0000000021", "EAN13"},
                 {"0000000030", "GTIN14"},
                 {"0000000030", "EAN13"},
                 {"0000000002", "UPCA"},
                 {"0000000003", "EAN8"}};
    // Product 0000000030 comes twice, by its GTIN14 and by its EAN13: both codes must lead to the
    // same tree code.
    for (const auto& c : cases) {
        const std::string code = Barcode(c.product, c.kind);
        SCOPED_TRACE(std::string(c.kind) + " " + code);
        ASSERT_FALSE(code.empty());
        Scanner(code);
        tk::Click(*S().sbtIncluir);
        // No step left over means the dialog took every digit and the Enter.
        EXPECT_EQ(platform->Pending(), 0u);
        EXPECT_EQ(Field("CDARVPROD"), TreeCode(c.product));
        EXPECT_EQ(Field("CDPRODUTO"), c.product);
        EXPECT_NE(Field("NMPRODUTO"), "");
        EXPECT_TRUE(messages.empty());
        tk::Click(*S().sbtCancelar);
    }
    // Saved, the item holds the product.
    Scanner(Barcode("0000000021", "EAN13"));
    tk::Click(*S().sbtIncluir);
    TypeCell("QTENTRMERC", "4");
    TypeCell("CDMARCA", "3");
    Save();
    // No change left pending in the screen; the count below then shows that the row reached the
    // table.
    EXPECT_EQ(S().cdsItEntregaMerc.ChangeCount(), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ITEMENTREGA WHERE NRENTREGA = '0000000003' AND CDPRODUTO = '0000000021' "
                    "AND QTENTRMERC = 4"),
              1);
}

TEST_F(BarCodeTest, ABarcodeWithAWrongCheckDigitOrOfNoProductIsRefused) {
    Existing("3");
    std::string wrong = Barcode("0000000021", "EAN13");
    // Moves the check digit on by one, wrapping at ten: a final 4 becomes 5, a final 9 becomes 0.
    // The other digits stay, so only the check digit can be the reason for refusal.
    wrong.back() = static_cast<char>('0' + (wrong.back() - '0' + 1) % 10);
    const struct {
        std::string scanned;
        const char* message;
    } cases[] = {{wrong, "Código de barras inválido (dígito verificador)."},
                 {"96385074", "Produto não cadastrado."},  // a right EAN-8 of no product
                 {"00614141999996", "Produto não cadastrado."}};
    // The last code has a right GTIN-14 check digit: the weighted sum of its first thirteen digits
    // is 3 x 41 + 21 = 144, and 6 completes 150. It therefore passes the digit check and fails on
    // the product.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scanned);
        messages.clear();
        Scanner(c.scanned);
        // Queued behind the scanner's Enter, since the message opens only once the code has been
        // entered.
        Answer();
        tk::Click(*S().sbtIncluir);
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        // A refusal keeps the new row open with no product in it and the focus in the grid, so the
        // clerk can go on by hand.
        EXPECT_EQ(S().cdsItEntregaMerc.State(), data::dsInsert);
        EXPECT_EQ(Field("CDARVPROD"), "");
        EXPECT_EQ(Field("CDPRODUTO"), "");
        EXPECT_EQ(S().ActiveControl(), S().dbgPadrao);
        tk::Click(*S().sbtCancelar);
    }
}

}  // namespace
}  // namespace receipt_test
