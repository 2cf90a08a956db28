/*
 * Runs the toolkit without a window system by keeping a queue of scripted steps and recording what
 * would have been drawn or shown. Steps go in through Queue and leave from the front, through
 * RunPending at top level or through RunModal while a modal form waits. Both loops take from the
 * same queue, so a step that opens a modal form hands the steps behind it to that form. Repaint
 * counts and canvases are kept per control address until ControlDestroyed drops them.
 */
#include "tk/Headless.h"

#include "base/ScopeExit.h"

#include "tk/Exceptions.h"
#include "tk/Forms.h"

namespace tk {

HeadlessPlatform::~HeadlessPlatform() = default;

void HeadlessPlatform::Queue(std::function<void()> step) { steps_.push_back(std::move(step)); }

void HeadlessPlatform::RunPending() {
    while (!steps_.empty()) {
        // The step leaves the queue before it runs, because it may queue more steps or enter
        // RunModal, which pops from the same front.
        auto step = std::move(steps_.front());
        steps_.pop_front();
        Application().Dispatch(step);
    }
}

void HeadlessPlatform::RunModal(TForm& form, const std::function<bool()>& done) {
    ++modalDepth_;
    // The depth must also drop when the loop below throws.
    const base::ScopeExit depth([this] { --modalDepth_; });
    while (!done()) {
        // With no user to wait for, an empty queue would loop forever here, so it ends in an
        // exception.
        if (steps_.empty()) throw ScriptExhausted("Nenhum passo de roteiro para o formulário modal " + form.Describe());
        auto step = std::move(steps_.front());
        steps_.pop_front();
        Application().Dispatch(step);
    }
}

void HeadlessPlatform::ShowForm(TForm& form) { formLog_.push_back("show " + form.Name()); }
void HeadlessPlatform::HideForm(TForm& form) { formLog_.push_back("hide " + form.Name()); }

void HeadlessPlatform::Repaint(TControl& control) { ++repaints_[&control]; }

int HeadlessPlatform::RepaintCount(const TControl& control) const {
    const auto it = repaints_.find(&control);
    return it == repaints_.end() ? 0 : it->second;
}

void HeadlessPlatform::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    cursors_.push_back(cursor);
}

TCanvas& HeadlessPlatform::CanvasFor(TControl& control) {
    auto& slot = canvases_[&control];
    if (!slot) slot = std::make_unique<THeadlessCanvas>();
    return *slot;
}

THeadlessCanvas* HeadlessPlatform::CanvasOf(const TControl& control) const {
    const auto it = canvases_.find(&control);
    return it == canvases_.end() ? nullptr : it->second.get();
}

void HeadlessPlatform::ControlDestroyed(TControl& control) {
    // The keys are addresses, so a later control allocated at the same place would otherwise
    // inherit these entries.
    repaints_.erase(&control);
    canvases_.erase(&control);
}

std::unique_ptr<THeadlessCanvas> HeadlessPlatform::Paint(TControl& control, TBitmap* pixels) {
    if (pixels) pixels->SetSize(control.Width(), control.Height());
    auto canvas = std::make_unique<THeadlessCanvas>(pixels);
    control.PaintTo(*canvas);
    return canvas;
}

HeadlessPlatform& UseHeadless() {
    auto platform = std::make_unique<HeadlessPlatform>();
    // Taken before the move empties the pointer; it refers to the platform now held by the
    // toolkit.
    HeadlessPlatform& ref = *platform;
    SetPlatform(std::move(platform));
    return ref;
}

}  // namespace tk
