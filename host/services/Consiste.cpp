#include "host/services/Consiste.h"

#include "host/forms/ShowAvi.h"

#include "tk/Dialogs.h"
#include "tk/Exceptions.h"

#include <utility>

namespace Consiste {

// A message is never shown under the wait animation of the action it ends.
void MensErro(const std::string& text, bool abandon) {
    Showavi::HideForMessage();
    tk::MessageDlg(text, tk::mtError, {tk::mbOK}, 0);
    if (abandon) tk::Abort();
}

namespace {

nlohmann::json Refused(const host::TServerResult& result, bool abandon, int helpContext) {
    const std::string message =
        result.error.empty() ? "O servidor de aplicação recusou a operação sem informar o motivo." : result.error;
    Showavi::HideForMessage();
    tk::MessageDlg(message, tk::mtError, {tk::mbOK}, helpContext);
    if (abandon) tk::Abort();
    return nullptr;
}

}  // namespace

nlohmann::json CheckResultServ(const host::TServerResult& result, bool abandon, int helpContext) {
    if (result.ok) return result.result;
    return Refused(result, abandon, helpContext);
}

nlohmann::json CheckResultServ(host::TServerResult&& result, bool abandon, int helpContext) {
    if (result.ok) return std::move(result.result);
    return Refused(result, abandon, helpContext);
}

}  // namespace Consiste

namespace Tmsgaler {

int MsgAlertEx(const std::string& text, tk::TMsgDlgType type, const std::vector<std::string>& captions,
               int defaultButton, int cancelButton, int helpContext) {
    if (captions.empty()) throw tk::EInvalidOperation("MsgAlertEx precisa de ao menos um botão.");
    const int count = static_cast<int>(captions.size());
    const int defaultIndex = defaultButton >= 1 && defaultButton <= count ? defaultButton - 1 : 0;
    const int cancelIndex = cancelButton >= 1 && cancelButton <= count ? cancelButton - 1 : count - 1;
    Showavi::HideForMessage();
    const int answer = tk::MessageDlgCaptions(text, type, captions, helpContext, defaultIndex);
    if (answer >= tk::mrCustomBase && answer < tk::mrCustomBase + count) return answer;
    return kFirstButton + cancelIndex;
}

}  // namespace Tmsgaler
