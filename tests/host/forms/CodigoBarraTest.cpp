// The bar-code entry writes a scanned or typed code into a field: a product
// tree code with or without its mask, or a GTIN with a right check digit
// found in the company's barcode table (SQLite and PostgreSQL).
#include "tests/host/forms/Fixture.h"

#include "host/forms/CodigoBarra.h"
#include "host/services/Consiste.h"
#include "tests/support/PgDatabase.h"
#include "tests/support/TempDir.h"

#include "core/PgConnect.h"
#include "db/Schema.h"

#include "data/ClientDataSet.h"

#include <soci/soci.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using formtest::FormsTest;

// Keeps one record in memory whose CDARVPROD field is the target of the entry. The validator logs
// each value it sees in validated, so a test can tell a write that was refused from one that was
// never tried.
class CodigoBarraTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // The size of 20 is what cuts the 22-digit case down to its first 20 digits.
        items.AddField("CDARVPROD", data::ftString, 20);
        items.CreateDataSet();
        // The value is logged before it is judged. For the one refused code, MensErro shows the
        // message and then leaves by EAbort, which passes through the field's assignment to the
        // caller.
        items.FieldByName("CDARVPROD").OnValidate = [this](data::TField& f) {
            validated.push_back(f.AsString());
            if (f.AsString() == "00.00.000000") Consiste::MensErro("Produto não cadastrado.", true);
        };
        // The record stays in insert state, so the field can be written without a further Edit.
        items.Append();
    }

    // Queues what the user does in the entry: types `text`, then presses `key`.
    void Scan(const std::string& text, int key) {
        // text and key are captured by value because the step runs later, inside the modal entry,
        // when Scan has already returned.
        platform->Queue([this, text, key] {
            tk::TForm& form = tk::RequireModal();
            formName = form.Name();
            // TypeText goes to whichever control has the focus, so the edit must have it as soon
            // as the entry opens.
            EXPECT_TRUE(tk::Require<tk::TEdit>(form, Codibarra::kEditName).Focused());
            tk::TypeText(text);
            tk::PressKey(key);
        });
    }

    data::TField& code() { return items.FieldByName("CDARVPROD"); }

    data::TClientDataSet items;
    std::vector<std::string> validated;
    std::string formName;
};

TEST_F(CodigoBarraTest, AcceptedCodeIsWrittenAndValidated) {
    struct Case {
        const char* typed;
        int key;
        const char* stored;  // "" = the field stays empty
    };
    // Ten digits get their mask, dots after the second and fourth: 0101000005 becomes
    // 01.01.000005, and a half-masked 01.01000006 is completed likewise. Nine digits fit no mask
    // and are stored as typed. Outer spaces are trimmed, so blanks alone count as an empty entry,
    // and Escape writes nothing.
    for (const Case c :
         {Case{"01.01.000001", tk::VK_RETURN, "01.01.000001"}, Case{"  01.01.000002 ", tk::VK_RETURN, "01.01.000002"},
          Case{"0101000005", tk::VK_RETURN, "01.01.000005"}, Case{"01.01000006", tk::VK_RETURN, "01.01.000006"},
          Case{"010100000", tk::VK_RETURN, "010100000"},
          Case{"0123456789012345678999", tk::VK_RETURN, "01234567890123456789"},
          Case{"01.01.000003", tk::VK_ESCAPE, ""}, Case{"", tk::VK_RETURN, ""}, Case{"   ", tk::VK_RETURN, ""}}) {
        code().Clear();
        // Emptied after the field is cleared, so only what the entry writes is counted.
        validated.clear();
        Scan(c.typed, c.key);
        Codibarra::CodigoBarra(code(), nullptr);
        EXPECT_EQ(formName, Codibarra::kFormName);
        EXPECT_EQ(code().AsString(), c.stored) << "typed \"" << c.typed << "\"";
        // A stored code must have been validated exactly once; an entry that writes nothing must
        // not reach the validator at all.
        EXPECT_EQ(validated.size(), *c.stored ? 1u : 0u) << "typed \"" << c.typed << "\"";
    }
}

TEST_F(CodigoBarraTest, EmptyEntryLeavesAFilledFieldAsItWas) {
    code().SetAsString("01.01.000009");
    validated.clear();
    Scan("", tk::VK_RETURN);
    Codibarra::CodigoBarra(code(), nullptr);
    EXPECT_EQ(code().AsString(), "01.01.000009");
    EXPECT_TRUE(validated.empty());
}

