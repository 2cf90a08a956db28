/*
 * Runs the import dialog without a display against a server process and its SQLite demo database,
 * with a relay in between that logs the client's calls and can be stopped. Each suite starts one
 * server and adds its own AFs; each test gets a new relay. A test calls OpenReceipt, queues its
 * actions with Step and Answer, and then calls Run, which opens the dialog and lets the queue
 * play. CloseAll discards the screens so that another receipt can be opened in the same test.
 */
#include "ImportFixture.h"
#include "tests/support/PackageStart.h"

#include "host/services/Halvora.h"

#include "data/Format.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

namespace import_test {

// Static because the suite's set-up and tear-down run without a test object. All tests of a suite
// share this server, and so their changes to its database.
std::unique_ptr<test_support::ServerProcess> ImportTest::server_;
std::string ImportTest::companyDb_;

namespace {

// Both AFs bear the number 901 and differ by CDFILLANC, so code that identified an AF by number
// alone would mix their items.
const char* const kFixture[] = {
    // A generic brand whose code differs from an AF item's brand only in case.
    "INSERT INTO MARCA (CDMARCA, NMMARCA, IDGENERICA) VALUES ('MX', 'MARCA X', 'S')",
    "INSERT INTO MARCA (CDMARCA, NMMARCA, IDGENERICA) VALUES ('mx', 'MARCA X MINUSC', 'N')",
    "INSERT INTO AUTOFORNE (CDFILLANC, NRAUTOFORN, CDFILDEST, CDFORNECED, DTAUTOFORN, CDOPERADOR, VRIMPOSTOT, "
    "VRTOTALAF, IDSITUAUTF) VALUES ('0001', '0000000901', '0001', '1001', '2026-03-01T00:00:00', 'COMPRAS09', 10, "
    "110, 'A')",
    "INSERT INTO AUTOFORNE (CDFILLANC, NRAUTOFORN, CDFILDEST, CDFORNECED, DTAUTOFORN, CDOPERADOR, VRIMPOSTOT, "
    "VRTOTALAF, IDSITUAUTF) VALUES ('0002', '0000000901', '0001', '1001', '2026-03-02T00:00:00', 'COMPRAS09', 5, "
    "55, 'A')",
    // AF 901 of 0001: product 1 twice on the 10th (two brands), product 2 on
    // the 10th, product 3 on the 12th.
    "INSERT INTO ITEMAUTF (CDFILLANC, NRAUTOFORN, NRSEQITAF, CDPRODUTO, CDMARCA, DTPROGENTAF, QTPROGENTAF) VALUES "
    "('0001', '0000000901', 1, '0000000001', '00001', '2026-03-10T00:00:00', 10), "
    "('0001', '0000000901', 2, '0000000002', '00002', '2026-03-10T00:00:00', 5), "
    "('0001', '0000000901', 3, '0000000001', '00003', '2026-03-10T00:00:00', 2), "
    "('0001', '0000000901', 4, '0000000003', '00001', '2026-03-12T00:00:00', 7)",
    // AF 901 of 0002: product 1 too, in the brand "mx"; product 4 in the
    // generic brand.
    "INSERT INTO ITEMAUTF (CDFILLANC, NRAUTOFORN, NRSEQITAF, CDPRODUTO, CDMARCA, DTPROGENTAF, QTPROGENTAF) VALUES "
    "('0002', '0000000901', 1, '0000000001', 'mx', '2026-03-10T00:00:00', 4), "
    "('0002', '0000000901', 2, '0000000004', '00000', '2026-03-10T00:00:00', 3)",
};

}  // namespace

void ImportTest::StartServer(const test_support::ServerConfig& config) {
    server_ = std::make_unique<test_support::ServerProcess>(config);
    companyDb_ = server_->db();
}

void ImportTest::StopServer() {
    server_.reset();
    companyDb_.clear();
}

void ImportTest::SetUpTestSuite() {
    test_support::ServerConfig config;
    // The rows of kFixture refer to supplier 1001 without inserting it; it comes with the demo
    // data.
    config.initDemo = true;
    StartServer(config);
    for (const char* sql : kFixture) Exec(sql);
}

void ImportTest::TearDownTestSuite() { StopServer(); }

std::string ImportTest::DbPath() {
    // Needs a running server and a name that starts with "sqlite:", which is cut off by length:
    // "sqlite:/x/a.db" gives "/x/a.db", the form soci expects.
    const std::string& db = server_->db();
    return db.substr(std::string("sqlite:").size());
}

void ImportTest::Exec(const std::string& sql) {
    // The server process uses the same file, so the session waits up to 30 seconds for a lock
    // instead of failing at once.
    soci::session session(soci::sqlite3, "db=" + DbPath() + " timeout=30");
    session << sql;
}

void ImportTest::SetUp() {
    platform = &tk::UseHeadless();
    test_support::StartPackage();
    // Kept so that TearDown can put the settings back after OpenReceipt has changed them.
    saved_ = Halvora::Current();
    relay_ = std::make_unique<Relay>(server_->host(), server_->port());
}

void ImportTest::CloseAll() {
    tk::Application().DestroyComponents();
    tk::Application().ProcessMessages();
    // The application does not forget a destroyed main form by itself.
    tk::Application().SetMainForm(nullptr);
    // Destroyed without closing: the units forget the screen as a new load would.
    test_support::StartPackage();
    // A test that goes through several cases starts each one with no messages and an empty call
    // log.
    messages.clear();
    if (relay_) relay_->clear();
}

void ImportTest::TearDown() {
    if (!relay_) return;  // skipped before SetUp ran
    CloseAll();
    Halvora::Configure(saved_);
    relay_.reset();
}

void ImportTest::OpenReceipt(const std::string& branch) {
    // Built from the saved settings, so nothing of an earlier case's branch remains.
    host::Settings s = saved_;
    s.serverHost = "127.0.0.1";
    // The relay's port, not the server's: only calls that pass through it can be counted or cut
    // off.
    s.serverPort = relay_->port();
    s.database = companyDb_;
    s.branch = branch;
    s.branchMode = false;
    Halvora::Configure(s);
    Cli_ger11400::CriaEntEstRebMerc();
    ASSERT_TRUE(Cli_ger11400::boStCriado);
    // Drops the calls made while the receipt opened, leaving those of the dialog to be counted.
    relay_->clear();
}

void ImportTest::Step(std::function<void(TfrmImporta&)> action) {
    platform->Queue([action = std::move(action)] {
        // Checked when the step runs, not when it is queued. An unexpected message box on top of
        // the dialog therefore stops the script here.
        if (Cli_ger11401::frmImporta == nullptr || tk::ActiveModal() != Cli_ger11401::frmImporta)
            throw tk::ScriptError("O diálogo de importação não está aberto.");
        action(*Cli_ger11401::frmImporta);
    });
}

void ImportTest::Answer() {
    platform->Queue([this] {
        tk::TMessageForm& dialog = tk::RequireMessageDlg();
        // The text is read before OK closes the box.
        messages.push_back(dialog.Message());
        tk::PressButton(dialog, "OK");
    });
}

bool ImportTest::Run() {
    const bool confirmed = Cli_ger11401::CriaImporta();
    // Steps left over mean that the dialog closed earlier than the script expected. They are then
    // removed so that they cannot run in the next dialog.
    EXPECT_EQ(platform->Pending(), 0u) << "steps left when the dialog closed";
    platform->ClearSteps();
    return confirmed;
}

std::vector<std::string> ListRows(TfrmImporta& d) {
    std::vector<std::string> rows;
    data::TClientDataSet& list = d.cdsAutoForne;
    // A closed list gives no rows, the same as an open but empty one.
    if (!list.Active()) return rows;
    for (int i = 0; i < list.ViewCount(); ++i)
        list.WithViewRow(i, [&] {
            rows.push_back(list["NRAUTOFORN"].AsString() + "/" + list["CDFILLANC"].AsString() + "/" +
                           data::FormatDateTime("dd-mm", list["DTPROGENTAF"].AsDateTime()) + ":" +
                           list["IDCHECK"].AsString());
        });
    return rows;
}

int RowOfSupplier(TfrmImporta& d, const std::string& code) {
    data::TClientDataSet& list = d.cdsAutoForne;
    int found = -1;
    // Stops at the first match, so a supplier with several AFs gives its topmost row; -1 means
    // that it is not listed.
    for (int i = 0; i < list.ViewCount() && found < 0; ++i)
        list.WithViewRow(i, [&] {
            if (list["CDFORNECED"].AsString() == code) found = i;
        });
    return found;
}

BlockingParameter::BlockingParameter(const std::string& value) {
    soci::session session(soci::sqlite3, "db=" + ImportTest::DbPath() + " timeout=30");
    // The old value must be read before the update, as the destructor writes it back.
    session << "SELECT IDBLOQFORIRR FROM PARAMESTOQUE WHERE IDPARAMETRO = 1", soci::into(saved_);
    session << "UPDATE PARAMESTOQUE SET IDBLOQFORIRR = :v WHERE IDPARAMETRO = 1", soci::use(value);
}

// Also runs when a failed assertion leaves the test early, so the shared database does not keep
// the case's value for the tests that follow.
BlockingParameter::~BlockingParameter() {
    soci::session session(soci::sqlite3, "db=" + ImportTest::DbPath() + " timeout=30");
    session << "UPDATE PARAMESTOQUE SET IDBLOQFORIRR = :v WHERE IDPARAMETRO = 1", soci::use(saved_);
}

}  // namespace import_test
