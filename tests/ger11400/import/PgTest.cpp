// The dialog's look-ups on a PostgreSQL company database (the fiscal
// parameter's SUBSTR, the supplier by inscription, its situation), with the
// application server on the same database. Skipped without GR_TEST_PG.
#include "ImportFixture.h"

#include "tests/support/PgDatabase.h"

#include "data/controls/GridInput.h"

namespace import_test {
namespace {

// GoogleTest calls the suite functions of the fixture class named in TEST_F, so the two below hide
// ImportTest's and the server starts on PostgreSQL alone.
class ImportPgTest : public ImportTest {
protected:
    static void SetUpTestSuite() {
        const std::optional<std::string> url = test_support::postgresUrl();
        // Without a URL no server is started, which is what SetUp looks at to skip the test.
        if (!url) return;
        database_ = std::make_unique<test_support::PgDatabase>(*url);
        test_support::ServerConfig config;
        config.initDemo = true;
        config.db = database_->url();
        StartServer(config);
    }
    static void TearDownTestSuite() {
        // The server goes first because it works on the database that the next line releases.
        StopServer();
        database_.reset();
    }
    void SetUp() override {
        if (!ServerRunning()) GTEST_SKIP() << "GR_TEST_PG is not set";
        ImportTest::SetUp();
    }

    static std::unique_ptr<test_support::PgDatabase> database_;
};

std::unique_ptr<test_support::PgDatabase> ImportPgTest::database_;

// Nothing below touches the dialog until Run(): one opening sees an unregistered inscription
// refused, then a registered one, typed with its mask, accepted.
TEST_F(ImportPgTest, SupplierChecksAndImportRunOnPostgreSql) {
    OpenReceipt("0002");  // DSPARGERFIS "SNN": the supplier is compulsory
    Type(&TfrmImporta::medFornecedor, "11222333000181");
    EnterList();
    Answer();
    Step([](TfrmImporta& d) {
        EXPECT_EQ(d.medFornecedor->Color(), tk::clInfoBk);
        EXPECT_EQ(d.ActiveControl(), d.medFornecedor);
    });
    Type(&TfrmImporta::medFornecedor, "27.654.320/0001-11");
    EnterList();
    Step([](TfrmImporta& d) {
        EXPECT_EQ(d.edtNmFornecedor->Text(), "Comercial Boreal S.A.");
        // ASSERT leaves only this step; the Confirm step queued after it still runs.
        ASSERT_TRUE(d.cdsAutoForne.Active());
        ASSERT_FALSE(d.cdsAutoForne.IsEmpty());
        data::ClickCell(*d.dbgAutoForne, 0, 0);
    });
    Confirm();
    EXPECT_TRUE(Run());
    EXPECT_EQ(messages, (std::vector<std::string>{"Fornecedor não cadastrado."}));
    // Two suppliers were entered but one call went out: the refused one caused none.
    EXPECT_EQ(relay().calls("GetQualifForn").size(), 1u);
    EXPECT_EQ(Receipt().cdsAutFEntr.RecordCount(), 1);
    EXPECT_GT(Receipt().cdsAutoForne.RecordCount(), 0);
}

}  // namespace
}  // namespace import_test