TEST_F(CodigoBarraTest, FailingValidationKeepsTheOldValueAndGoesOn) {
    Scan("00.00.000000", tk::VK_RETURN);
    std::string shown;
    // Queued after the scan because the steps are taken in order: first the entry form, then the
    // message that the validator shows.
    AnswerNext("OK", &shown);
    EXPECT_THROW(Codibarra::CodigoBarra(code(), nullptr), tk::EAbort);
    EXPECT_EQ(shown, "Produto não cadastrado.");
    EXPECT_TRUE(code().IsNull());
    // The refused write leaves the record in insert state, so the user can go on and enter another
    // code.
    EXPECT_EQ(items.State(), data::dsInsert);
}

TEST_F(CodigoBarraTest, BrowsingRecordIsPutInEditState) {
    // Posting ends the insert state that SetUp left, so the entry has to start the edit itself.
    items.Post();
    Scan("01.01.000004", tk::VK_RETURN);
    Codibarra::CodigoBarra(code(), nullptr);
    EXPECT_EQ(items.State(), data::dsEdit);
    EXPECT_EQ(code().AsString(), "01.01.000004");
}

// Published example GTINs of each length, and each with one digit off by one
// (the check digit or a digit it covers): the check digit finds every one.
TEST(GtinCheckDigit, AcceptsPublishedExamplesAndRefusesADigitOffByOne) {
    // The digits are weighted 3 and 1 in turn, starting with 3 beside the check digit, and the
    // check digit brings the sum to a multiple of ten. For 96385074 that is 27+6+9+8+15+0+21 = 86,
    // and 4 makes it 90.
    const std::vector<std::string> valid = {
        "96385074",       "73513537",                          // EAN-8
        "036000291452",   "012345678905",                      // UPC-A
        "4006381333931",  "5901234123457",  "9780306406157",   // EAN-13
        "00012345600012", "15400141288763", "00614141999996",  // GTIN-14
    };
    for (const std::string& code : valid) {
        EXPECT_TRUE(Codibarra::GtinValido(code)) << code;
        // Tries the check digit, the digit beside it with weight 3, and the first digit, whose
        // weight depends on the length.
        for (const std::size_t at : {code.size() - 1, code.size() - 2, std::size_t{0}}) {
            // Modulo ten a step of 9 is one down: 4 becomes 5 with step 1 and 3 with step 9. Such
            // a change moves the weighted sum by 1, 3, 9 or 27, none a multiple of ten, so it
            // cannot go unnoticed.
            for (const int step : {1, 9}) {
                std::string off = code;
                off[at] = static_cast<char>('0' + (off[at] - '0' + step) % 10);
                EXPECT_FALSE(Codibarra::GtinValido(off)) << off << " (from " << code << ")";
            }
        }
    }
    // Wrong lengths (0, 7, 9 and 15 digits), a 13-digit number with a wrong check digit, and texts
    // eight bytes long that are not eight ASCII digits. The last literal is split so that the hex
    // escape does not run on into the digits after it.
    for (const char* other :
         {"", "9638507", "963850740", "0360002914520", "400638133393100", "9638507A", "96385 74", "-6385074",
          "\xd9\xa9"
          "638507"})
        EXPECT_FALSE(Codibarra::GtinValido(other)) << other;
}

// The demo company's barcodes on each database: every one has a right check
// digit and leads to its product's tree code; a wrong check digit and a GTIN
// no product carries are refused, each with its message.
class BarcodeLookupTest : public FormsTest, public testing::WithParamInterface<const char*> {
protected:
    // Opens the database twice: session_ creates the schema and loads the data, and module is the
    // connection that the code under test reads through. The data must be in place before module
    // opens.
    void SetUp() override {
        FormsTest::SetUp();
        std::string connection;
        if (std::string(GetParam()) == "postgresql") {
            const auto url = test_support::postgresUrl();
            // The skip returns from SetUp at once, so session_ stays null and module is not
            // opened. The test body is not run, but TearDown is.
            if (!url) GTEST_SKIP() << "GR_TEST_PG not set";
            pg_ = std::make_unique<test_support::PgDatabase>(*url);
            session_ = std::make_unique<soci::session>("postgresql", appserver::postgresConnectString(pg_->url()));
            connection = pg_->url();
        } else {
            const std::string file = (dir_ / "company.db").string();
            session_ = std::make_unique<soci::session>("sqlite3", "db=" + file);
            connection = "sqlite:" + file;
        }
        appserver::migrate(*session_);
        appserver::loadDemo(*session_);
        module.Open(connection);
    }
    // dir_ and pg_ are declared last and so are destroyed first. Both connections are closed here,
    // or the database would be removed while they are still open.
    void TearDown() override {
        module.Close();
        session_.reset();
        FormsTest::TearDown();
    }

