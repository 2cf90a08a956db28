// The receipt screen against a real application server with the demo data,
// on a fresh database per test; the company database the screen queries is
// the server's own file. Dialogs are answered by queued script steps.
#pragma once

#include "ger11400/import/Cli_ger11401.h"
#include "ger11400/receipt/Cli_ger11400.h"

#include "host/services/Settings.h"
#include "tests/support/ServerProcess.h"

#include "tk/Toolkit.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace receipt_test {

// One AF schedule as the import would put it on the screen.
struct Af {
    std::string lanc;    // issuing branch CDFILLANC
    std::string number;  // NRAUTOFORN
    std::string dest;    // destination branch CDFILDEST
    std::string date;    // scheduled date, ISO
};

// The demo AFs used here: 101 and 104 go to branch 0001, issued by 0001.
inline const Af kAf101{"0001", "0000000101", "0001", "2026-02-14T00:00:00"};
inline const Af kAf104{"0001", "0000000104", "0001", "2026-02-20T00:00:00"};

// What the grid drew last in a cell: its text and background.
struct Cell {
    std::string text;
    tk::TColor back = tk::clNone;
};

class ReceiptTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings of the host for this test (applied by Configure).
    host::Settings& Host() { return settings_; }
    void Configure();

    // IniProc's work, as one user action.
    void Launch();
    Cli_ger11400::TfrmEntEstRecMerc& S() const;

    // Focus on `control` as a click would, then the text typed over its content.
    void Enter(tk::TWinControl& control, const std::string& text);
    // Leaves the header panel for the item grid.
    void ToGrid();
    // Types the delivery number and leaves the panel for the grid.
    void OpenDelivery(const std::string& number);

    // ---- answers to dialogs (queued; each runs when its dialog opens) ----
    // The next message dialog: its text is kept in messages, `button` pressed.
    void Answer(const std::string& button = "OK");
    // The next import dialog: confirmed with `afs` as the ticked AFs (the
    // screen's AF lists filled as the import fills them), or cancelled.
    void ConfirmImport(const std::vector<Af>& afs);
    void CancelImport();
    // The next bar-code entry: `code` typed and accepted, or left with Escape.
    void BarCode(const std::string& code);
    void NoBarCode();

    // Launches and starts a new delivery of the host's branch from the AFs
    // given, its first insert left without a product.
    void NewDelivery(const std::vector<Af>& afs);
    // Launches and opens an existing delivery of the host's branch.
    void Existing(const std::string& number);

    // ---- items ----
    // Inserts an item through the insert button with `treeCode` captured;
    // `answers` message dialogs that follow the entry are answered OK.
    void InsertItem(const std::string& treeCode, int answers = 0);
    // Moves the grid to the column of `field` as the user would (Tab / Shift+Tab).
    void GoToColumn(const std::string& field);
    // Types `text` into the cell of `field` and moves on to the next column.
    void TypeCell(const std::string& field, const std::string& text);
    // The cells of the column of `field` as the grid paints them, by view
    // row, for the rows on screen.
    std::map<int, Cell> Cells(const std::string& field);
    // The confirm button, answered Yes; `answers` message dialogs that follow
    // are answered OK.
    void Save(int answers = 0);
    // In delivery 3 (open on the screen): a new item 0012 whose save the
    // server refuses, since another clerk saved an item under that number
    // meanwhile; the refusal's message is answered.
    void SaveRefusedNewItem();
    // A whole new item: product, quantity, brand, saved.
    void AddItem(const std::string& treeCode, const std::string& quantity, const std::string& brand, int answers = 0);

    // ---- the server ----
    // Remote methods of "Ger11400.rdmEntEstRecMerc" the screen called since
    // the last call of this function (or the start), in order.
    std::vector<std::string> Calls();
    soci::session& Db();
    std::string One(const std::string& sql);
    int Count(const std::string& sql) { return std::stoi(One(sql)); }
    // The demo tree code of a product ("0000000021" -> its CDARVPROD).
    std::string TreeCode(const std::string& product);

    // Runs `action` as one user action; true when it ran to its end.
    static bool Act(const std::function<void()>& action) { return tk::Application().Dispatch(action); }

    tk::HeadlessPlatform* platform = nullptr;
    std::unique_ptr<test_support::ServerProcess> server;
    std::vector<std::string> messages;  // texts of the dialogs answered by Answer

private:
    host::Settings saved_;
    host::Settings settings_;
    std::unique_ptr<soci::session> db_;
    std::size_t logSeen_ = 0;
    int marker_ = 0;
};

}  // namespace receipt_test
