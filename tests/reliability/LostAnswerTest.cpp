// Answers lost after the server applied an item change, then the clerk's
// correction of that item: the change stays as it was sent, under its id,
// the correction goes on top of it, and the database ends with the
// correction, each item once.
#include "tests/ger11400/receipt/Fixture.h"
#include "tests/reliability/CutProxy.h"

namespace rel {
namespace {

class LostAnswerTest : public receipt_test::ReceiptTest {
protected:
    void SetUp() override {
        ReceiptTest::SetUp();
        proxy = std::make_unique<CutProxy>(server->host(), server->port());
        Host().serverPort = proxy->port();
        Configure();
    }
    void TearDown() override {
        platform->ClearSteps();
        tk::Application().DestroyComponents();
        proxy.reset();
        ReceiptTest::TearDown();
    }
    data::TClientDataSet& Items() { return S().cdsItEntregaMerc; }
    // The next item send loses its answer (both tries of the call) after
    // the server applied it; the clerk is told the server could not be reached.
    void LoseNextSend() {
        data::TClientDataSet& items = Items();
        auto send = std::make_shared<data::TDataSet::TDataSetNotifyEvent>(items.AfterPost);
        CutProxy& relay = *proxy;
        items.AfterPost = [send, &items, &relay](data::TDataSet& ds) {
            // This handler goes as it runs: nothing of it is used after.
            const auto keep = send;
            data::TClientDataSet& set = items;
            CutProxy& cut = relay;
            set.AfterPost = *keep;
            cut.CutAnswers(2);
            struct Disarm {
                CutProxy& p;
                ~Disarm() { p.CutAnswers(0); }
            } disarm{cut};
            (*keep)(ds);
        };
    }
    void Go(const std::string& sequence) {
        bool found = false;
        Act([&] { found = Items().Locate("NRSEQITENTR", {data::Value(sequence)}); });
        ASSERT_TRUE(found) << sequence;
    }
    void EditQuantity(const std::string& sequence, const std::string& quantity) {
        Go(sequence);
        tk::Click(*S().sbtAlterar);
        tk::TypeText(quantity);
    }
    std::string Stored(const std::string& sequence) {
        return One(
            "SELECT GROUP_CONCAT(QTENTRMERC, ' ') FROM ITEMENTREGA WHERE NRENTREGA = '0000000003' AND "
            "NRSEQITENTR = '" +
            sequence + "'");
    }

    std::unique_ptr<CutProxy> proxy;
};

TEST_F(LostAnswerTest, ACorrectionAfterLostAnswersLandsExactlyOnce) {
    struct Case {
        const char* name;
        bool insert;      // the first change: a new item, or a quantity changed
        int lost;         // sends whose answer is lost: the change, then corrections
        bool deleteLast;  // the last correction deletes the item
    };
    const Case cases[] = {
        {"insert lost once, quantity corrected", true, 1, false},
        {"insert lost twice, quantity corrected", true, 2, false},
        {"insert lost once, item deleted", true, 1, true},
        {"modify lost once, quantity corrected", false, 1, false},
        {"modify lost twice, quantity corrected", false, 2, false},
        {"modify lost once, item deleted", false, 1, true},
    };
    Existing("3");
    std::vector<std::string> existing = {"0002", "0003", "0004"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        std::string sequence;
        LoseNextSend();
        if (c.insert) {
            InsertItem(TreeCode("0000000021"));
            sequence = Items().FieldByName("NRSEQITENTR").AsString();
            TypeCell("QTENTRMERC", "5");
            TypeCell("CDMARCA", "3");
        } else {
            sequence = existing.front();
            existing.erase(existing.begin());
            EditQuantity(sequence, "11");
        }
        Save(1);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_NE(messages[1].find("Não foi possível conectar"), std::string::npos) << messages[1];
        ASSERT_GT(Items().ChangeCount(), 0);
        EXPECT_EQ(Stored(sequence), c.insert ? "5.0" : "11.0") << "the server applied it";

        for (int i = 1; i < c.lost; ++i) {
            LoseNextSend();
            EditQuantity(sequence, std::to_string(20 + i));
            Save(1);
        }
        messages.clear();
        if (c.deleteLast) {
            Go(sequence);
            Answer("Sim");  // "Confirma exclusão?"
            tk::Click(*S().sbtExcluir);
            EXPECT_EQ(messages, std::vector<std::string>{"Confirma exclusão?"});
            EXPECT_EQ(Stored(sequence), "");
        } else {
            EditQuantity(sequence, "7");
            Save();
            EXPECT_EQ(messages, std::vector<std::string>{"Confirma operação?"});
            EXPECT_EQ(Stored(sequence), "7.0");
        }
        EXPECT_EQ(Items().ChangeCount(), 0);
        EXPECT_FALSE(S().lblPendente->Visible());
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM (SELECT NRSEQITENTR FROM ITEMENTREGA WHERE NRENTREGA = '0000000003' "
                    "GROUP BY NRSEQITENTR HAVING COUNT(*) > 1)"),
              0);
}

}  // namespace
}  // namespace rel
