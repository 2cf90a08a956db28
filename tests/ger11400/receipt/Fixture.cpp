/*
 * Drives the receipt screen on a headless toolkit against a server process started for the test. A
 * modal dialog holds up the action that opens it, so the step that answers it is queued first and
 * the action comes after, with steps queued in the order their dialogs appear. A test opens a
 * delivery with NewDelivery or Existing, then inserts, types and saves by keys and clicks on the
 * grid. Calls tells from the server's log what the screen sent, while Db looks straight into the
 * database file behind it.
 */
#include "Fixture.h"
#include "tests/support/PackageStart.h"

#include "ger11400/module/UnitValues.h"

#include "host/services/Halvora.h"

#include "data/controls/GridInput.h"

#include <sstream>

namespace receipt_test {

using Cli_ger11400::frmEntEstRecMerc;

void ReceiptTest::SetUp() {
    platform = &tk::UseHeadless();
    test_support::ServerConfig config;
    config.initDemo = true;
    server = std::make_unique<test_support::ServerProcess>(config);

    // The host settings are shared by the whole process, so the old ones are kept here for
    // TearDown to put back.
    saved_ = Halvora::Current();
    settings_ = saved_;
    settings_.serverHost = server->host();
    settings_.serverPort = server->port();
    settings_.database = server->db();
    settings_.branch = "0001";
    settings_.branchMode = false;
    Configure();

    test_support::StartPackage();

    // The host's main window: the receipt screen is its child.
    tk::TForm* main = tk::Application().CreateForm<tk::TForm>("frmPrincipal");
    tk::Application().SetMainForm(main);
    main->Show();
}

void ReceiptTest::TearDown() {
    // Steps a test left unused go first, so that none of them can answer a dialog while the forms
    // are being destroyed.
    platform->ClearSteps();
    tk::Application().DestroyComponents();
    tk::Application().ProcessMessages();
    Halvora::Configure(saved_);
    // The session holds the server's database file open, so it is closed before the server goes.
    db_.reset();
    server.reset();
}

// A change made through Host() has no effect until this runs. SetUp has applied the settings once
// already, so a test that changes them calls it again before launching.
void ReceiptTest::Configure() { Halvora::Configure(settings_); }

void ReceiptTest::Launch() {
    Act([] { Cli_ger11400::CriaEntEstRebMerc(); });
}

// Follows the global form pointer, so it may be used only while the screen exists: after Launch
// and until the screen is closed.
Cli_ger11400::TfrmEntEstRecMerc& ReceiptTest::S() const { return *frmEntEstRecMerc; }

void ReceiptTest::Enter(tk::TWinControl& control, const std::string& text) {
    tk::Focus(control);
    if (auto* edit = dynamic_cast<tk::TCustomEdit*>(&control)) edit->SelectAll();
    // Typing an empty text would leave the old content, so the selection is deleted instead.
    if (text.empty()) {
        tk::PressKey(tk::VK_DELETE);
    } else {
        tk::TypeText(text);
    }
}

// Moving the focus makes the screen act on the header and open its dialogs, so their answers must
// be queued before this call.
void ReceiptTest::ToGrid() { tk::Focus(*S().dbgPadrao); }

void ReceiptTest::OpenDelivery(const std::string& number) {
    Enter(*S().medEntrega, number);
    ToGrid();
}

// Launch opens no dialog; the import and then the bar-code entry come up when the focus goes to
// the grid, hence the two queued steps in that order before ToGrid.
void ReceiptTest::NewDelivery(const std::vector<Af>& afs) {
    Launch();
    ConfirmImport(afs);
    NoBarCode();
    ToGrid();
    ASSERT_TRUE(S().cdsItEntregaMerc.Active());
    // The result is dropped on purpose: it moves the log position past the opening calls, so a
    // test's first Calls returns just what the test caused.
    Calls();
}

void ReceiptTest::Existing(const std::string& number) {
    Launch();
    OpenDelivery(number);
    ASSERT_TRUE(S().cdsItEntregaMerc.Active());
    Calls();
}

void ReceiptTest::Answer(const std::string& button) {
    // The step runs after this function has returned, so the button name is captured by copy.
    platform->Queue([this, button] {
        tk::TMessageForm& dialog = tk::RequireMessageDlg();
        // The text is read before the button is pressed, as the press may close the dialog.
        messages.push_back(dialog.Message());
        tk::PressButton(dialog, button);
    });
}

// Fills the screen's lists directly from the database instead of ticking rows in the dialog. With
// no AFs the lists end up empty, yet the import still counts as confirmed.
void ReceiptTest::ConfirmImport(const std::vector<Af>& afs) {
    platform->Queue([this, afs] {
        tk::TForm& dialog = tk::RequireModal();
        ASSERT_EQ(dialog.ClassName(), "TfrmImporta");
        auto& screen = S();
        screen.cdsAutFEntr.EmptyDataSet();
        screen.cdsAutoForne.EmptyDataSet();
        // The brand list may not be open yet, and it has to be before it can be emptied.
        if (!screen.cdsMarca.Active()) screen.cdsMarca.CreateDataSet();
        screen.cdsMarca.EmptyDataSet();
        for (const Af& af : afs) {
            screen.cdsAutFEntr.Append();
            screen.cdsAutFEntr["FORNECEDOR"].SetAsString("Fornecedor da AF " + af.number);
            screen.cdsAutFEntr["NRAUTOFORN"].SetAsString(af.number);
            screen.cdsAutFEntr["DTPROGENTAF"].SetValue(data::Value(af.date));
            screen.cdsAutFEntr["CDFILDEST"].SetAsString(af.dest);
            screen.cdsAutFEntr["CDFILLANC"].SetAsString(af.lanc);
            screen.cdsAutFEntr.Post();
            soci::rowset<soci::row> items =
                (Db().prepare << "SELECT I.CDPRODUTO, I.CDMARCA, M.NMMARCA FROM ITEMAUTF I "
                                 "JOIN MARCA M ON M.CDMARCA = I.CDMARCA "
                                 "WHERE I.CDFILLANC = :lanc AND I.NRAUTOFORN = :number ORDER BY I.NRSEQITAF",
                 soci::use(af.lanc), soci::use(af.number));
            for (const soci::row& item : items) {
                const auto product = item.get<std::string>(0);
                // Products are looked up by code alone, so one found in two AFs, or twice in one
                // AF with brands 00003 and 00004, gives a single row carrying the first AF's data,
                // while both brands are still listed below.
                if (!screen.cdsAutoForne.Locate("CDPRODUTO", {data::Value(product)})) {
                    screen.cdsAutoForne.Append();
                    screen.cdsAutoForne["CDFILDEST"].SetAsString(af.dest);
                    screen.cdsAutoForne["CDFILLANC"].SetAsString(af.lanc);
                    screen.cdsAutoForne["NRAUTOFORN"].SetAsString(af.number);
                    screen.cdsAutoForne["CDPRODUTO"].SetAsString(product);
                    screen.cdsAutoForne["DTPROGENTRE"].SetValue(data::Value(af.date));
                    screen.cdsAutoForne.Post();
                }
                if (!screen.cdsMarca.Locate("CDMARCA", {data::Value(item.get<std::string>(1))})) {
                    screen.cdsMarca.Append();
                    screen.cdsMarca["CDMARCA"].SetAsString(item.get<std::string>(1));
                    screen.cdsMarca["NMMARCA"].SetAsString(item.get<std::string>(2));
                    screen.cdsMarca.Post();
                }
            }
        }
        // The dialog is ended by its modal result, not by its button, so the confirmation flag has
        // to be set by hand.
        Cli_ger11401::boConfirma = true;
        dialog.SetModalResult(tk::mrOk);
    });
}

void ReceiptTest::CancelImport() {
    platform->Queue([] {
        tk::TForm& dialog = tk::RequireModal();
        ASSERT_EQ(dialog.ClassName(), "TfrmImporta");
        tk::PressButton(dialog, "Cancelar");
    });
}

void ReceiptTest::BarCode(const std::string& code) {
    platform->Queue([code] {
        tk::TForm& entry = tk::RequireModal();
        ASSERT_EQ(entry.Name(), "frmCodigoBarra");
        tk::TypeText(code);
        tk::PressKey(tk::VK_RETURN);
    });
}

void ReceiptTest::NoBarCode() {
    platform->Queue([] {
        tk::TForm& entry = tk::RequireModal();
        ASSERT_EQ(entry.Name(), "frmCodigoBarra");
        tk::PressKey(tk::VK_ESCAPE);
    });
}

// The bar-code step comes first, then the message answers, and the click last, since it opens the
// dialogs that use them up.
void ReceiptTest::InsertItem(const std::string& treeCode, int answers) {
    BarCode(treeCode);
    for (int i = 0; i < answers; ++i) Answer();
    tk::Click(*S().sbtIncluir);
}

void ReceiptTest::GoToColumn(const std::string& field) {
    data::TDBGrid& grid = *S().dbgPadrao;
    const int target = [&] {
        for (int i = 0; i < grid.Columns().Count(); ++i)
            if (grid.Columns()[i].FieldName() == field) return i;
        return -1;
    }();
    ASSERT_GE(target, 0) << field;
    // The direction is worked out again after each key: from column 4 to column 1 it is Shift+Tab
    // three times. A move that is held back is not reported as a failure, so callers check the
    // selected field.
    for (int guard = 0; grid.SelectedIndex() != target && guard < 10; ++guard) {
        const int before = grid.SelectedIndex();
        tk::PressKey(tk::VK_TAB, grid.SelectedIndex() < target ? tk::TShiftState{} : tk::TShiftState{tk::ssShift});
        if (grid.SelectedIndex() == before) break;  // a column check kept the cursor
    }
}

// Leaving the cell runs the column's check, so an answer to its message must be queued before this
// call.
void ReceiptTest::TypeCell(const std::string& field, const std::string& text) {
    GoToColumn(field);
    if (text.empty()) {
        S().dbgPadrao->SetEditorText("");
    } else {
        tk::TypeText(text);
    }
    // On to the next column; back from the last one, which Tab would leave
    // for the next row.
    data::TDBGrid& grid = *S().dbgPadrao;
    const bool last = grid.SelectedIndex() == grid.Columns().Count() - 1;
    tk::PressKey(tk::VK_TAB, last ? tk::TShiftState{tk::ssShift} : tk::TShiftState{});
}

std::map<int, Cell> ReceiptTest::Cells(const std::string& field) {
    data::TDBGrid& grid = *S().dbgPadrao;
    int column = -1;
    for (int i = 0; i < grid.Columns().Count(); ++i)
        if (grid.Columns()[i].FieldName() == field) column = i;
    // The grid is painted once, and a cell's text is then found by matching the rectangle of each
    // text operation; the last match wins.
    const std::unique_ptr<tk::THeadlessCanvas> canvas = platform->Paint(grid);
    std::map<int, Cell> cells;
    for (int row = grid.TopRow(); row < S().cdsItEntregaMerc.ViewCount(); ++row) {
        const tk::TRect rect = grid.CellRect(column, row);
        // An empty rectangle means the row lies below the visible part. A visible row without
        // drawn text still gets an entry, so a missing key means the row is not on screen.
        if (rect.IsEmpty()) break;
        Cell cell;
        for (const tk::TCanvasOp& op : canvas->Ops())
            if (op.Kind == tk::TCanvasOpKind::TextRect && op.Rect == rect) cell = {op.Text, op.BrushColor};
        cells[row] = cell;
    }
    return cells;
}

// The confirmation is answered first, so its text comes before any follow-up message in messages.
void ReceiptTest::Save(int answers) {
    Answer("Sim");
    for (int i = 0; i < answers; ++i) Answer();
    tk::Click(*S().sbtConfirmar);
}

void ReceiptTest::AddItem(const std::string& treeCode, const std::string& quantity, const std::string& brand,
                          int answers) {
    InsertItem(treeCode);
    TypeCell("QTENTRMERC", quantity);
    TypeCell("CDMARCA", brand);
    Save(answers);
}

void ReceiptTest::SaveRefusedNewItem() {
    InsertItem(TreeCode("0000000021"));
    // Written behind the screen's back once its new row has taken number 0012, so that the save
    // meets an existing key.
    Db() << "INSERT INTO ITEMENTREGA (CDFILIAL, NRENTREGA, NRSEQITENTR, CDPRODUTO, QTENTRMERC, CDMARCA) "
            "VALUES ('0001', '0000000003', '0012', '0000000034', 1, '00004')";
    TypeCell("QTENTRMERC", "8");
    TypeCell("CDMARCA", "3");
    Save(1);
}

// Makes a marker call, waits until the log shows it, and returns the lines added since the last
// time without the marker. A call that did not end "ok" gets a "!", as in "SetItEntregaMerc!".
std::vector<std::string> ReceiptTest::Calls() {
    // A call on the screen's own connection: its line follows every earlier
    // call of that connection in the server's log.
    const std::string marker = "GetConsiteErros";
    // With the screen closed its connection is gone too, so the marker then goes through a client
    // of its own.
    host::TNetConnection* net = Cli_ger11400::boStCriado ? S().netEntEstRecMerc : nullptr;
    std::unique_ptr<remote::Client> client;
    if (net != nullptr) {
        EXPECT_TRUE(net->AppServer().Call(marker).ok);
    } else {
        client = server->connect();
        EXPECT_TRUE(client->call("Ger11400.rdmEntEstRecMerc", marker, {}).ok);
    }
    ++marker_;

    const std::string prefix = "Ger11400.rdmEntEstRecMerc.";
    std::vector<std::string> lines;
    const auto read = [&](const std::string& output) {
        lines.clear();
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string time, call, status, outcome;
            words >> time >> call >> status >> outcome;
            if (call.rfind(prefix, 0) == 0) lines.push_back(call.substr(prefix.size()) + (outcome == "ok" ? "" : "!"));
        }
        int markers = 0;
        for (const std::string& l : lines) markers += l == marker ? 1 : 0;
        // Markers of earlier calls stay in the log, so the third call of this function waits for
        // three of them and not just for a marker at the end.
        return markers >= marker_ && !lines.empty() && lines.back() == marker;
    };
    if (!server->waitForOutput(read)) ADD_FAILURE() << "the server did not log the marker call within 10 s";
    // The start is capped at the number of lines, so a log read short after a failed wait gives an
    // empty list instead of running past the end.
    std::vector<std::string> fresh(lines.begin() + static_cast<long>(std::min(logSeen_, lines.size())), lines.end());
    logSeen_ = lines.size();
    if (!fresh.empty() && fresh.back() == marker) fresh.pop_back();
    return fresh;
}

