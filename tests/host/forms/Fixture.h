// A fresh headless platform per test, a company database of its own (a
// SQLite file in a temp folder, migrated with the application server's
// schema and holding a small fixture), and helpers that answer dialogs.
#pragma once

#include "tests/support/TempDir.h"

#include "tk/Toolkit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace soci {
class session;
}

namespace formtest {

// Branches 0001 and 0002; products 0000000001 "Arroz agulhinha" (KG),
// 0000000002 "Feijão carioca" (KG), 0000000003 "Açúcar cristal" (KG); brands
// 00001 "Tio Ari", 00002 "Camil", 00003 "União"; delivery 0000000012 of
// branch 0001 with three items (quantities 10, 2.5 and 7) and delivery
// 0000000013 of branch 0002 with one item (quantity 4).
class CompanyDb {
public:
    // A migrated SQLite file with the fixture; or, given a PostgreSQL URL, that
    // (empty) database migrated with the same fixture.
    explicit CompanyDb(const std::string& postgresUrl = {});
    ~CompanyDb();
    CompanyDb(const CompanyDb&) = delete;
    CompanyDb& operator=(const CompanyDb&) = delete;

    // The host's form of the database setting ("sqlite:PATH" or the URL).
    const std::string& connection() const { return connection_; }
    soci::session& session() { return *session_; }

private:
    test_support::TempDir dir_{"gr-forms-db"};
    std::string connection_;
    std::unique_ptr<soci::session> session_;
};

class FormsTest : public testing::Test {
protected:
    void SetUp() override { platform = &tk::UseHeadless(); }
    void TearDown() override {
        tk::Application().DestroyComponents();
        tk::Application().ProcessMessages();
    }

    // Queues a step that keeps the open message dialog's text and presses the
    // button with `caption`.
    void AnswerNext(const std::string& caption, std::string* message = nullptr) {
        platform->Queue([caption, message] {
            tk::TMessageForm& dialog = tk::RequireMessageDlg();
            if (message != nullptr) *message = dialog.Message();
            tk::PressButton(dialog, caption);
        });
    }

    tk::HeadlessPlatform* platform = nullptr;
};

}  // namespace formtest