    // The refusal CodigoProduto shows for `typed`.
    std::string Refusal(const std::string& typed) {
        // AnswerNext fills this through the pointer while CodigoProduto is still showing its
        // message, so it holds the text once the call has thrown.
        std::string shown;
        AnswerNext("OK", &shown);
        EXPECT_THROW(Codibarra::CodigoProduto(typed, module), tk::EAbort) << typed;
        return shown;
    }

    host::TdtmDBGeral module;
    std::unique_ptr<soci::session> session_;

private:
    test_support::TempDir dir_{"gr-barcode-db"};
    std::unique_ptr<test_support::PgDatabase> pg_;
};

TEST_P(BarcodeLookupTest, EveryDemoBarcodeLeadsToItsProduct) {
    soci::rowset<soci::row> rows =
        (session_->prepare << "SELECT B.CDBARRA, B.IDTIPOBARRA, P.CDPRODUTO, P.CDARVPROD "
                              "FROM CODBARPROD B JOIN PRODUTO P ON P.CDPRODUTO = B.CDPRODUTO");
    // The length alone decides the expected kind; at() throws for a demo code of any other length.
    const std::map<std::size_t, std::string> kinds = {{8, "EAN8"}, {12, "UPCA"}, {13, "EAN13"}, {14, "GTIN14"}};
    std::map<std::string, int> perProduct;
    std::map<std::string, int> perKind;
    for (const soci::row& r : rows) {
        const std::string code = r.get<std::string>(0);
        SCOPED_TRACE(code);
        EXPECT_TRUE(Codibarra::GtinValido(code));
        EXPECT_EQ(r.get<std::string>(1), kinds.at(code.size()));
        EXPECT_EQ(Codibarra::CodigoProduto(code, module), r.get<std::string>(3));
        ++perProduct[r.get<std::string>(2)];
        ++perKind[r.get<std::string>(1)];
    }
    long long products = 0;
    *session_ << "SELECT COUNT(*) FROM PRODUTO", soci::into(products);
    // A product enters perProduct only when one of its barcodes is read, so equal counts mean that
    // none was left out.
    EXPECT_EQ(static_cast<long long>(perProduct.size()), products) << "a demo product without a barcode";
    // At least three products must carry exactly two barcodes, so the demo covers more than one
    // code for a product.
    EXPECT_GE(std::count_if(perProduct.begin(), perProduct.end(), [](const auto& p) { return p.second == 2; }), 3);
    EXPECT_EQ(perKind.size(), kinds.size()) << "a kind of GTIN missing from the demo";
}

TEST_P(BarcodeLookupTest, TreeCodesComeFirstAndRefusalsSayWhy) {
    EXPECT_EQ(Codibarra::CodigoProduto("0101000001", module), "01.01.000001");
    EXPECT_EQ(Codibarra::CodigoProduto("01.01.000001", module), "01.01.000001");
    // Text that is neither a tree code nor a GTIN comes back unchanged and without a message.
    EXPECT_EQ(Codibarra::CodigoProduto("abc", module), "abc");  // for the field's own check
    std::string unit;
    *session_ << "SELECT CDBARRA FROM CODBARPROD WHERE CDPRODUTO = '0000000021' AND IDTIPOBARRA = 'EAN13'",
        soci::into(unit);
    std::string wrong = unit;
    // Raises the check digit by one, with 9 turning to 0, so the code keeps its length and fails
    // on that digit alone.
    wrong.back() = static_cast<char>('0' + (wrong.back() - '0' + 1) % 10);
    EXPECT_EQ(Refusal(wrong), "Código de barras inválido (dígito verificador).");
    EXPECT_EQ(Refusal("96385074"), "Produto não cadastrado.");  // valid, of no product
    EXPECT_EQ(Refusal("00614141999996"), "Produto não cadastrado.");
}

INSTANTIATE_TEST_SUITE_P(Db, BarcodeLookupTest, testing::Values("sqlite", "postgresql"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The parameter is a char pointer; the std::string makes this compare
                             // the text and not the address.
                             return std::string(info.param) == "sqlite" ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