// Opened on first use. "sqlite:" is cut from the server's database name to get the file path; the
// timeout lets a statement wait while the server holds a lock on the same file.
soci::session& ReceiptTest::Db() {
    if (!db_) {
        const std::string path = server->db().substr(std::string("sqlite:").size());
        db_ = std::make_unique<soci::session>("sqlite3", "db=" + path + " timeout=30");
    }
    return *db_;
}

// Gives the first column of the first row as text, and an empty string for no row or a null. Count
// passes that to std::stoi, which throws on an empty string, so its query must return a number.
std::string ReceiptTest::One(const std::string& sql) {
    soci::row row;
    Db() << sql, soci::into(row);
    if (!Db().got_data() || row.get_indicator(0) == soci::i_null) return "";
    std::ostringstream out;
    // Reading a column as another type than its own throws, so the type is asked first. A double
    // of 9.0 comes out as "9", though SQLite's own concatenation writes "9.0".
    switch (row.get_properties(0).get_data_type()) {
        case soci::dt_string: out << row.get<std::string>(0); break;
        case soci::dt_double: out << row.get<double>(0); break;
        case soci::dt_integer: out << row.get<int>(0); break;
        case soci::dt_long_long: out << row.get<long long>(0); break;
        default: out << row.get<std::string>(0);
    }
    return out.str();
}

std::string ReceiptTest::TreeCode(const std::string& product) {
    return One("SELECT CDARVPROD FROM PRODUTO WHERE CDPRODUTO = '" + product + "'");
}

}  // namespace receipt_test
