#pragma once
// The Qt widgets of the component model. The renderer keeps one Qt widget
// per toolkit control, placed by the model's bounds, and one window per
// visible form; Sync() brings them in line with the model. The user's input
// on the widgets goes back into the model through the toolkit's input entry
// points (tk/Input.h, data/controls/GridInput.h), each one user action
// through the dispatch point. Widgets keep no state of their own: the model
// is the only source of truth.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tk/Forms.h"
#include "tk/Menus.h"

class QMainWindow;
class QMenuBar;
class QMdiArea;
class QMdiSubWindow;
class QAction;

namespace desktop {

struct View;
struct FormWindow;

class Renderer : public QObject {
public:
    Renderer();
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Brings every window and widget in line with the model.
    void Sync();
    // Delivers one user input to the model (a call into tk/Input.h), then
    // syncs. No exception leaves it.
    void Route(const std::function<void()>& input);
    // Called after each routed input (the platform checks its modal loops).
    std::function<void()> AfterInput;

    // The widget of a control (nullptr before the first Sync that shows it).
    QWidget* WidgetOf(const tk::TControl& control) const;
    // The window of a form: the main window, a child window of the main
    // window's work area, or a window of its own.
    QWidget* WindowOf(const tk::TForm& form) const;
    QMainWindow* MainWindow() const;
    // The form's window as it looks now (for the main form: with its child windows).
    QImage Grab(const tk::TForm& form);
    // What the user sees: the main window (or else the active form's window)
    // with the other visible windows, a modal dialog over it included, drawn
    // where they stand.
    QImage GrabScreen();

    // ---- told by the platform ----
    void Forget(const tk::TControl& control);
    void ForgetMenuItem(const tk::TMenuItem& item);
    void MenusChanged() { menusDirty_ = true; }
    void Repaint(const tk::TControl& control);
    void ShowStatus(const QString& text);
    // A form whose window stays hidden while a modal form is up (the wait
    // animation under a message); calls nest.
    void Suspend(const tk::TForm& form);
    void Resume(const tk::TForm& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct Kinds;
    void SyncAll();
    FormWindow& EnsureWindow(const tk::TForm& form);
    void SyncWindow(FormWindow& window, const tk::TForm& form);
    void SyncChildren(QWidget* parent, const tk::TWinControl& container);
    View& EnsureView(tk::TControl& control, QWidget* parent);
    void SyncMenu(FormWindow& window, const tk::TForm& form);
    void BuildMenu(QMenuBar& bar, QWidget* owner, const tk::TMenuItem& root);
    void SyncActions();
    void SyncFocus();
    void PlaceWorkArea(FormWindow& window, const tk::TForm& form);
    bool HandleKey(QObject* watched, QEvent* event);
    bool HandleMouse(QObject* watched, QEvent* event);
    bool HandleWindow(QObject* watched, QEvent* event);
    // The control whose widget is `object` or holds it; nullptr when none.
    tk::TControl* ControlAt(QObject* object) const;
    // The form whose window holds `object`; nullptr when none.
    tk::TForm* FormAt(QObject* object) const;
    void ActivateByUser(tk::TForm& form);
    static bool Centred(const tk::TForm& form);
    const tk::TForm* MergedChild();
    // The form takes the size its window was given.
    void AdoptSize(FormWindow& window, tk::TForm& form);
    QWidget* OwnerWindow(const tk::TForm& form) const;
    QPoint PlaceOver(const tk::TForm& form, QSize size) const;

    std::unordered_map<const tk::TControl*, std::unique_ptr<View>> views_;
    // Keyed by the form as a control, so that a form being destroyed is found.
    std::unordered_map<const tk::TControl*, std::unique_ptr<FormWindow>> windows_;
    struct MenuAction {
        QPointer<QAction> action;
        std::weak_ptr<const bool> alive;
    };
    std::unordered_map<const tk::TMenuItem*, MenuAction> actions_;
    std::unordered_map<const tk::TControl*, int> suspended_;
    const tk::TForm* mergedChild_ = nullptr;
    std::weak_ptr<const bool> mergedAlive_;
    bool menusDirty_ = true;
    int syncing_ = 0;
    const tk::TForm* syncedActive_ = nullptr;
    const tk::TWinControl* syncedFocus_ = nullptr;
};

}  // namespace desktop
