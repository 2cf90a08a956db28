// TForm, TScreen and TApplication.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tk/Controls.h"

namespace tk {

class TMainMenu;

// A top-level window. Focus moves inside a form follow these rules:
// - from A to B: OnExit on A, then on every container A leaves, innermost
//   first; then OnEnter on every container B enters, outermost first, then B;
// - a throw from an exit handler stops the move: no further exit and no enter
//   runs, and the focus stays on A unless a handler moved it;
// - a SetFocus made by a handler during a move replaces the move;
// - SetFocus on the control that has the focus does nothing;
// - while the form is not showing, SetFocus only records the control; the
//   enter handlers run when the form is shown.
class TForm : public TCustomControl {
public:
    TForm();
    ~TForm() override;
    std::string_view ClassName() const override { return "TForm"; }

    // OnCreate fires once, after construction (or from an explicit DoCreate()).
    void AfterConstruction() override { DoCreate(); }
    void DoCreate();
    // Destroys the owned components while a derived form's members still live.
    void BeforeDestruction() override;

    void SetClientWidth(int width) { SetWidth(width); }
    void SetClientHeight(int height) { SetHeight(height); }

    // The control that has (or will get) the focus of this form.
    TWinControl* ActiveControl() const { return focused_; }
    void SetActiveControl(TWinControl* control);
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool on) { keyPreview_ = on; }
    int HelpContext() const { return helpContext_; }
    void SetHelpContext(int context) { helpContext_ = context; }
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState state);
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style) { formStyle_ = style; }
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position) { position_ = position; }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style) { borderStyle_ = style; }
    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* menu);

    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result) { modalResult_ = result; }
    bool Modal() const { return modal_; }
    bool Active() const;

    // Shows the form and makes it the active form.
    void Show();
    void Hide();
    void SetVisible(bool visible) override;
    // Shows the form modally and returns its modal result once it closes.
    TModalResult ShowModal();
    // Modal: sets ModalResult to mrCancel when none is set; the modal loop then
    // fires OnCloseQuery and OnClose. Otherwise fires them at once and applies
    // the action (caHide hides, caFree releases, caMinimize minimises).
    void Close();
    // Destroys the form once the current user action is over.
    void Release();
    // Fires OnCloseQuery; true when the form may close.
    bool CloseQuery();

    TNotifyEvent OnCreate;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    // Moves the focus to control (nullptr: to the form itself) by the rules above.
    void FocusControl(TWinControl* control);
    // Tab / Shift+Tab from the active control.
    void SelectNext(bool forward);
    bool CanFocus() const override { return Enabled() && Visible(); }
    void SetFocus() override;

    // Name and caption (and a dialog's message), for failure reports of scripts.
    virtual std::string Describe() const;

    // ---- used by the toolkit itself ----
    // Drops the focus without events when it is inside control (control is
    // being hidden, disabled, moved or destroyed).
    void ControlLeaving(const TControl* control);
    // Runs the pending enter handlers of a form that became visible.
    void EnterPendingFocus();
    void Activate();
    void Deactivate();

protected:
    void Notification(TComponent* component, TOperation operation) override;
    virtual void DoClose(TCloseAction& action);
    void Paint(TCanvas& canvas) override;

private:
    void TearDown();
    void MoveFocus(TWinControl* target);
    void ShowInternal();
    void HideInternal();
    void CloseModal();
    void EndModal(TForm* previous, bool fireActivate);

    TWinControl* focused_ = nullptr;   // where keys go
    TWinControl* focusPos_ = nullptr;  // deepest control whose enter ran and exit has not
    unsigned focusGen_ = 0;
    int moveDepth_ = 0;
    bool created_ = false;
    bool keyPreview_ = false;
    int helpContext_ = 0;
    TWindowState windowState_ = wsNormal;
    TFormStyle formStyle_ = fsNormal;
    TPosition position_ = poDesigned;
    TBorderStyle borderStyle_ = bsSizeable;
    TMainMenu* menu_ = nullptr;
    TModalResult modalResult_ = mrNone;
    bool modal_ = false;
};

class TScreen : public TComponent {
public:
    std::string_view ClassName() const override { return "TScreen"; }
    TForm* ActiveForm() const { return activeForm_; }
    // The focused control of the active form.
    TWinControl* ActiveControl() const;
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);

    // Every form that exists, in creation order.
    const std::vector<TForm*>& Forms() const { return forms_; }
    std::size_t FormCount() const { return forms_.size(); }
    // The innermost modal form, or nullptr.
    TForm* ActiveModal() const { return modals_.empty() ? nullptr : modals_.back(); }
    std::size_t ModalDepth() const { return modals_.size(); }
    // The last created visible form other than `except`.
    TForm* TopVisibleForm(const TForm* except = nullptr) const;

    // ---- used by TForm ----
    void AddForm(TForm* form);
    void RemoveForm(TForm* form);
    // Makes form the active form, firing OnDeactivate / OnActivate when asked.
    void SetActiveForm(TForm* form, bool fireEvents);
    void PushModal(TForm* form) { modals_.push_back(form); }
    void PopModal(TForm* form);

private:
    std::vector<TForm*> forms_;
    std::vector<TForm*> modals_;
    TForm* activeForm_ = nullptr;
    TCursor cursor_ = crDefault;
};

class TClipboard {
public:
    const std::string& AsText() const { return text_; }
    void SetAsText(const std::string& text) { text_ = text; }

private:
    std::string text_;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    std::string_view ClassName() const override { return "TApplication"; }

    // Never dangles: cleared when the main form is destroyed.
    TForm* MainForm() const { return mainForm_; }
    void SetMainForm(TForm* form);
    // Creates a form owned by the application; the first becomes MainForm.
    template <class T, class... A>
    T* CreateForm(const std::string& name, A&&... args) {
        T* form = Create<T>(name, std::forward<A>(args)...);
        if (!mainForm_) SetMainForm(form);
        return form;
    }
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }

    // The one entry of every user action: runs action and catches everything.
    // EAbort is swallowed silently; any other exception goes to
    // HandleException. Only script failures (ScriptFailure) pass through, so
    // that they reach the test. Returns true when action ran to its end.
    bool Dispatch(const std::function<void()>& action);
    int DispatchDepth() const { return dispatchDepth_; }
    // The thread the application object was made on: the one that may touch
    // the screens (worker threads with connections of their own may not).
    bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }
    // EAbort: nothing. Otherwise OnException when set, else an error dialog
    // with the message. Script failures are rethrown.
    void HandleException(std::exception_ptr error = std::current_exception());
    void ShowException(const std::string& message);
    std::function<void(const std::exception& E)> OnException;

    // Frees released forms (when no user action is running) and lets the
    // platform process pending events.
    void ProcessMessages();
    void ReleaseLater(TForm* form);
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ShowHelp(int helpContext);

    Platform& GetPlatform();
    Platform* CurrentPlatform() const { return platform_.get(); }
    void SetPlatform(std::unique_ptr<Platform> platform);
    TClipboard& Clipboard() { return clipboard_; }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    std::thread::id uiThread_ = std::this_thread::get_id();
    void FreeReleased();

    TForm* mainForm_ = nullptr;
    std::string title_ = "Aplicação";
    int dispatchDepth_ = 0;
    bool terminated_ = false;
    std::vector<std::pair<TForm*, std::weak_ptr<const bool>>> released_;
    std::unique_ptr<Platform> platform_;
    TClipboard clipboard_;
};

TApplication& Application();
TScreen& Screen();
TClipboard& Clipboard();

}  // namespace tk
