// A fresh headless platform per test; forms left over are destroyed after it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tk/Toolkit.h"

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override { platform = &tk::UseHeadless(); }
    void TearDown() override {
        tk::Application().OnException = nullptr;
        tk::Application().DestroyComponents();
        tk::Application().ProcessMessages();
    }

    template <class F = tk::TForm>
    F* NewForm(const std::string& name) {
        F* form = tk::Application().CreateForm<F>(name);
        form->SetBounds(0, 0, 400, 300);
        return form;
    }

    template <class T>
    T* Add(tk::TWinControl* parent, const std::string& name) {
        T* control = parent->ParentForm()->template Create<T>(name);
        control->SetParent(parent);
        return control;
    }

    // Presses the button of the innermost modal dialog in a queued step,
    // keeping the dialog's message for the test.
    void AnswerNext(const std::string& caption, std::string* message = nullptr) {
        platform->Queue([caption, message] {
            tk::TMessageForm& dialog = tk::RequireMessageDlg();
            if (message) *message = dialog.Message();
            tk::PressButton(dialog, caption);
        });
    }

    tk::HeadlessPlatform* platform = nullptr;
};
