// The host settings: file, command-line options, defaults, Halvora values.
#include "host/services/Halvora.h"
#include "host/services/Settings.h"

#include "tests/support/TempDir.h"
#include "tk/Mask.h"
#include "tk/Utf8.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using host::Settings;
using host::SettingsError;

// Checks how the host settings are put together: built-in defaults first, then a settings file,
// then command-line options, the later ones winning. The fixture points XDG_CONFIG_HOME at a
// temporary directory, so the default file is absent unless a test creates it. Malformed values
// are expected to end in a SettingsError, and for a file the message names the file and the line.
// The last tests look at the process-wide values that the rest of the host reads after Configure.
class SettingsTest : public testing::Test {
protected:
    // No user's settings file may leak into a test.
    SettingsTest() { setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1); }

    std::filesystem::path write(const std::string& text) {
        // This is not where the default file is looked for, which is one directory deeper, so a
        // file written here is read only when a test names it.
        const auto file = dir_.path() / "host.conf";
        // Binary mode keeps the bytes as given, including the byte order mark one test puts in
        // front.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    test_support::TempDir dir_;
};

TEST_F(SettingsTest, DefaultsWithoutFileOrOptions) {
    const auto s = Settings::FromCommandLine({});
    EXPECT_EQ(s.serverHost, "127.0.0.1");
    EXPECT_EQ(s.serverPort, 8211);
    EXPECT_EQ(s.branch, "0001");
    EXPECT_FALSE(s.branchMode);
    EXPECT_EQ(s.database, "sqlite:./goods-receipt.db");
    EXPECT_EQ(s.reports, std::filesystem::path("./reports"));
    EXPECT_TRUE(s.tokenFile.empty());
    EXPECT_FALSE(s.tls);
    EXPECT_TRUE(s.IsSqlite());
    EXPECT_EQ(s.SqlitePath(), std::filesystem::path("./goods-receipt.db"));
}

TEST_F(SettingsTest, FileThenOptionsOverride) {
    // The text also covers what the reader must tolerate: a byte order mark, a comment, an empty
    // line, blanks around a line, no blanks around the equals sign and a key in another letter
    // case.
    const auto file = write(
        "\xEF\xBB\xBF# host settings\n"
        "server = srv.example:9000\n"
        "\n"
        "  Branch=12  \n"
        "branch-mode = yes\n"
        "db = postgresql://gr@db.example:5432/company\n"
        "reports = /srv/reports\n"
        "token-file = /etc/goods-receipt/token\n"
        "tls = on\n"
        "ca-file = /etc/goods-receipt/ca.pem\n");
    auto s = Settings::FromCommandLine({"--settings", file.string()});
    EXPECT_EQ(s.serverHost, "srv.example");
    EXPECT_EQ(s.serverPort, 9000);
    // A short branch is padded with zeros to four digits: 12 becomes 0012.
    EXPECT_EQ(s.branch, "0012");
    EXPECT_TRUE(s.branchMode);
    EXPECT_EQ(s.database, "postgresql://gr@db.example:5432/company");
    EXPECT_FALSE(s.IsSqlite());
    EXPECT_EQ(s.reports, std::filesystem::path("/srv/reports"));
    EXPECT_EQ(s.tokenFile, std::filesystem::path("/etc/goods-receipt/token"));
    EXPECT_TRUE(s.tls);
    EXPECT_EQ(s.caFile, std::filesystem::path("/etc/goods-receipt/ca.pem"));

    // Options win over the file whatever their place on the command line.
    s = Settings::FromCommandLine({"--server=[::1]:8300", "--branch", "7", "--no-branch-mode", "--settings",
                                   file.string(), "--db", "sqlite:/tmp/x.db", "--reports=rep", "--no-tls",
                                   "--token-file", "tok", "--ca-file=ca.pem"});
    // The brackets only separate an IPv6 address from the port: [::1]:8300 gives host ::1 and port
    // 8300.
    EXPECT_EQ(s.serverHost, "::1");
    EXPECT_EQ(s.serverPort, 8300);
    EXPECT_EQ(s.branch, "0007");
    // The file says yes, so a switch needs its "no-" form to be turned off from the command line.
    EXPECT_FALSE(s.branchMode);
    EXPECT_EQ(s.SqlitePath(), std::filesystem::path("/tmp/x.db"));
    EXPECT_EQ(s.reports, std::filesystem::path("rep"));
    EXPECT_FALSE(s.tls);
    EXPECT_EQ(s.tokenFile, std::filesystem::path("tok"));
    EXPECT_EQ(s.caFile, std::filesystem::path("ca.pem"));
}

TEST_F(SettingsTest, DefaultFileIsReadWhenPresent) {
    std::filesystem::create_directories(dir_.path() / "goods-receipt");
    std::ofstream(dir_.path() / "goods-receipt" / "host.conf") << "branch = 0003\n";
    EXPECT_EQ(Settings::DefaultFile(), dir_.path() / "goods-receipt" / "host.conf");
    EXPECT_EQ(Settings::FromCommandLine({}).branch, "0003");
}

