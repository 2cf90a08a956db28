#pragma once
// The import dialog opened from a real receipt screen, against a real
// appserver with the demo data and a small fixture of AFs, through a relay
// that records what the screens send.
//
// A test queues the user's steps (each one user action, run by the dialog's
// modal loop) and then opens the dialog with Run(); a step that makes the
// dialog show a message must be followed by Answer(), which presses OK.
#include "Relay.h"

#include "ger11400/import/Cli_ger11401.h"
#include "ger11400/receipt/Cli_ger11400.h"

#include "host/services/Settings.h"
#include "tests/support/ServerProcess.h"

#include "tk/Toolkit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace import_test {

using Cli_ger11401::TfrmImporta;

// Besides the demo data, the suite's database holds two AFs numbered
// 0000000901 of supplier 1001 for branch 0001, scheduled in March 2026: one
// issued by 0001 (items on the 10th and the 12th, product 1 twice on the
// 10th), one issued by 0002 (items on the 10th, product 1 in brand "mx"), and
// the generic brand "MX" (ImportFixture.cpp).

class ImportTest : public testing::Test {
public:
    // ---- the database (the server's SQLite file) ----
    static void Exec(const std::string& sql);
    static std::string DbPath();

    // ---- the script (public: tables of cases hold scripts) ----
    // A step on the open import dialog.
    void Step(std::function<void(TfrmImporta&)> action);
    // The next step presses OK on the message dialog the previous step
    // opened, keeping its text in messages.
    void Answer();
    // A step: the focus goes to `control` (of the dialog), its text is
    // selected and `text` typed over it.
    template <class Edit>
    void Type(Edit* TfrmImporta::*control, const std::string& text) {
        Step([control, text](TfrmImporta& d) {
            Edit& edit = *(d.*control);
            tk::Focus(edit);
            edit.SelectAll();
            tk::TypeText(text);
        });
    }
    // Steps that leave the filter for the list, which loads it.
    void EnterList() {
        Step([](TfrmImporta& d) { tk::Focus(*d.dbgAutoForne); });
    }
    void Cancel() {
        Step([](TfrmImporta& d) { tk::Click(*d.sbtCancel); });
    }
    void Confirm() {
        Step([](TfrmImporta& d) { tk::Click(*d.sbtConfirma); });
    }

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Opens the receipt screen for `branch` (the host's current branch).
    void OpenReceipt(const std::string& branch = "0001");
    Cli_ger11400::TfrmEntEstRecMerc& Receipt() const { return *Cli_ger11400::frmEntEstRecMerc; }

    // Opens the dialog (CriaImporta) and runs the queued steps; every step
    // must have run.
    bool Run();

    Relay& relay() { return *relay_; }
    // Destroys every form (the receipt screen and the dialogs) so that the
    // next OpenReceipt starts afresh.
    void CloseAll();

    std::vector<std::string> messages;
    tk::HeadlessPlatform* platform = nullptr;

    // Starts the suite's server; the company database is the server's.
    static void StartServer(const test_support::ServerConfig& config);
    static void StopServer();
    static bool ServerRunning() { return server_ != nullptr; }

private:
    static std::unique_ptr<test_support::ServerProcess> server_;
    static std::string companyDb_;
    std::unique_ptr<Relay> relay_;
    host::Settings saved_;
};

// The AF list's rows as "NRAUTOFORN/CDFILLANC/dd-mm:FLAG" texts, for short
// comparisons.
std::vector<std::string> ListRows(TfrmImporta& d);
// The index of the first list row of supplier `code` (-1 when none).
int RowOfSupplier(TfrmImporta& d, const std::string& code);

// Sets the stock parameter IDBLOQFORIRR for a scope and restores it.
class BlockingParameter {
public:
    explicit BlockingParameter(const std::string& value);
    ~BlockingParameter();
    BlockingParameter(const BlockingParameter&) = delete;
    BlockingParameter& operator=(const BlockingParameter&) = delete;

private:
    std::string saved_;
};

}  // namespace import_test
