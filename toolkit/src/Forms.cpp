#include "tk/Forms.h"

#include "base/ScopeExit.h"

#include <algorithm>

#include "tk/Dialogs.h"
#include "tk/Exceptions.h"
#include "tk/Headless.h"
#include "tk/Menus.h"

namespace tk {

namespace {

// The application and the screen are the process-wide objects of the
// component model; the flag guards calls made while they are torn down.
bool gTornDown = false;

// The destructor body runs before the members are destroyed, so the flag is already set when first
// the application and then the screen go down. Forms destroyed in that phase get null from the two
// IfAlive helpers instead of a half-destroyed object.
struct Globals {
    TScreen screen;
    TApplication application;
    ~Globals() { gTornDown = true; }
};

// Built on first use, so it does not depend on the order in which static objects of other source
// files are initialised.
Globals& G() {
    static Globals globals;
    return globals;
}

TScreen* ScreenIfAlive() { return gTornDown ? nullptr : &G().screen; }
TApplication* ApplicationIfAlive() { return gTornDown ? nullptr : &G().application; }

}  // namespace

TApplication& Application() { return G().application; }
TScreen& Screen() { return G().screen; }
TClipboard& Clipboard() { return Application().Clipboard(); }

void SetPlatform(std::unique_ptr<Platform> platform) { Application().SetPlatform(std::move(platform)); }
Platform& GetPlatform() { return Application().GetPlatform(); }
Platform* CurrentPlatform() {
    TApplication* app = ApplicationIfAlive();
    return app ? app->CurrentPlatform() : nullptr;
}

// HandleException swallows EAbort, so throwing it from a dispatched handler ends that handler
// without a message.
void Abort() { throw EAbort(); }

// ---- TForm ---------------------------------------------------------------------------

TForm::TForm() {
    // The qualified call only changes the flag; TForm's own SetVisible would run the whole Hide
    // path.
    TControl::SetVisible(false);
    SetBounds(0, 0, 320, 240);
    Screen().AddForm(this);
}

// TearDown can run twice for one form, from BeforeDestruction and from here, so its steps must
// tolerate being repeated.
TForm::~TForm() { TearDown(); }

void TForm::BeforeDestruction() { TearDown(); }

void TForm::TearDown() {
    BeginDestroy();
    // A MoveFocus still on the stack compares its generation after each handler and gives up when
    // it sees this change.
    ++focusGen_;
    focused_ = focusPos_ = nullptr;
    if (TScreen* screen = ScreenIfAlive()) screen->RemoveForm(this);
    if (TApplication* app = ApplicationIfAlive(); app && app->MainForm() == this) app->SetMainForm(nullptr);
    DestroyComponents();
}

void TForm::DoCreate() {
    if (created_) return;
    // Set before the handler runs, so neither a nested call nor a handler that throws makes
    // OnCreate fire again.
    created_ = true;
    if (!OnCreate) return;
    // Like a message handler: a failing creation handler is reported, the form stays.
    try {
        OnCreate(this);
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
}

bool TForm::Active() const { return Screen().ActiveForm() == this; }

void TForm::SetWindowState(TWindowState state) {
    if (state == windowState_) return;
    windowState_ = state;
    Changed(TChange::State);
}

void TForm::SetMenu(TMainMenu* menu) {
    if (menu == menu_) return;
    // The old menu is unsubscribed before the pointer is replaced. The subscription on the new one
    // lets Notification clear menu_ when that menu is removed, so the pointer does not dangle.
    if (menu_) RemoveFreeNotification(menu_);
    menu_ = menu;
    if (menu_) FreeNotification(menu_);
    Changed(TChange::Children);
}

void TForm::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
    if (operation == opRemove && component == menu_) menu_ = nullptr;
}

void TForm::SetActiveControl(TWinControl* control) {
    if (control && control->ParentForm() != this)
        throw EInvalidOperation("O controle '" + control->Name() + "' não pertence ao formulário '" + Name() + "'.");
    // A hidden form only records the wish, and EnterPendingFocus carries it out on showing. If a
    // move is in progress, its handler has hidden the form, and the new generation stops that move
    // from overwriting the wish.
    if (!Visible()) {
        if (moveDepth_ > 0) ++focusGen_;
        focused_ = control;
        return;
    }
    if (control) control->SetFocus();
    else FocusControl(nullptr);
}

void TForm::SetFocus() {
    if (!Visible()) return;
    // While a modal form runs, only the top modal one may become active.
    TForm* modal = Screen().ActiveModal();
    if (!modal || modal == this) Screen().SetActiveForm(this, true);
}

void TForm::FocusControl(TWinControl* control) {
    // The form itself is represented by null, which means that no control has the focus.
    if (control == this) control = nullptr;
    if (control && control->ParentForm() != this)
        throw EInvalidOperation("O controle '" + control->Name() + "' não pertence ao formulário '" + Name() + "'.");
    if (!Visible()) {
        if (moveDepth_ > 0) ++focusGen_;
        focused_ = control;
        return;
    }
    TForm* modal = Screen().ActiveModal();
    if ((!modal || modal == this) && !Active()) {
        // Activation runs OnDeactivate and OnActivate handlers, which may destroy this form or the
        // control, so both tokens are taken first.
        const auto alive = Alive();
        const auto controlAlive = control ? control->Alive() : std::weak_ptr<const bool>();
        Screen().SetActiveForm(this, true);
        if (alive.expired() || (control && controlAlive.expired())) return;
    }
    // The shortcut holds only when no move is running. During a move, a request for the current
    // position must still reach MoveFocus, because its new generation is what cancels the outer
    // move.
    if (moveDepth_ == 0 && control == focused_ && control == focusPos_) return;
    MoveFocus(control);
}

// Walks the parent tree: DoExit runs from the old control outwards to the nearest shared
// container, then DoEnter runs from there inwards to the target. Going from edit E in panel P to
// button B in panel Q gives exit E, exit P, enter Q, enter B; if B were also in P, only exit E and
// enter B would run. focusPos_ tracks how far the walk has come, while focused_ names the control
// that holds or will hold the focus.
void TForm::MoveFocus(TWinControl* target) {
    const auto formAlive = Alive();
    ++moveDepth_;
    // Runs on every way out, including exceptions, but must not touch the member once a handler
    // has destroyed the form.
    const base::ScopeExit depth([this, formAlive] {
        if (!formAlive.expired()) --moveDepth_;
    });

    const unsigned gen = ++focusGen_;
    TWinControl* const from = focusPos_;
    if (from == target) {
        // A handler pinned the focus where the move stands, or nothing is pending.
        focused_ = target;
        return;
    }

    auto chainOf = [this](TWinControl* c) {
        std::vector<TWinControl*> chain;
        for (; c && c != this; c = c->Parent()) chain.push_back(c);
        return chain;
    };
    const std::vector<TWinControl*> fromChain = chainOf(from);
    const std::vector<TWinControl*> toChain = chainOf(target);
    // Stays at the full length when the chains share no container, so everything is left. With
    // chains {E, P} and {B, P} the match is at index 1: E is left, P is the common part and only B
    // is entered.
    std::size_t exitCount = fromChain.size();
    for (std::size_t i = 0; i < fromChain.size(); ++i) {
        if (std::find(toChain.begin(), toChain.end(), fromChain[i]) != toChain.end()) {
            exitCount = i;
            break;
        }
    }
    const TWinControl* common = exitCount < fromChain.size() ? fromChain[exitCount] : nullptr;
    std::vector<TWinControl*> enters;
    for (TWinControl* c : toChain) {
        if (c == common) break;
        enters.push_back(c);
    }
    // Chains run from inner to outer, while containers have to be entered before what they hold.
    std::reverse(enters.begin(), enters.end());

    // Tokens are collected before the first handler runs, because a raw pointer in the chains
    // cannot be tested after its control is gone.
    std::vector<std::weak_ptr<const bool>> exitAlive, enterAlive;
    for (std::size_t i = 0; i < exitCount; ++i) exitAlive.push_back(fromChain[i]->Alive());
    for (TWinControl* c : enters) enterAlive.push_back(c->Alive());
    const auto fromAlive = from ? from->Alive() : std::weak_ptr<const bool>();
    const auto targetAlive = target ? target->Alive() : std::weak_ptr<const bool>();
    auto restoreOrigin = [&] {
        TWinControl* back = from && !fromAlive.expired() ? from : nullptr;
        focused_ = focusPos_ = back;
    };

    for (std::size_t i = 0; i < exitCount; ++i) {
        if (exitAlive[i].expired()) continue;
        TWinControl* node = fromChain[i];
        try {
            node->DoExit();
        } catch (...) {
            if (!formAlive.expired() && gen == focusGen_) restoreOrigin();
            throw;
        }
        // A changed generation means that a newer move or a removal has already set the focus
        // members, so this one leaves them alone.
        if (formAlive.expired() || gen != focusGen_) return;
        // Moves the position to the surrounding container, so a move started by the next exit
        // handler does not leave this control a second time.
        focusPos_ = i + 1 < fromChain.size() ? fromChain[i + 1] : nullptr;
    }

    // The exit handlers may have destroyed the target, made it unable to take the focus or moved
    // it to another form, so it is tested only now.
    if (target && (targetAlive.expired() || !target->CanFocus() || target->ParentForm() != this)) {
        restoreOrigin();
        return;
    }
    focused_ = target;
    for (std::size_t i = 0; i < enters.size(); ++i) {
        if (enterAlive[i].expired()) return;
        // Set before DoEnter, so a move started inside that handler begins at this container and
        // leaves it properly.
        focusPos_ = enters[i];
        try {
            enters[i]->DoEnter();
        } catch (...) {
            // A failing enter handler does not undo the move: the focus stays on the target if
            // that still exists, and the exception goes on to the caller.
            if (!formAlive.expired() && gen == focusGen_)
                focused_ = focusPos_ = targetAlive.expired() ? nullptr : target;
            throw;
        }
        if (formAlive.expired() || gen != focusGen_) return;
    }
    focusPos_ = target;
    if (Platform* p = tk::CurrentPlatform()) p->FocusChanged(*this, target);
}

// Drops the focus without running DoExit when the leaving control contains the focused control or
// the current position.
void TForm::ControlLeaving(const TControl* control) {
    if (Destroying()) return;
    const auto* win = dynamic_cast<const TWinControl*>(control);
    if (!win) return;
    bool changed = false;
    if (focused_ && win->ContainsControl(focused_)) {
        focused_ = nullptr;
        changed = true;
    }
    if (focusPos_ && win->ContainsControl(focusPos_)) {
        // The containers around it stay entered, as the user has not left them.
        TWinControl* parent = win->Parent();
        // The chains in MoveFocus stop before the form, so a position directly on the form is
        // stored as null.
        focusPos_ = parent == this ? nullptr : parent;
        changed = true;
    }
    if (changed) {
        // Cancels a move in progress, whose chains may still name the leaving control.
        ++focusGen_;
        if (Platform* p = tk::CurrentPlatform()) p->FocusChanged(*this, focused_);
    }
}

void TForm::SelectNext(bool forward) {
    if (TWinControl* next = FindNextControl(focused_, forward, true)) FocusControl(next);
}

void TForm::EnterPendingFocus() {
    if (!Visible() || Destroying()) return;
    // Without a usable recorded control, the search starts from the beginning of the form.
    if (!focused_ || !focused_->CanFocus()) {
        focused_ = FindNextControl(nullptr, true, true);
    }
    if (focused_ == focusPos_) return;
    TWinControl* target = focused_;
    // MoveFocus sets focused_ only after the exits have passed, so until then it is put back to
    // where the focus really stands.
    focused_ = focusPos_;
    Application().Dispatch([this, target] { MoveFocus(target); });
}

void TForm::Activate() {
    if (Destroying()) return;
    Application().Dispatch([this] {
        if (OnActivate) OnActivate(this);
    });
}

void TForm::Deactivate() {
    if (Destroying()) return;
    Application().Dispatch([this] {
        if (OnDeactivate) OnDeactivate(this);
    });
}

// Leaves the active form alone; that is up to the caller. OnShow may destroy the form, so callers
// must test their token afterwards.
void TForm::ShowInternal() {
    if (Visible()) return;
    TControl::SetVisible(true);
    GetPlatform().ShowForm(*this);
    if (OnShow) Application().Dispatch([this] { OnShow(this); });
}

void TForm::HideInternal() {
    if (!Visible()) return;
    TControl::SetVisible(false);
    // There may be no platform, as during teardown; hiding then only changes the flag.
    if (Platform* p = tk::CurrentPlatform()) p->HideForm(*this);
}

void TForm::Show() {
    const auto alive = Alive();
    ShowInternal();
    if (alive.expired()) return;
    // A form shown while another one is modal becomes visible but not active.
    TForm* modal = Screen().ActiveModal();
    if (!modal || modal == this) Screen().SetActiveForm(this, true);
    if (alive.expired()) return;
    EnterPendingFocus();
}

void TForm::Hide() {
    if (!Visible()) return;
    // Hiding a modal form ends its loop, as cancel unless a result was already chosen. The next
    // active form is then picked by EndModal, which is why the last line here skips modal forms.
    if (modal_ && modalResult_ == mrNone) modalResult_ = mrCancel;
    HideInternal();
    if (OnHide) Application().Dispatch([this] { OnHide(this); });
    if (Active() && !modal_) Screen().SetActiveForm(Screen().TopVisibleForm(this), true);
}

void TForm::SetVisible(bool visible) {
    if (visible) Show();
    else Hide();
}

// Blocks until a result is set and the closing is accepted. A form destroyed during the loop
// yields mrCancel.
TModalResult TForm::ShowModal() {
    if (Visible() || modal_)
        throw EInvalidOperation("O formulário '" + Name() + "' já está visível e não pode ser exibido como modal.");
    const auto alive = Alive();
    TForm* const previous = Screen().ActiveForm();
    const auto previousAlive = previous ? previous->Alive() : std::weak_ptr<const bool>();
    auto previousForm = [&]() -> TForm* { return previousAlive.expired() ? nullptr : previous; };

    modalResult_ = mrNone;
    modal_ = true;
    // Pushed before showing, so that ActiveModal already accounts for this form while OnShow runs.
    Screen().PushModal(this);
    try {
        ShowInternal();
        if (!alive.expired()) Screen().SetActiveForm(this, true);
        if (!alive.expired()) EnterPendingFocus();
        // Closing can be refused. If a handler sets mrOk and OnCloseQuery then answers false,
        // CloseModal resets the result to mrNone and RunModal starts again. A form hidden in the
        // meantime cannot go on, so that case ends as cancel.
        while (!alive.expired()) {
            GetPlatform().RunModal(*this,
                                   [this, &alive] { return alive.expired() || modalResult_ != mrNone || !Visible(); });
            if (alive.expired()) break;
            if (modalResult_ == mrNone) modalResult_ = mrCancel;
            CloseModal();
            if (alive.expired()) break;
            if (modalResult_ != mrNone) break;
            if (!Visible()) {
                modalResult_ = mrCancel;
                break;
            }
        }
    } catch (...) {
        // Activation events are left out, so no such handler runs while the exception is
        // propagating.
        if (!alive.expired()) EndModal(previousForm(), false);
        throw;
    }
    if (alive.expired()) return mrCancel;
    // Copied first, because the handlers fired by EndModal may destroy the form.
    const TModalResult result = modalResult_;
    EndModal(previousForm(), true);
    return result;
}

void TForm::EndModal(TForm* previous, bool fireActivate) {
    modal_ = false;
    HideInternal();
    // Must come before ActiveModal, which could otherwise return this same form. The next active
    // form is the remaining modal one, else the form active before if still visible, else the last
    // registered visible one.
    Screen().PopModal(this);
    TForm* next = Screen().ActiveModal();
    if (!next && previous && previous->Visible()) next = previous;
    if (!next) next = Screen().TopVisibleForm(this);
    Screen().SetActiveForm(next, fireActivate);
}

void TForm::CloseModal() {
    TCloseAction action = caHide;
    if (CloseQuery()) DoClose(action);
    else action = caNone;
    // Clearing the result keeps the loop in ShowModal running. Release only queues the form, so
    // the loop can still read its members; other actions close it like caHide.
    if (action == caNone) modalResult_ = mrNone;
    else if (action == caFree) Release();
}

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::DoClose(TCloseAction& action) {
    if (OnClose) OnClose(this, action);
}

void TForm::Close() {
    // For a modal form only the result is set; the loop in ShowModal then asks CloseQuery and runs
    // DoClose.
    if (modal_) {
        if (modalResult_ == mrNone) modalResult_ = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction action = formStyle_ == fsMDIChild ? caMinimize : caHide;
    DoClose(action);
    switch (action) {
        case caNone: return;
        case caHide: Hide(); break;
        case caFree:
            Hide();
            Release();
            break;
        case caMinimize: SetWindowState(wsMinimized); return;
    }
    // Reached only after caHide or caFree, so a main form that is minimised or refuses to close
    // does not end the application.
    if (Application().MainForm() == this) Application().Terminate();
}

void TForm::Release() { Application().ReleaseLater(this); }

std::string TForm::Describe() const {
    std::string out = "'" + Name() + "'";
    if (!Caption().empty()) out += " \"" + Caption() + "\"";
    return out;
}

void TForm::Paint(TCanvas& canvas) {
    canvas.Brush.Color = Color();
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(ClientRect());
}

// ---- TScreen -------------------------------------------------------------------------------

TWinControl* TScreen::ActiveControl() const { return activeForm_ ? activeForm_->ActiveControl() : nullptr; }

void TScreen::SetCursor(TCursor cursor) {
    // Unchanged: nothing to show, and a desktop platform would flush its
    // event loop for it (once per server call under a held busy cursor).
    if (cursor == cursor_) return;
    cursor_ = cursor;
    if (Platform* p = tk::CurrentPlatform()) p->SetCursor(cursor);
}

void TScreen::AddForm(TForm* form) { forms_.push_back(form); }

void TScreen::RemoveForm(TForm* form) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    modals_.erase(std::remove(modals_.begin(), modals_.end(), form), modals_.end());
    // Both lists are already cleaned, so the replacement cannot be the departing form. It is set
    // directly, without activation events.
    if (activeForm_ == form) {
        activeForm_ = ActiveModal();
        if (!activeForm_) activeForm_ = TopVisibleForm(form);
    }
}

TForm* TScreen::TopVisibleForm(const TForm* except) const {
    // AddForm appends, so the search from the end prefers the form registered last.
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
        if (*it != except && (*it)->Visible() && !(*it)->Destroying()) return *it;
    return nullptr;
}

void TScreen::SetActiveForm(TForm* form, bool fireEvents) {
    if (form == activeForm_) return;
    TForm* old = activeForm_;
    // Switched before the events, so handlers already see the new active form. An OnDeactivate
    // handler may activate yet another form or destroy this one, and then Activate is skipped.
    activeForm_ = form;
    if (!fireEvents) return;
    if (old) {
        const auto formAlive = form ? form->Alive() : std::weak_ptr<const bool>();
        old->Deactivate();
        if (form && formAlive.expired()) return;
    }
    if (form && activeForm_ == form) form->Activate();
}

void TScreen::PopModal(TForm* form) {
    auto it = std::find(modals_.rbegin(), modals_.rend(), form);
    // Turns the reverse iterator into the forward one for the same element, as erase requires.
    if (it != modals_.rend()) modals_.erase(std::next(it).base());
}

// ---- TApplication -------------------------------------------------------------------------

TApplication::TApplication() = default;

TApplication::~TApplication() {
    BeginDestroy();
    // The queue holds plain pointers with tokens, so clearing it deletes no form.
    released_.clear();
    DestroyComponents();
    platform_.reset();
}

void TApplication::SetMainForm(TForm* form) {
    if (form == mainForm_) return;
    if (mainForm_) RemoveFreeNotification(mainForm_);
    mainForm_ = form;
    if (form) FreeNotification(form);
}

void TApplication::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == mainForm_) mainForm_ = nullptr;
}

