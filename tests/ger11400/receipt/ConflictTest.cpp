// First writer wins: a change the server refuses because another clerk
// changed or removed its item meanwhile is dropped alone, the item re-read,
// and the clerk's other changes go on at once; the delivery is never blocked.
#include "Fixture.h"

namespace receipt_test {
namespace {

class ConflictTest : public ReceiptTest {
protected:
    data::TClientDataSet& Items() { return S().cdsItEntregaMerc; }
    bool GoToItem(const std::string& sequence) {
        bool found = false;
        Act([&] { found = Items().Locate("NRSEQITENTR", {data::Value(sequence)}); });
        return found;
    }
    std::string Stored(const std::string& sequence) {
        return One("SELECT QTENTRMERC FROM ITEMENTREGA WHERE NRENTREGA = '0000000003' AND NRSEQITENTR = '" + sequence +
                   "'");
    }
};

TEST_F(ConflictTest, AChangedItemDropsOnlyTheClerksChangeAndIsReReadThenNewItemsSaveNormally) {
    Existing("3");
    ASSERT_TRUE(GoToItem("0002"));
    tk::Click(*S().sbtAlterar);
    tk::TypeText("9");
    Db() << "UPDATE ITEMENTREGA SET QTENTRMERC = 50 WHERE NRENTREGA = '0000000003' AND NRSEQITENTR = '0002'";
    Save(1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1],
              "O item 0002 da entrega 0000000003 da filial 0001 foi alterado por outro usuário; a sua alteração deste "
              "item foi descartada e o item foi relido do servidor.");
    EXPECT_EQ(Items().ChangeCount(), 0);
    EXPECT_FALSE(S().lblPendente->Visible());
    ASSERT_TRUE(GoToItem("0002"));
    EXPECT_DOUBLE_EQ(Items().FieldByName("QTENTRMERC").AsFloat(), 50);
    EXPECT_EQ(Stored("0002"), "50");

    // The next item of the delivery goes as any other.
    messages.clear();
    const int rows = Items().RecordCount();
    AddItem(TreeCode("0000000021"), "4", "3");
    EXPECT_EQ(messages, std::vector<std::string>{"Confirma operação?"});
    EXPECT_EQ(Items().ChangeCount(), 0);
    EXPECT_EQ(Items().RecordCount(), rows + 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ITEMENTREGA WHERE NRENTREGA = '0000000003' AND CDPRODUTO = '0000000021' "
                    "AND QTENTRMERC = 4"),
              1);
}

TEST_F(ConflictTest, ARemovedItemLeavesTheListAndTheOtherPendingChangesGoAtOnce) {
    Existing("3");
    // A new item refused (another clerk took its number) stays pending...
    SaveRefusedNewItem();
    ASSERT_EQ(Items().ChangeCount(), 1);
    Db() << "DELETE FROM ITEMENTREGA WHERE NRENTREGA = '0000000003' AND NRSEQITENTR = '0012'";

    // ...and a change of an item another clerk removed meanwhile.
    ASSERT_TRUE(GoToItem("0003"));
    tk::Click(*S().sbtAlterar);
    tk::TypeText("7");
    Db() << "DELETE FROM ITEMENTREGA WHERE NRENTREGA = '0000000003' AND NRSEQITENTR = '0003'";
    messages.clear();
    Calls();
    Save(1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1],
              "O item 0003 da entrega 0000000003 da filial 0001 foi excluído por outro usuário; a sua alteração deste "
              "item foi descartada e o item saiu da lista.");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetEntregMerc_Before", "SetItEntregaMerc!", "GetItEntregaMerc",
                                                 "SetItEntregaMerc", "GetRelacEntrega"}));
    EXPECT_EQ(Items().ChangeCount(), 0);
    EXPECT_FALSE(GoToItem("0003"));
    EXPECT_EQ(Stored("0003"), "");
    EXPECT_EQ(Stored("0012"), "8");
}

}  // namespace
}  // namespace receipt_test
