// The receipt screen's read and write actions by many clerks against one
// address (a proxy in front of several appservers over one database), and a
// run in which every clerk draws delivery numbers and creates the deliveries.
// Afterwards the database itself is asked whether every number drawn is
// distinct and its delivery exists exactly once. Prints figures; exits 1 when
// a number repeats or a delivery is missing.
#include "Actions.h"

#include "appserver/core/PgConnect.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using ClientPtr = std::unique_ptr<remote::Client>;

// Both read rows use this one delivery, so all clerks read the same record.
constexpr const char* kDemoDelivery = "0000000003";

struct Options {
    std::string host;
    int port = 0;
    std::string db;
    std::vector<int> clerks = {8, 32};
    int reps = 3200;  // actions per row, shared by the clerks (at least 20 each)
    std::string jsonOut;
};

// Ends the program with status 2, also for --help, which passes an empty reason. Since it does not
// return, parse and whole can go on after a call as if the check had passed.
[[noreturn]] void usage(const std::string& why) {
    if (!why.empty()) std::cerr << "scaleout_bench: " << why << '\n';
    std::cerr << "usage: scaleout_bench --server HOST:PORT --db DATABASE [--clerks N,N...] [--reps N] "
                 "[--json FILE]\n"
                 "  --server  the address the clerks call (the proxy)\n"
                 "  --db      the database behind it (postgresql://... or sqlite:PATH), read to pick a\n"
                 "            brand and to verify the drawn delivery numbers\n";
    std::exit(2);
}

// Accepts the text only when stoi used all of it: "12x" stops after 2 of 3 characters and is
// refused. Text that is no number, or too large for an int, leaves n at 0 and fails the range
// check, as does an empty text.
int whole(const std::string& text, const std::string& what, int max) {
    std::size_t used = 0;
    int n = 0;
    try {
        n = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || n < 1 || n > max)
        usage(what + " must be a whole number from 1 to " + std::to_string(max) + ": " + text);
    return n;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the value it returns, so the loop does not take that value for the next
        // option.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--server") {
            const std::string s = value();
            // The last colon separates the port, so a host that itself contains colons stays
            // whole.
            const auto colon = s.rfind(':');
            if (colon == std::string::npos || colon == 0) usage("--server takes HOST:PORT: " + s);
            o.host = s.substr(0, colon);
            o.port = whole(s.substr(colon + 1), "the port of --server", 65535);
        } else if (a == "--db") {
            o.db = value();
        } else if (a == "--clerks") {
            // A given list replaces the default one. "8,,32" fails in whole on its empty item,
            // while an empty list yields no items and is caught after the loop.
            o.clerks.clear();
            std::stringstream list(value());
            for (std::string n; std::getline(list, n, ',');) o.clerks.push_back(whole(n, "--clerks", 10000));
            if (o.clerks.empty()) usage("--clerks needs at least one number");
        } else if (a == "--reps") {
            o.reps = whole(value(), "--reps", 10000000);
        } else if (a == "--json") {
            o.jsonOut = value();
        } else if (a == "--help") {
            usage("");
        } else {
            usage("unknown argument " + a);
        }
    }
    if (o.host.empty()) usage("--server is required");
    if (o.db.empty()) usage("--db is required");
    return o;
}

// Whatever does not start with "sqlite:" is taken as a PostgreSQL address. The SQLite timeout lets
// a query wait for a lock held by a server instead of failing at once.
std::unique_ptr<soci::session> openDb(const std::string& db) {
    const std::string sqlite = "sqlite:";
    if (db.rfind(sqlite, 0) == 0)
        return std::make_unique<soci::session>(soci::sqlite3, "db=" + db.substr(sqlite.size()) + " timeout=30");
    return std::make_unique<soci::session>(soci::postgresql, appserver::postgresConnectString(db));
}

struct Row {
    std::string action;
    Figures f;
};