Platform& TApplication::GetPlatform() {
    if (!platform_) platform_ = std::make_unique<HeadlessPlatform>();
    return *platform_;
}

void TApplication::SetPlatform(std::unique_ptr<Platform> platform) { platform_ = std::move(platform); }

// Returns false when the action threw and the error was handled. ScriptFailure passes through to
// the caller, either directly or out of HandleException, and both ways restore the depth first.
bool TApplication::Dispatch(const std::function<void()>& action) {
    ++dispatchDepth_;
    bool completed = false;
    try {
        action();
        completed = true;
    } catch (const ScriptFailure&) {
        --dispatchDepth_;
        throw;
    } catch (...) {
        try {
            HandleException(std::current_exception());
        } catch (...) {
            --dispatchDepth_;
            throw;
        }
    }
    --dispatchDepth_;
    // Only the outermost call frees forms. If a handler at depth 1 releases its own form, a nested
    // call returning from 2 to 1 leaves it alone, and it goes when the depth reaches 0.
    if (dispatchDepth_ == 0) FreeReleased();
    return completed;
}

void TApplication::HandleException(std::exception_ptr error) {
    if (!error) return;
    try {
        // Rethrowing sorts the error by type: ScriptFailure travels on, EAbort is dropped, and the
        // rest goes to OnException or, without a handler, to a dialog.
        std::rethrow_exception(error);
    } catch (const ScriptFailure&) {
        throw;
    } catch (const EAbort&) {
        // Silent by design.
    } catch (const std::exception& e) {
        try {
            if (OnException) OnException(e);
            else ShowException(e.what());
        } catch (const ScriptFailure&) {
            throw;
        } catch (...) {
            // A failing error report must not become a new failure.
        }
    } catch (...) {
        const Exception unknown("Erro inesperado.");
        try {
            if (OnException) OnException(unknown);
            else ShowException(unknown.what());
        } catch (const ScriptFailure&) {
            throw;
        } catch (...) {}
    }
}

