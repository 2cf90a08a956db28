#pragma once
// The host's validation utilities. Besides the code helpers of Codes.h:
// error reports that abandon the user action, the server result check, and
// the grid helpers of GridText.h.
#include "host/services/Codes.h"
#include "host/services/GridText.h"
#include "host/services/NetConnection.h"

#include "tk/Dialogs.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Consiste {

// Shows `text` in an error dialog; with `abandon` (the usual true) then ends
// the user action with tk::Abort(), so nothing after a failed check runs.
void MensErro(const std::string& text, bool abandon = true);

// The check every server result passes. A good result gives its value or
// data packet. A failed one shows the server's message in an error dialog
// (with `helpContext`) and, with `abandon`, ends the action with tk::Abort();
// without `abandon` it gives null.
nlohmann::json CheckResultServ(const host::TServerResult& result, bool abandon = true, int helpContext = 0);
// The same for a result no longer needed: a packet is moved out, not copied.
nlohmann::json CheckResultServ(host::TServerResult&& result, bool abandon = true, int helpContext = 0);

}  // namespace Consiste

namespace Tmsgaler {

// A dialog with custom button captions (at least one). `defaultButton` is the
// 1-based button that Enter presses (0 or out of range: the first);
// `cancelButton` the 1-based button that closing the dialog (Escape, the close
// box) answers as (0 or out of range: the last). The answer is 10 for the
// first button, 11 for the second, 12 for the third, and so on.
int MsgAlertEx(const std::string& text, tk::TMsgDlgType type, const std::vector<std::string>& captions,
               int defaultButton = 1, int cancelButton = 0, int helpContext = 0);

inline constexpr int kFirstButton = 10;

}  // namespace Tmsgaler
