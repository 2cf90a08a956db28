#include "ger11400/services/ServerCalls.h"

#include "host/forms/ShowAvi.h"
#include "host/services/Consiste.h"

#include "tk/Forms.h"

namespace ger11400::services {

nlohmann::json CallChecked(host::TNetConnection& net, const std::string& method, std::vector<host::TArg> args) {
    return Consiste::CheckResultServ(net.AppServer().Call(method, std::move(args)), true, 0);
}

void LoadInto(data::TClientDataSet& target, host::TNetConnection& net, const std::string& method,
              std::vector<host::TArg> args) {
    // The packet goes from the answer's text straight into the rows.
    host::TServerResult r = net.AppServer().Call(method, std::move(args), remote::ResultForm::Text);
    Consiste::CheckResultServ(r, true, 0);
    if (r.resultText.empty()) target.SetData(r.result);  // not a packet: refused with the usual message
    else target.SetDataText(r.resultText);
}

void SendChanges(data::TClientDataSet& source, host::TNetConnection& net, const std::string& method,
                 const std::function<void()>& afterMerge) {
    if (source.ChangeCount() == 0) return;
    Showavi::TShowAviGuard wait(tk::Application().MainForm(), Showavi::aviServerWork);
    CallChecked(net, method, {source.Delta()});
    source.MergeChangeLog();
    if (afterMerge) afterMerge();
}

}  // namespace ger11400::services
