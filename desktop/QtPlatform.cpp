#include "desktop/QtPlatform.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>

#include "desktop/Convert.h"
#include "tk/Forms.h"

namespace desktop {

QtPlatform::QtPlatform() {
    syncTimer_.setSingleShot(true);
    syncTimer_.setInterval(0);
    QObject::connect(&syncTimer_, &QTimer::timeout, [this] {
        renderer_.Sync();
        CheckModals();
    });
    renderer_.AfterInput = [this] { CheckModals(); };
}

QtPlatform::~QtPlatform() {
    if (cursorOverridden_) QApplication::restoreOverrideCursor();
}

void QtPlatform::RunModal(tk::TForm& form, const std::function<bool()>& done) {
    // A modal form waits for the user: the wait animation and the busy cursor
    // of the action that opened it are put away until it closes.
    std::vector<std::pair<tk::TForm*, std::weak_ptr<const bool>>> waiting;
    for (tk::TForm* other : tk::Screen().Forms())
        if (other != &form && other->Visible() && !other->Modal() && other->BorderStyle() == tk::bsNone &&
            other != tk::Application().MainForm()) {
            renderer_.Suspend(*other);
            waiting.emplace_back(other, other->Alive());
        }
    if (cursorOverridden_) QApplication::restoreOverrideCursor();
    cursorOverridden_ = false;
    struct Resume {
        QtPlatform& platform;
        std::vector<std::pair<tk::TForm*, std::weak_ptr<const bool>>>& forms;
        ~Resume() {
            for (const auto& [other, alive] : forms)
                if (!alive.expired()) platform.renderer_.Resume(*other);
            platform.ApplyCursor(tk::Screen().Cursor());
            platform.ScheduleSync();
        }
    } resume{*this, waiting};
    renderer_.Sync();
    if (OnModal) OnModal(form);
    QEventLoop loop;
    loops_.push_back({&loop, &done});
    struct Pop {
        std::vector<Loop>& loops;
        ~Pop() { loops.pop_back(); }
    } pop{loops_};
    // An outer loop may finish while an inner one runs; it is checked again
    // here when the inner one returns.
    while (!done() && !terminating_) {
        // -1: the application is quitting and no loop runs any more.
        if (loop.exec() < 0) break;
    }
}

void QtPlatform::CheckModals() {
    if (!loops_.empty() && (*loops_.back().done)()) loops_.back().loop->exit();
}

void QtPlatform::ScheduleSync() {
    if (!syncTimer_.isActive()) syncTimer_.start();
}

void QtPlatform::Flush() {
    renderer_.Sync();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtPlatform::ShowForm(tk::TForm& form) {
    // A form shown in the middle of a user action (the wait animation over a
    // server call) must appear before the action goes on; a modal form
    // appears as its loop starts.
    if (tk::Application().DispatchDepth() > 0 && !form.Modal()) Flush();
    else ScheduleSync();
}

void QtPlatform::HideForm(tk::TForm&) {
    if (tk::Application().DispatchDepth() > 0) renderer_.Sync();
    ScheduleSync();
}

void QtPlatform::Repaint(tk::TControl& control) {
    renderer_.Repaint(control);
    ScheduleSync();
}

void QtPlatform::SetCursor(tk::TCursor cursor) {
    ApplyCursor(cursor);
    if (cursor != tk::crDefault && tk::Application().DispatchDepth() > 0) Flush();
}

void QtPlatform::ApplyCursor(tk::TCursor cursor) {
    if (cursor == tk::crDefault) {
        if (cursorOverridden_) QApplication::restoreOverrideCursor();
        cursorOverridden_ = false;
        return;
    }
    const QCursor shape(ToCursorShape(cursor));
    if (cursorOverridden_) QApplication::changeOverrideCursor(shape);
    else QApplication::setOverrideCursor(shape);
    cursorOverridden_ = true;
}

tk::TCanvas& QtPlatform::CanvasFor(tk::TControl& control) {
    // Qt draws only inside paint events: what is drawn outside them is kept
    // nowhere, and the control is painted again by the model.
    auto& slot = canvases_[&control];
    if (!slot) slot = std::make_unique<tk::THeadlessCanvas>();
    slot->ClearOps();
    renderer_.Repaint(control);
    return *slot;
}

void QtPlatform::Changed(tk::TControl&, tk::TChange) { ScheduleSync(); }
void QtPlatform::MenuChanged(tk::TMenuItem&) { ScheduleSync(); }
void QtPlatform::FocusChanged(tk::TForm&, tk::TWinControl*) { ScheduleSync(); }

void QtPlatform::ControlDestroyed(tk::TControl& control) {
    canvases_.erase(&control);
    renderer_.Forget(control);
    ScheduleSync();
}

void QtPlatform::MenuItemDestroyed(tk::TMenuItem& item) {
    renderer_.ForgetMenuItem(item);
    ScheduleSync();
}

void QtPlatform::ShowHelp(int helpContext) {
    renderer_.ShowStatus(QString::fromUtf8("Ajuda: tópico %1").arg(helpContext));
}

void QtPlatform::ProcessMessages() {
    renderer_.Sync();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtPlatform::Terminate() {
    terminating_ = true;
    for (const Loop& loop : loops_) loop.loop->exit();
    QCoreApplication::exit(0);
}

}  // namespace desktop