// The drawn numbers of all clerks; a clerk adds its own at the end of its run.
class Drawn {
public:
    // Clerks that end at the same time may call this together, hence the lock.
    void add(const std::vector<std::string>& numbers) {
        const std::lock_guard lock(mutex_);
        all_.insert(all_.end(), numbers.begin(), numbers.end());
    }
    std::vector<std::string> all() const {
        const std::lock_guard lock(mutex_);
        return all_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> all_;
};

// A clerk of the number run: its connection, and the numbers it drew so far.
// Hands them over when it ends, also when a call failed half-way.
struct Drawer {
    ClientPtr client;
    Drawn* sink = nullptr;
    std::vector<std::string> numbers;
    Drawer(ClientPtr c, Drawn& d) : client(std::move(c)), sink(&d) {}
    // Clears the source's sink so that only one of the two objects hands numbers over when it is
    // destroyed.
    Drawer(Drawer&& o) noexcept : client(std::move(o.client)), sink(o.sink), numbers(std::move(o.numbers)) {
        o.sink = nullptr;
    }
    // An assignment would overwrite numbers that had not been handed over yet.
    Drawer& operator=(Drawer&&) = delete;
    ~Drawer() {
        // The Drawn must outlive each Drawer; here it is a member of Bench, which lives until the
        // program's end.
        if (sink != nullptr) sink->add(numbers);
    }
};

// How many deliveries of branch kBranch carry this number (one expected).
class DeliveryCount {
public:
    // Prepared once and run for each number. The statement keeps references to branch_, number_
    // and count_, so they must be declared before st_, and the object must stay in place.
    explicit DeliveryCount(soci::session& db)
        : st_((db.prepare << "SELECT COUNT(*) FROM ENTREGAMERC WHERE CDFILIAL = :a AND NRENTREGA = :b",
               soci::use(branch_), soci::use(number_), soci::into(count_))) {}
    long long operator()(const std::string& number) {
        number_ = number;
        count_ = 0;
        // The statement reads number_ as it is now, and true asks it to fetch the row, which puts
        // the result into count_.
        st_.execute(true);
        return count_;
    }

private:
    std::string branch_ = kBranch, number_;
    long long count_ = 0;
    soci::statement st_;
};

// Two faults are kept apart. If 5, 6 and 6 were drawn, drawn is 3 and unique is 2, which fails
// even when each delivery is stored once; missing and duplicated describe the rows in the
// database.
struct Check {
    std::size_t drawn = 0, unique = 0, missing = 0, duplicated = 0;
    bool ok() const { return drawn == unique && missing == 0 && duplicated == 0; }
};

// Queries each distinct number once. A number drawn twice therefore shows in the difference
// between drawn and unique, and its delivery is not reported twice.
Check verify(soci::session& db, const std::vector<std::string>& numbers) {
    Check c;
    c.drawn = numbers.size();
    const std::set<std::string> distinct(numbers.begin(), numbers.end());
    c.unique = distinct.size();
    DeliveryCount count(db);
    for (const std::string& n : distinct) {
        const long long k = count(n);
        if (k == 0) {
            ++c.missing;
            std::fprintf(stderr, "scaleout_bench: delivery %s was drawn but does not exist\n", n.c_str());
        } else if (k > 1) {
            ++c.duplicated;
            std::fprintf(stderr, "scaleout_bench: delivery %s exists %lld times\n", n.c_str(), k);
        }
    }
    return c;
}

// Holds what the runs share: the brand and tree code read at the start, the drawn numbers and the
// rows for the JSON file. run fills them in order, and the clerks only read the first two.
class Bench {
public:
    explicit Bench(Options o) : o_(std::move(o)) {}

    int run() {
        auto db = openDb(o_.db);
        brand_ = clerkBrand(*db);
        treeCode_ = clerkTreeCode(*db);
        std::printf("%-36s %6s %7s %10s %10s %10s\n", "action", "clerks", "count", "p50 ms", "p99 ms", "per s");
        for (const int clerks : o_.clerks) runClerks(clerks);
        // Complete only when the Drawers have been destroyed, because they deliver their numbers
        // in the destructor. So this comes after the last runClerks.
        const std::vector<std::string> numbers = drawn_.all();
        const Check c = verify(*db, numbers);
        std::printf("delivery numbers: %zu drawn, %zu unique, %zu missing, %zu stored more than once\n", c.drawn,
                    c.unique, c.missing, c.duplicated);
        // Written before the exit status is decided, so a failed check still leaves its figures
        // and numbers in the file.
        if (!o_.jsonOut.empty()) writeJson(numbers, c);
        if (!c.ok()) {
            std::fprintf(stderr, "scaleout_bench: delivery numbers are not unique\n");
            return 1;
        }
        return 0;
    }

private:
    ClientPtr connect() const { return std::make_unique<remote::Client>(o_.host, o_.port); }

