// The bar-code entry of the receipt screen: what a clerk types or scans
// there becomes the item's product.
#include "Fixture.h"

namespace receipt_test {
namespace {

class BarCodeTest : public ReceiptTest {
protected:
    std::string Field(const char* name) { return S().cdsItEntregaMerc[name].AsString(); }
};

TEST_F(BarCodeTest, ATreeCodeIsTakenWithOrWithoutItsMask) {
    Existing("3");
    const std::string tree = TreeCode("0000000021");
    std::string bare;
    for (const char c : tree)
        if (c != '.') bare += c;
    ASSERT_EQ(bare.size(), 10u) << tree;
    const std::string partly = bare.substr(0, 2) + "." + bare.substr(2);
    for (const std::string& typed : {tree, bare, partly}) {
        SCOPED_TRACE("typed " + typed);
        InsertItem(typed);
        EXPECT_EQ(Field("CDARVPROD"), tree);
        EXPECT_EQ(Field("CDPRODUTO"), "0000000021");
        EXPECT_NE(Field("NMPRODUTO"), "");
        EXPECT_TRUE(messages.empty());
        tk::Click(*S().sbtCancelar);
    }
    // Ten digits of no product: refused as an unknown tree code is.
    InsertItem("9999999999", 1);
    EXPECT_EQ(messages, std::vector<std::string>{"Produto não cadastrado."});
    EXPECT_EQ(Field("CDARVPROD"), "");
}

}  // namespace
}  // namespace receipt_test
