// The headless platform: no display; modal loops take their steps from a
// script of callables queued by a test or by the automation driver.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tk/Graphics.h"
#include "tk/Platform.h"

namespace tk {

class HeadlessPlatform : public Platform {
public:
    HeadlessPlatform() = default;
    ~HeadlessPlatform() override;

    // Adds a step; a modal loop runs the steps in order, each through
    // TApplication::Dispatch. A step may open another modal form.
    void Queue(std::function<void()> step);
    std::size_t Pending() const { return steps_.size(); }
    void ClearSteps() { steps_.clear(); }
    // Runs the queued steps outside any modal loop (the main loop of a driver).
    void RunPending();

    // Runs steps until done(); throws ScriptExhausted naming the form and its
    // text when no step is left while the form is still open.
    void RunModal(TForm& form, const std::function<bool()>& done) override;
    void ShowForm(TForm& form) override;
    void HideForm(TForm& form) override;
    void Repaint(TControl& control) override;
    void SetCursor(TCursor cursor) override;
    TCanvas& CanvasFor(TControl& control) override;
    void ControlDestroyed(TControl& control) override;
    void ShowHelp(int helpContext) override { helpRequests_.push_back(helpContext); }

    // What happened, for assertions.
    int RepaintCount(const TControl& control) const;
    TCursor Cursor() const { return cursor_; }
    const std::vector<TCursor>& CursorHistory() const { return cursors_; }
    const std::vector<int>& HelpRequests() const { return helpRequests_; }
    // "show NAME" / "hide NAME" in order.
    const std::vector<std::string>& FormLog() const { return formLog_; }
    int ModalDepth() const { return modalDepth_; }
    // What was drawn on the control's canvas outside painting (nullptr if nothing).
    THeadlessCanvas* CanvasOf(const TControl& control) const;
    // Paints the control now on a fresh recording canvas (with a bitmap of the
    // control's size when `pixels`), and returns it.
    std::unique_ptr<THeadlessCanvas> Paint(TControl& control, TBitmap* pixels = nullptr);

private:
    std::deque<std::function<void()>> steps_;
    std::map<const TControl*, int> repaints_;
    std::map<const TControl*, std::unique_ptr<THeadlessCanvas>> canvases_;
    TCursor cursor_ = crDefault;
    std::vector<TCursor> cursors_;
    std::vector<int> helpRequests_;
    std::vector<std::string> formLog_;
    int modalDepth_ = 0;
};

// Installs a fresh headless platform on the application and returns it.
HeadlessPlatform& UseHeadless();

}  // namespace tk