void TApplication::ShowException(const std::string& message) { MessageDlg(message, mtError, {mbOK}, 0); }

void TApplication::ProcessMessages() {
    // A call made from inside a handler frees nothing, as that handler may belong to a queued
    // form.
    if (dispatchDepth_ == 0) FreeReleased();
    if (platform_) platform_->ProcessMessages();
}

void TApplication::ReleaseLater(TForm* form) {
    if (!form) return;
    for (const auto& entry : released_)
        if (entry.first == form && !entry.second.expired()) return;
    released_.emplace_back(form, form->Alive());
}

void TApplication::FreeReleased() {
    while (!released_.empty()) {
        // Moved out before the walk, since freeing or hiding a form can run handlers that queue
        // more; the outer loop picks those up.
        auto list = std::move(released_);
        released_.clear();
        for (auto& [form, alive] : list) {
            if (alive.expired()) continue;
            // A form without an owner is only hidden, and its memory is left to whoever holds it.
            if (form->Owner()) form->Free();
            else form->Hide();
        }
    }
}

void TApplication::Terminate() {
    terminated_ = true;
    if (platform_) platform_->Terminate();
}

void TApplication::ShowHelp(int helpContext) {
    if (helpContext != 0) GetPlatform().ShowHelp(helpContext);
}

}  // namespace tk
