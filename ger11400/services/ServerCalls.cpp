#include "ger11400/services/ServerCalls.h"

#include "host/forms/ShowAvi.h"
#include "host/services/Consiste.h"

#include "tk/Forms.h"

#include <optional>
#include <string_view>

namespace ger11400::services {

nlohmann::json CallChecked(host::TNetConnection& net, const std::string& method, std::vector<host::TArg> args) {
    return Consiste::CheckResultServ(net.AppServer().Call(method, std::move(args)), true, 0);
}

void LoadInto(data::TClientDataSet& target, host::TNetConnection& net, const std::string& method,
              std::vector<host::TArg> args) {
    // The packet goes from the answer's text straight into the rows, read
    // while the answer is checked.
    static_assert(remote::kPacketReaderPadding >= data::kPacketTextPadding);
    std::optional<data::Packet> packet;
    const remote::PacketReader reader = [&packet](std::string_view text) {
        return data::ReadPacketPrefix(text, packet);
    };
    host::TServerResult r = net.AppServer().Call(method, std::move(args), remote::ResultForm::Text, reader);
    Consiste::CheckResultServ(r, true, 0);
    if (r.packetRead) target.SetDataPacket(std::move(*packet));
    else if (r.resultText.empty()) target.SetData(r.result);  // not a packet: refused with the usual message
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
