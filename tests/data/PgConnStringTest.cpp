// PostgreSQL connection strings, read by libpq: what a session gets, what is
// refused, and that no refusal repeats a secret.
#include <gtest/gtest.h>

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <cstdlib>
#include <string>

#include "data/Database.h"
#include "data/Errors.h"
#include "data/PgConnString.h"

using data::EPgConnString;
using data::PgConnectString;

// The expected order does not follow the input: in the third case connect_timeout comes first
// although the text gives it last. The host moves into the query part too, so "[::1]" loses its
// brackets and its colons become "%3A".
TEST(PgConnString, UrisAndKeywordPairsBecomeOneEncodedUri) {
    struct Case {
        const char* text;
        const char* keywords;
    };
    const Case cases[] = {
        {"postgresql://gr@127.0.0.1:55432/grtest", "postgresql://?user=gr&dbname=grtest&host=127.0.0.1&port=55432"},
        {"postgres://db.example/stock", "postgresql://?dbname=stock&host=db.example"},
        {"postgresql://[::1]:5433/d?sslmode=require&connect_timeout=5",
         "postgresql://?connect_timeout=5&dbname=d&host=%3A%3A1&port=5433&sslmode=require"},
        {"postgresql:///d?host=/var/run/postgresql", "postgresql://?dbname=d&host=%2Fvar%2Frun%2Fpostgresql"},
        {"postgresql://h/d?application_name=receipt%20desk",
         "postgresql://?dbname=d&host=h&application_name=receipt%20desk"},
        {"postgresql://h/it's", "postgresql://?dbname=it%27s&host=h"},
        {"host=h dbname=d", "postgresql://?dbname=d&host=h"},
        {"host=h dbname='a b=c&d'", "postgresql://?dbname=a%20b%3Dc%26d&host=h"},
    };
    for (const Case& c : cases) EXPECT_EQ(PgConnectString(c.text), c.keywords) << c.text;
}

TEST(PgConnString, TextLibpqCannotReadIsRefusedWithItsReason) {
    struct Case {
        const char* text;
        const char* detail;
    };
    const Case cases[] = {
        {"postgresql://h/%zz", "invalid percent-encoded token"},
        {"postgresql://h/a%ZZ", "invalid percent-encoded token"},
        {"postgresql://h/d?x", "missing key/value separator"},
        {"postgresql://h/d?nosuch=1", "invalid URI query parameter"},
        {"mysql://x", "missing \"=\""},
        {"host=h nosuch=1", "invalid connection option"},
    };
    for (const Case& c : cases) {
        try {
            PgConnectString(c.text);
            // Reached only when the call above did not throw.
            ADD_FAILURE() << c.text;
        } catch (const EPgConnString& e) {
            EXPECT_EQ(e.Reason(), EPgConnString::TReason::Malformed) << c.text;
            EXPECT_NE(e.Detail().find(c.detail), std::string::npos) << c.text << ": " << e.Detail();
        }
    }
}

// The password appears as user info, as a query parameter and as a keyword pair. Three of the
// texts are also malformed, by a bad percent code, a parameter without a value or an open quote.
// There a parser's message could quote the input, so Detail() is searched as well as what().
TEST(PgConnString, APasswordIsRefusedWhereverItIsAndNeverRepeated) {
    for (const char* text :
         {"postgresql://gr:s3cr3t@h/d", "postgres://gr:s3cr3t@h", "postgresql://gr@h/d?password=s3cr3t",
          "host=h password=s3cr3t", "postgresql://gr:s3cr3t%ZZ@h/d", "postgresql://gr@h/d?password=s3cr3t&x",
          "host=h password='s3cr3t"}) {
        try {
            PgConnectString(text);
            ADD_FAILURE() << text;
        } catch (const EPgConnString& e) {
            EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << text;
            EXPECT_EQ(e.Detail().find("s3cr3t"), std::string::npos) << text << ": " << e.Detail();
        }
        // The same text goes through TDatabase, where the failure arrives as EDatabaseError. A
        // result of 0 from rfind with position 0 means that the message starts with the given
        // words.
        try {
            data::TDatabase(text).Open();
            ADD_FAILURE() << text;
        } catch (const data::EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Conexão PostgreSQL inválida", 0), 0u) << e.what();
            EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
        }
    }
}

// The password comes as a separate argument here, not inside the text, where it would be refused.
// It must be encoded: a bare "&" would end the value and start another parameter.
TEST(PgConnString, APasswordFromAFileIsAddedEncoded) {
    EXPECT_EQ(PgConnectString("postgresql://gr@h/d", R"(it's a \ p&ss=)"),
              "postgresql://?user=gr&dbname=d&host=h&password=it%27s%20a%20%5C%20p%26ss%3D");
}

// The values reach the server as meant: one with blanks and quotes included.
TEST(PgConnString, ASessionGetsEveryValue) {
    // An empty variable counts as unset, and the test is then skipped.
    const char* url = std::getenv("GR_TEST_PG");
    if (url == nullptr || *url == '\0') GTEST_SKIP() << "GR_TEST_PG is not set";
    const std::string base(url);
    // The base may already have a query part, so the joining character is chosen to suit. The
    // added value decodes to: it's a "desk".
    const std::string text =
        base + (base.find('?') == std::string::npos ? "?" : "&") + "application_name=it%27s%20a%20%22desk%22";
    soci::session session(soci::postgresql, PgConnectString(text));
    std::string name;
    session << "SELECT current_setting('application_name')", soci::into(name);
    EXPECT_EQ(name, R"(it's a "desk")");

    // TDatabase takes the text as written, while the plain soci session above needed
    // PgConnectString first.
    data::TDatabase db(text);
    db.Session() << "SELECT current_setting('application_name')", soci::into(name);
    EXPECT_EQ(name, R"(it's a "desk")");
}
