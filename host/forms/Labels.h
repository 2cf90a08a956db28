#pragma once
// The caption labels of the screens: bold, placed on their panel.
#include <string>

#include "tk/Forms.h"
#include "tk/StdCtrls.h"

namespace host {

// A label owned by `form` on `parent` at (left, top), in bold of the
// standard font, or of `fontName` when one is given.
tk::TLabel* MakeLabel(tk::TForm* form, tk::TWinControl* parent, const std::string& name, const std::string& caption,
                      int left, int top, const std::string& fontName = {});

}  // namespace host
