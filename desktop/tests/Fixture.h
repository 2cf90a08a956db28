// A fresh Qt platform per test, with helpers to build forms and to find the
// widget of a control. Forms left over are destroyed after each test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>
#include <string>

#include "desktop/QtPlatform.h"
#include "tk/Toolkit.h"

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk::SetPlatform(std::make_unique<desktop::QtPlatform>());
        platform = static_cast<desktop::QtPlatform*>(&tk::GetPlatform());
    }
    void TearDown() override {
        tk::Application().DestroyComponents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tk::UseHeadless();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    tk::TForm* NewForm(const std::string& name, int width = 400, int height = 300) {
        auto* form = tk::Application().CreateForm<tk::TForm>(name);
        form->SetClientWidth(width);
        form->SetClientHeight(height);
        form->SetCaption(name);
        return form;
    }

    template <class T>
    T* Add(tk::TWinControl* parent, const std::string& name, int left, int top, int width, int height) {
        T* control = parent->ParentForm()->template Create<T>(name);
        control->SetParent(parent);
        control->SetBounds(left, top, width, height);
        return control;
    }

    // Shows the form and lets Qt lay its window out.
    void ShowNow(tk::TForm& form) {
        form.Show();
        Settle();
    }
    void Settle() {
        platform->View().Sync();
        QCoreApplication::processEvents();
        platform->View().Sync();
    }

    template <class W = QWidget>
    W* WidgetOf(const tk::TControl& control) {
        return qobject_cast<W*>(platform->View().WidgetOf(control));
    }

    desktop::QtPlatform* platform = nullptr;
};
