#pragma once
// The Qt platform of the component model: real widgets through the
// Renderer, modal forms and message dialogs on nested QEventLoops, the
// hourglass cursor. Needs a QApplication; install it with
// tk::SetPlatform(std::make_unique<desktop::QtPlatform>()).
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "desktop/Renderer.h"
#include "tk/Graphics.h"
#include "tk/Platform.h"

class QEventLoop;

namespace desktop {

class QtPlatform : public tk::Platform {
public:
    QtPlatform();
    ~QtPlatform() override;

    Renderer& View() { return renderer_; }
    // Told when a modal loop starts, with its form shown (a screenshot
    // taken at start-up uses it: a modal form waits for the user).
    std::function<void(tk::TForm&)> OnModal;
    // Modal loops running now, innermost last.
    int ModalDepth() const { return static_cast<int>(loops_.size()); }

    void RunModal(tk::TForm& form, const std::function<bool()>& done) override;
    void ShowForm(tk::TForm& form) override;
    void HideForm(tk::TForm& form) override;
    void Repaint(tk::TControl& control) override;
    void SetCursor(tk::TCursor cursor) override;
    tk::TCanvas& CanvasFor(tk::TControl& control) override;
    void Changed(tk::TControl& control, tk::TChange what) override;
    void MenuChanged(tk::TMenuItem& item) override;
    void FocusChanged(tk::TForm& form, tk::TWinControl* control) override;
    void ControlDestroyed(tk::TControl& control) override;
    void MenuItemDestroyed(tk::TMenuItem& item) override;
    void ShowHelp(int helpContext) override;
    void ProcessMessages() override;
    void Terminate() override;

private:
    struct Loop {
        QEventLoop* loop;
        const std::function<bool()>* done;
    };
    void ScheduleSync();
    void ApplyCursor(tk::TCursor cursor);
    // Ends the innermost loop once its form is done.
    void CheckModals();
    // Lets the window system show what changed while a user action is still
    // running (the wait animation, the cursor); no user input is taken.
    void Flush();

    Renderer renderer_;
    std::vector<Loop> loops_;
    std::map<const tk::TControl*, std::unique_ptr<tk::THeadlessCanvas>> canvases_;
    QTimer syncTimer_;
    bool cursorOverridden_ = false;
    bool terminating_ = false;
};

}  // namespace desktop
