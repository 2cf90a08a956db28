#pragma once
// The package's seam to the application server: every remote method goes
// through the host's result check, a packet goes whole into its record set,
// and a record set's changes are merged only after the server took them.
#include "host/services/NetConnection.h"

#include "data/ClientDataSet.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace ger11400::services {

// Calls `method` and passes its result through Consiste::CheckResultServ:
// a failure is shown and abandons the action; otherwise the result's value.
nlohmann::json CallChecked(host::TNetConnection& net, const std::string& method, std::vector<host::TArg> args = {});

// Calls `method` and loads the checked packet into `target`.
void LoadInto(data::TClientDataSet& target, host::TNetConnection& net, const std::string& method,
              std::vector<host::TArg> args = {});

// Sends the pending changes of `source` with `method` under the wait
// animation and merges its change log once the server accepted them; then
// runs `afterMerge` (still under the animation). A refusal leaves every
// change pending, so the next send carries it again. Nothing is sent when
// no change is pending.
void SendChanges(data::TClientDataSet& source, host::TNetConnection& net, const std::string& method,
                 const std::function<void()>& afterMerge = {});

}  // namespace ger11400::services