TEST_F(SettingsTest, OtherArgumentsAreLeftForTheShell) {
    std::vector<std::string> rest;
    const auto s = Settings::FromCommandLine({"--headless", "--branch-mode", "file.txt", "--open"}, &rest);
    EXPECT_TRUE(s.branchMode);
    // The recognised option is taken out and the others keep their order.
    EXPECT_EQ(rest, (std::vector<std::string>{"--headless", "file.txt", "--open"}));
    // Without a list to receive them, unrecognised arguments are an error instead of being dropped
    // silently.
    EXPECT_THROW(Settings::FromCommandLine({"--headless"}), SettingsError);
}

struct BadSetting {
    const char* line;
    const char* messagePart;
};

// GoogleTest finds this function by argument lookup, so it must stay in the namespace of
// BadSetting. It makes a failing case show its line instead of raw bytes.
void PrintTo(const BadSetting& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class BadSettingTest : public SettingsTest, public testing::WithParamInterface<BadSetting> {};

TEST_P(BadSettingTest, FileLineIsRefusedWithItsPlace) {
    // The comment line in front puts the bad line second, so the expected place is host.conf:2 and
    // shows that comment lines are counted.
    const auto file = write("# first\n" + std::string(GetParam().line) + "\n");
    try {
        Settings s;
        s.LoadFile(file);
        FAIL() << "accepted: " << GetParam().line;
    } catch (const SettingsError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("host.conf:2"), std::string::npos) << what;
        EXPECT_NE(what.find(GetParam().messagePart), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadSettingTest,
    testing::Values(BadSetting{"server = localhost", "HOST:PORT"}, BadSetting{"server = :8211", "host"},
                    BadSetting{"server = h:0", "porta"}, BadSetting{"server = h:65536", "porta"},
                    BadSetting{"server = h:80x", "porta"}, BadSetting{"branch = 12345", "branch"},
                    BadSetting{"branch = A1", "branch"}, BadSetting{"branch-mode = maybe", "true ou false"},
                    BadSetting{"db = mysql://x", "sqlite:CAMINHO"}, BadSetting{"db = sqlite:", "caminho"},
                    BadSetting{"db = postgresql://gr:secret@h/db", "senha"},
                    BadSetting{"db = postgresql://h/db?sslmode=require&password=s", "senha"},
                    BadSetting{"db = postgresql://h/db?nosuch=1", "não é uma conexão PostgreSQL válida"},
                    BadSetting{"db = postgresql://h/a%ZZ", "invalid percent-encoded token"},
                    BadSetting{"reports =", "pasta"}, BadSetting{"tls = maybe", "true ou false"},
                    BadSetting{"token-file =", "arquivo"}, BadSetting{"colour = blue", "configuração desconhecida"},
                    BadSetting{"just text", "chave = valor"}));

TEST_F(SettingsTest, KeyGivenTwiceIsRefused) {
    // Both values are valid on their own, so it is the repetition that is refused; neither the
    // first nor the last one wins.
    const auto file = write("branch = 1\nbranch = 2\n");
    Settings s;
    EXPECT_THROW(s.LoadFile(file), SettingsError);
}

TEST_F(SettingsTest, BadOptionsAreRefused) {
    EXPECT_THROW(Settings::FromCommandLine({"--server"}), SettingsError);
    // Switches take no value on the command line, although the file writes the same setting as
    // "branch-mode = yes".
    EXPECT_THROW(Settings::FromCommandLine({"--branch-mode=yes"}), SettingsError);
    EXPECT_THROW(Settings::FromCommandLine({"--db", "postgresql://u:p@h/d"}), SettingsError);
    // A file named explicitly must exist, whereas a missing default file simply leaves the
    // defaults in place.
    EXPECT_THROW(Settings::FromCommandLine({"--settings", (dir_.path() / "missing.conf").string()}), SettingsError);
}

TEST(Halvora, ValuesFollowTheConfiguredSettings) {
    const Settings saved = Halvora::Current();
    Settings s;
    s.serverHost = "10.1.2.3";
    s.serverPort = 9100;
    s.branch = "0042";
    s.branchMode = true;
    Halvora::Configure(s);
    EXPECT_EQ(Halvora::WebURL(), "10.1.2.3");
    EXPECT_EQ(Halvora::WebPort(), 9100);
    EXPECT_EQ(Halvora::FiliProc(), "0042");
    EXPECT_TRUE(Halvora::ModuFili());
    // No fixture restores the settings here. The checks above use EXPECT, which carries on after a
    // failure, so this line is still reached.
    Halvora::Configure(saved);
}

TEST(Halvora, ProductTreePictureHoldsStoredCodes) {
    const tk::EditMask mask(Halvora::DBPict(0));
    for (const char* code : {"01.01.000001", "06.05.000300", "05.17.099999"}) {
        // Each code is laid into the mask and read back: it must come out unchanged, dots
        // included, with no required position left open.
        const auto edit = mask.FromText(tk::utf8::Decode(code));
        EXPECT_EQ(tk::utf8::Encode(mask.ToText(edit)), code);
        EXPECT_EQ(mask.FirstMissing(edit), std::u32string::npos) << code;
    }
    // A typed code gets the dots from the mask.
    tk::MaskEditState typed{mask.BlankText()};
    for (const char c : std::string("0101000001")) tk::MaskTypeChar(mask, typed, static_cast<char32_t>(c));
    EXPECT_EQ(tk::utf8::Encode(mask.ToText(typed.text)), "01.01.000001");
    // An unknown picture number is refused with an exception rather than answered with an empty
    // mask.
    EXPECT_THROW(Halvora::DBPict(7), std::invalid_argument);
}

}  // namespace