    void add(const std::string& action, const Figures& f) {
        std::printf("%-36s %6d %7zu %10.3f %10.3f %10.1f\n", action.c_str(), f.clerks, f.count, f.p50, f.p99,
                    f.perSecond);
        // Shows each row as soon as it is measured, also when the output goes to a pipe or a file.
        std::fflush(stdout);
        rows_.push_back({action, f});
    }

    void runClerks(int clerks) {
        // Splits the actions among the clerks: 3,200 for 32 clerks are 100 each. For 200 clerks it
        // would be 16, so the minimum of 20 applies and the row runs 4,000 in total.
        const int n = std::max(20, o_.reps / clerks);
        const auto client = [this](int) { return connect(); };
        // The proxy's own limit: the bare round trip through it.
        add("round trip (Sys.Ping)", measure<ClientPtr>(clerks, n, client, [](ClientPtr& c, int) {
                const auto r = c->call("Sys", "Ping", {});
                if (!r.ok) throw std::runtime_error("Sys.Ping: " + r.error);
            }));
        add("open delivery (demo 3)",
            measure<ClientPtr>(clerks, n, client, [](ClientPtr& c, int) { openDelivery(*c, kDemoDelivery); }));
        add("verify items (1 call)", measure<ClientPtr>(clerks, n, client, [](ClientPtr& c, int) {
                call(*c, "GetItEntregaMerc", {kBranch, kDemoDelivery});
            }));
        add("save item (4 calls)", measure<Clerk>(
                                       clerks, n, [this](int) { return newClerk(connect(), brand_, treeCode_); },
                                       [](Clerk& k, int) { saveItem(k); }));
        add("draw number, create delivery (2 calls)", measure<Drawer>(
                                                          clerks, n, [this](int) { return Drawer(connect(), drawn_); },
                                                          [this](Drawer& d, int) {
                                                              // As the screen starts a delivery: draw, then insert the
                                                              // header.
                                                              Clerk k =
                                                                  newClerk(std::move(d.client), brand_, treeCode_);
                                                              // newClerk takes the connection over, so it is moved
                                                              // back for the clerk's next action; without this the
                                                              // second action would have no client.
                                                              d.client = std::move(k.client);
                                                              // Reached only when newClerk has returned, so the
                                                              // list holds numbers whose creation was reported as
                                                              // done. A number that is missing from the database
                                                              // later is therefore a lost delivery.
                                                              d.numbers.push_back(k.number);
                                                          }));
    }

    void writeJson(const std::vector<std::string>& numbers, const Check& c) const {
        json rows = json::array();
        for (const Row& r : rows_)
            rows.push_back({{"action", r.action},
                            {"clerks", r.f.clerks},
                            {"count", r.f.count},
                            {"p50_ms", r.f.p50},
                            {"p99_ms", r.f.p99},
                            {"per_second", r.f.perSecond}});
        const json out = {{"rows", rows},
                          {"numbers", numbers},
                          {"numbers_drawn", c.drawn},
                          {"numbers_unique", c.unique},
                          {"missing", c.missing},
                          {"duplicated", c.duplicated}};
        // A file that could not be opened leaves the stream in a failed state, which the check
        // after the write turns into an exception and exit status 1.
        std::ofstream file(o_.jsonOut);
        file << out.dump(1) << '\n';
        if (!file) throw std::runtime_error("cannot write " + o_.jsonOut);
    }

    Options o_;
    std::string brand_, treeCode_;
    // Collects over all clerk counts, so a number drawn in the run with 8 clerks and again in the
    // one with 32 is found too.
    Drawn drawn_;
    std::vector<Row> rows_;
};

}  // namespace

// Exit status 0 means that the numbers passed the check, 1 that they did not or that a call or the
// database failed, and 2 comes from usage.
int main(int argc, char** argv) {
    try {
        return Bench(parse(argc, argv)).run();
    } catch (const std::exception& e) {
        std::cerr << "scaleout_bench: " << e.what() << '\n';
        return 1;
    }
}
