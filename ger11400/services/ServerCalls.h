#pragma once
// The package's seam to the application server: every remote method goes
// through the host's result check, a packet goes whole into its record set,
// and a record set's changes are merged only after the server took them.
#include "host/services/NetConnection.h"

#include "data/ClientDataSet.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ger11400::services {

// Calls `method` and passes its result through Consiste::CheckResultServ:
// a failure is shown and abandons the action; otherwise the result's value.
nlohmann::json CallChecked(host::TNetConnection& net, const std::string& method, std::vector<host::TArg> args = {});

// Calls `method` and loads the checked packet into `target`.
void LoadInto(data::TClientDataSet& target, host::TNetConnection& net, const std::string& method,
              std::vector<host::TArg> args = {});

// The packets of several calls of one method, fetched ahead on a few extra
// connections (host::TCallsAhead) and read there as they arrive; each is
// loaded, in order, as LoadInto would load it, on the calling thread.
class PacketsAhead {
public:
    PacketsAhead(host::TNetConnection& net, const std::string& method, std::vector<std::vector<host::TArg>> calls,
                 std::size_t connections, std::size_t ahead);
    PacketsAhead(const PacketsAhead&) = delete;
    PacketsAhead& operator=(const PacketsAhead&) = delete;

    // Loads the next call's answer into `target`; a failure is shown and
    // abandons the action, as LoadInto does.
    void LoadNext(data::TClientDataSet& target);

private:
    static std::vector<host::TCallsAhead::Call> Calls(std::vector<std::vector<host::TArg>> args,
                                                      std::vector<std::optional<data::Packet>>& packets);

    std::vector<std::optional<data::Packet>> packets_;  // one per call, filled by its reader
    std::size_t next_ = 0;
    host::TCallsAhead calls_;  // after the packets: its workers are joined before they go
};

// Sends the pending changes of `source` with `method` under the wait
// animation and merges its change log once the server accepted them; then
// runs `afterMerge` (still under the animation). A refusal leaves every
// change pending, so the next send carries it again. Nothing is sent when
// no change is pending.
void SendChanges(data::TClientDataSet& source, host::TNetConnection& net, const std::string& method,
                 const std::function<void()>& afterMerge = {});

}  // namespace ger11400::services
