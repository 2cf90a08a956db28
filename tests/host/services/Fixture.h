// A fresh headless platform per test, with helpers that answer the next
// dialog; forms left over are destroyed after each test.
#pragma once

#include "tk/Toolkit.h"

#include <gtest/gtest.h>

#include <string>

class HostTest : public testing::Test {
protected:
    void SetUp() override { platform = &tk::UseHeadless(); }
    void TearDown() override {
        tk::Application().DestroyComponents();
        tk::Application().ProcessMessages();
    }

    // In a queued step: keeps the innermost message dialog's text (and
    // caption) and presses its button with `caption`.
    void AnswerNext(const std::string& caption, std::string* message = nullptr, std::string* title = nullptr) {
        platform->Queue([caption, message, title] {
            tk::TMessageForm& dialog = tk::RequireMessageDlg();
            if (message != nullptr) *message = dialog.Message();
            if (title != nullptr) *title = dialog.Caption();
            tk::PressButton(dialog, caption);
        });
    }

    tk::HeadlessPlatform* platform = nullptr;
};
