// The search buttons answer the keyboard: F2 or Ctrl+Enter in the field a
// search button serves runs its search, and its hint says so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "desktop/QtPlatform.h"
#include "host/search/BtnPesquisa.h"
#include "tk/Toolkit.h"

namespace {

TEST(SearchKeysTest, F2OrCtrlEnterInTheFieldRunsItsSearch) {
    tk::SetPlatform(std::make_unique<desktop::QtPlatform>());
    auto& platform = static_cast<desktop::QtPlatform&>(tk::GetPlatform());
    {
        // The application owns the form and the form owns its controls, so the plain pointers here
        // are valid until DestroyComponents().
        auto* form = tk::Application().CreateForm<tk::TForm>("frmTela");
        form->SetClientWidth(300);
        form->SetClientHeight(100);
        auto* field = form->Create<tk::TMaskEdit>("medCdFilial");
        field->SetParent(form);
        field->SetBounds(10, 10, 60, 21);
        field->SetTabStop(true);
        auto* other = form->Create<tk::TEdit>("edtOutro");
        other->SetParent(form);
        other->SetBounds(10, 40, 60, 21);
        other->SetTabStop(true);
        auto* button = form->Create<host::TBtnPesquisa>("btpFilial");
        button->SetParent(form);
        button->SetBounds(72, 10, 21, 21);
        // This link decides which field's keys start the search; the other field has none.
        button->SetAssociate(field);
        button->SetHint("Pesquisar");
        int searches = 0;
        // Counts the request and then stops it by clearing go, so that no search window opens and
        // no server is needed.
        button->OnBeforePesq = [&](tk::TObject*, bool& go) {
            ++searches;
            go = false;
        };
        form->Show();
        tk::Focus(*field);
        platform.View().Sync();
        QCoreApplication::processEvents();
        QWidget* fieldWidget = platform.View().WidgetOf(*field);
        ASSERT_NE(fieldWidget, nullptr);
        QTest::keyClick(fieldWidget, Qt::Key_F2);
        EXPECT_EQ(searches, 1);
        QTest::keyClick(fieldWidget, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(searches, 2);
        EXPECT_EQ(field->Text(), "");
        // Elsewhere, or with the button disabled, F2 is the field's own key.
        tk::Focus(*other);
        QTest::keyClick(platform.View().WidgetOf(*other), Qt::Key_F2);
        EXPECT_EQ(searches, 2);
        tk::Focus(*field);
        // The field keeps the focus and the link, so only the disabled button can be what stops F2
        // here.
        button->SetEnabled(false);
        QTest::keyClick(fieldWidget, Qt::Key_F2);
        EXPECT_EQ(searches, 2);
        // The hint reaches the Qt widget with this Sync(). The keys are appended to the text that
        // was set: "Pesquisar" becomes "Pesquisar (F2 ou Ctrl+Enter)".
        platform.View().Sync();
        EXPECT_EQ(platform.View().WidgetOf(*button)->toolTip(), QString("Pesquisar (F2 ou Ctrl+Enter)"));
    }
    // The form goes while the Qt platform still exists, then the widgets it released are freed.
    tk::Application().DestroyComponents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tk::UseHeadless();
    // Delivered once more for anything that was queued while the platform was being replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
