#pragma once
// The host's wait animation: a small form shown over the main window, without
// taking the activation from it, and the hourglass cursor, while the user
// waits for the server. Calls nest: the animation goes away when every
// ActiveShowAvi has had its DeactiveShowAvi.
#include "tk/Forms.h"

namespace Showavi {

enum TAviKind { aviConnecting = 0, aviServerWork = 1 };

// Shows the animation of `kind` (0 connecting, 1 server work) centred on
// `mainForm` (may be nullptr), or raises the nesting depth when it is shown.
void ActiveShowAvi(tk::TForm* mainForm, int kind);
// Ends one ActiveShowAvi; the last one hides the form and puts the cursor back
// as it was. An extra call does nothing.
void DeactiveShowAvi();

// Hides a shown animation and puts the cursor back, for a message to the
// user: the animation stays hidden until its last DeactiveShowAvi, since the
// message usually abandons the action it covered.
void HideForMessage();

bool IsShown();
int Depth();
// The animation form (nullptr before the first use); named "frmShowAvi".
tk::TForm* AnimationForm();

// Shows the animation for the lifetime of the guard, hidden again however the
// scope is left:  { Showavi::TShowAviGuard wait(mainForm, 1); net.Call(...); }
class TShowAviGuard {
public:
    TShowAviGuard(tk::TForm* mainForm, int kind) { ActiveShowAvi(mainForm, kind); }
    ~TShowAviGuard() { DeactiveShowAvi(); }
    TShowAviGuard(const TShowAviGuard&) = delete;
    TShowAviGuard& operator=(const TShowAviGuard&) = delete;
};

}  // namespace Showavi
