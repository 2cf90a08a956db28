#pragma once
// The receipt screen's user actions as the sequences of remote calls it makes
// for them (same methods, same arguments, same order), and the timing of many
// clerks running them at once. Shared by the end-to-end and scale-out runs.
#include "data/ClientDataSet.h"
#include "remote/Client.h"

#include <soci/soci.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

inline const std::string kBranch = "0001";

// ---- measuring ---------------------------------------------------------------------

struct Figures {
    std::string backend, action, kind;  // kind: "action", "limit", "screen" or "memory"
    int clerks = 0;
    std::size_t count = 0;
    double p50 = 0, p99 = 0;  // ms per action
    double perSecond = 0;     // actions per second, all clerks together
    long long peakKib = 0;    // kind "memory": peak resident size
};

// VmHWM of a process: its peak resident size, in KiB (0 when unreadable).
long long peakResidentKib(pid_t pid);
// VmRSS: its resident size now, in KiB.
long long residentKib(pid_t pid);

double percentile(std::vector<double> v, double q);

// p50, p99 and rate of one clerk's timed actions (no wall clock of their own:
// the rate is over the sum of the actions).
Figures figuresOf(const std::vector<double>& ms);

// Runs `clerks` threads; each makes its context once (untimed), then runs
// `perClerk` actions, each timed alone. Throughput is over the wall time of
// the timed part. The first clerk's error is thrown after all have ended.
template <typename Context>
Figures measure(int clerks, int perClerk, const std::function<Context(int)>& setUp,
                const std::function<void(Context&, int)>& action);

// ---- the screen's call sequences ----------------------------------------------------

// Change ids are unique for the server's whole life (it skips an id it has
// applied before, so that a retried send is applied once), as the screen's are.
std::string changeId();

// One call of the receipt module; a refusal throws std::runtime_error.
json call(remote::Client& c, const char* method, const std::vector<json>& args);

// One call whose packet goes from the answer's text into `target`, as the screen loads it.
void loadPacket(data::TClientDataSet& target, remote::Client& c, const char* method, const std::vector<json>& args);

std::size_t fieldIndex(const json& packet, const std::string& name);

// Leaving the delivery number field and the header panel with an existing
// delivery: its number checked twice, header, items (loaded into a record
// set as the screen's grid reads them), AF relation, each related AF described.
void openDelivery(remote::Client& c, const std::string& number);

// A clerk with a delivery of its own, drawn and created as the screen does.
struct Clerk {
    std::unique_ptr<remote::Client> client;
    std::string number;
    std::string product = "0000000021", brand;
    std::string treeCode;  // the product's code as the clerk types it
    int next = 0;
    json saved = json::array();  // the rows as the server holds them, for deleting
};
Clerk newClerk(std::unique_ptr<remote::Client> client, const std::string& brand, const std::string& treeCode);

// The brand the clerks' items take: the first of the brand table.
std::string clerkBrand(soci::session& db);

// The code a clerk types for the clerks' product ("0000000021").
std::string clerkTreeCode(soci::session& db);

// Saving an item of an existing delivery: the product validated and checked
// for the branch (the post's own checks), header check, the item's change
// set, the relation read back.
void saveItem(Clerk& k);

// The item's change set alone (an insert numbered `seq`), the one writing
// call of a save.
void sendItem(Clerk& k, const std::string& seq);

// Deleting an item: its delete change set with the row as it was read, then
// the items read again.
void deleteItem(Clerk& k, int i);

// The consistency check: the setting, the totals per product and brand, and
// for each pair its tolerance and its scheduled total.
void consistencyCheck(remote::Client& c, const std::string& number);

// Importing the ticked AFs: the stock parameters, the supplier's
// qualification when the parameters block unqualified suppliers (and the
// AF names its supplier), the generic brands, then the items of each AF,
// each loaded into a record set as the dialog loads them.
struct Af {
    std::string lanc, dest, number, date;
    std::string supplier = {}, issued = {};  // CDFORNECED and DTAUTOFORN, for the qualification
};
void importAfs(remote::Client& c, const std::vector<Af>& afs);

// "0001" -> four digits, wrapping at 10,000.
std::string seq4(int n);

// ---- template ----------------------------------------------------------------------

template <typename Context>
Figures measure(int clerks, int perClerk, const std::function<Context(int)>& setUp,
                const std::function<void(Context&, int)>& action) {
    std::vector<std::vector<double>> times(static_cast<std::size_t>(clerks));
    std::vector<std::optional<Context>> contexts(static_cast<std::size_t>(clerks));
    std::vector<std::string> errors(static_cast<std::size_t>(clerks));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point start, end;
    {
        std::vector<std::jthread> threads;
        for (int c = 0; c < clerks; ++c) {
            threads.emplace_back([&, c] {
                const auto k = static_cast<std::size_t>(c);
                try {
                    contexts[k].emplace(setUp(c));
                } catch (const std::exception& e) {
                    errors[k] = e.what();
                }
                ++ready;
                while (!go) std::this_thread::yield();
                if (!errors[k].empty()) return;
                try {
                    for (int i = 0; i < perClerk; ++i) {
                        const auto t0 = Clock::now();
                        action(*contexts[k], i);
                        times[k].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    }
                } catch (const std::exception& e) {
                    errors[k] = e.what();
                }
            });
        }
        while (ready < clerks) std::this_thread::yield();
        start = Clock::now();
        go = true;
    }
    end = Clock::now();
    for (const auto& e : errors)
        if (!e.empty()) throw std::runtime_error(e);
    std::vector<double> all;
    for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
    Figures f;
    f.clerks = clerks;
    f.count = all.size();
    f.p50 = percentile(all, 0.50);
    f.p99 = percentile(all, 0.99);
    f.perSecond = static_cast<double>(all.size()) / std::chrono::duration<double>(end - start).count();
    return f;
}

}  // namespace e2e
