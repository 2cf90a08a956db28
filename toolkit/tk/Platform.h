// The only way out of the component model: modal loops, showing forms,
// repainting, the cursor and canvases. The headless platform (tk/Headless.h)
// and the Qt renderer implement it.
#pragma once

#include <functional>
#include <memory>

#include "tk/Types.h"

namespace tk {

class TCanvas;
class TControl;
class TForm;
class TMenuItem;
class TWinControl;

// What changed on a control, so a renderer can refresh only that.
enum class TChange { Bounds, Text, Visible, Enabled, Appearance, Children, Items, State };

class Platform {
public:
    Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
    virtual ~Platform() = default;

    // Runs a nested loop for `form` until done() is true. Every input the loop
    // delivers goes through TApplication::Dispatch.
    virtual void RunModal(TForm& form, const std::function<bool()>& done) = 0;
    virtual void ShowForm(TForm& form) = 0;
    virtual void HideForm(TForm& form) = 0;
    virtual void Repaint(TControl& control) = 0;
    virtual void SetCursor(TCursor cursor) = 0;
    // A canvas that draws on the control outside a paint cycle.
    virtual TCanvas& CanvasFor(TControl& control) = 0;

    virtual void Changed(TControl&, TChange) {}
    virtual void MenuChanged(TMenuItem&) {}
    virtual void FocusChanged(TForm&, TWinControl*) {}
    virtual void ControlDestroyed(TControl&) {}
    virtual void MenuItemDestroyed(TMenuItem&) {}
    virtual void ShowHelp(int /*helpContext*/) {}
    virtual void ProcessMessages() {}
    virtual void Terminate() {}
};

// Installs the platform on the application (replacing the previous one).
void SetPlatform(std::unique_ptr<Platform> platform);
// The installed platform; a headless one with an empty script by default.
Platform& GetPlatform();
// The installed platform or nullptr while the application is torn down.
Platform* CurrentPlatform();

}  // namespace tk
