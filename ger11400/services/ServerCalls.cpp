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

namespace {

// The packet goes from the answer's text straight into the rows, read while
// the answer is checked.
static_assert(remote::kPacketReaderPadding >= data::kPacketTextPadding);
remote::PacketReader ReaderInto(std::optional<data::Packet>& packet) {
    return [&packet](std::string_view text) { return data::ReadPacketPrefix(text, packet); };
}

void Load(data::TClientDataSet& target, host::TServerResult& r, std::optional<data::Packet>& packet) {
    Consiste::CheckResultServ(r, true, 0);
    if (r.packetRead) target.SetDataPacket(std::move(*packet));
    else if (r.resultText.empty()) target.SetData(r.result);  // not a packet: refused with the usual message
    else target.SetDataText(r.resultText);
}

}  // namespace

void LoadInto(data::TClientDataSet& target, host::TNetConnection& net, const std::string& method,
              std::vector<host::TArg> args) {
    std::optional<data::Packet> packet;
    host::TServerResult r = net.AppServer().Call(method, std::move(args), remote::ResultForm::Text, ReaderInto(packet));
    Load(target, r, packet);
}

PacketsAhead::PacketsAhead(host::TNetConnection& net, const std::string& method,
                           std::vector<std::vector<host::TArg>> calls, std::size_t connections, std::size_t ahead)
    : packets_(calls.size()),
      calls_(net, method, Calls(std::move(calls), packets_), remote::ResultForm::Text, connections, ahead) {}

std::vector<host::TCallsAhead::Call> PacketsAhead::Calls(std::vector<std::vector<host::TArg>> args,
                                                         std::vector<std::optional<data::Packet>>& packets) {
    std::vector<host::TCallsAhead::Call> calls;
    calls.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) calls.push_back({std::move(args[i]), ReaderInto(packets[i])});
    return calls;
}

void PacketsAhead::LoadNext(data::TClientDataSet& target) {
    std::optional<data::Packet>& packet = packets_.at(next_++);
    host::TServerResult r = calls_.Next();
    Load(target, r, packet);
    packet.reset();  // its rows are the set's now
}

void SendChanges(data::TClientDataSet& source, host::TNetConnection& net, const std::string& method,
                 const std::function<void()>& afterMerge) {
    if (source.ChangeCount() == 0) return;
    Showavi::TShowAviGuard wait(tk::Application().MainForm(), Showavi::aviServerWork);
    CallChecked(net, method, {source.Delta()});
    // Reached only after acceptance; merging earlier would empty the log a retry needs.
    source.MergeChangeLog();
    if (afterMerge) afterMerge();
}

}  // namespace ger11400::services
