// The application server's remote methods with the arguments a hostile
// client may send: every method of every remote data module on a SQLite
// database with the demo data, each call in the server's own call
// transaction, which is always rolled back so that every input meets the
// same data.
//
// The input is the call, then its arguments:
//     GetItEntregaMerc                  <- method of Ger11400.rdmEntEstRecMerc,
//     ["0001","0000000001"]                or Module/Method for another module
// Calls the server would refuse before running them (unknown method, wrong
// argument count, a body nested too deep) are skipped.
//
// Properties: a method either answers (a result the server can send) or
// refuses with a readable message (or a JSON type error, which the server
// answers as a bad request); anything else would reach the clerk as the
// server's internal error, and is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "FuzzCheck.h"
#include "core/Method.h"
#include "core/SessionPool.h"
#include "db/Schema.h"
#include "remote/Wire.h"

using nlohmann::json;

namespace {

struct Harness {
    std::filesystem::path dir;
    std::unique_ptr<appserver::SessionPool> pool;
    std::map<std::string, appserver::MethodDef, std::less<>> methods;

    Harness() {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "gr-fuzz-appserver-XXXXXX").string();
        fuzz::Check(::mkdtemp(pattern.data()) != nullptr, "cannot make a temporary folder");
        dir = pattern;
        pool = std::make_unique<appserver::SessionPool>("sqlite:" + (dir / "fuzz.db").string(), 1);
        {
            const auto lease = pool->lease();
            appserver::migrate(lease.db());
            appserver::loadDemo(lease.db());
        }
        for (auto* list : {appserver::ger11400Methods, appserver::estoqueMethods})
            for (appserver::MethodDef& m : list()) methods.emplace(m.module + "/" + m.method, std::move(m));
    }
    ~Harness() {
        pool.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

void Call(const appserver::MethodDef& m, appserver::Args& args) {
    Harness& h = TheHarness();
    const auto lease = h.pool->lease();
    const appserver::CallTransaction tx(lease.db(), h.pool->dialect());  // never committed
    const std::string call = m.module + "." + m.method;
    try {
        const appserver::Result result = m.fn(lease.db(), args);
        // The server sends what the method gave, with the arguments as they are now;
        // a packet it wrote as text must read back as JSON.
        std::string body;
        result.appendTo(body);
        if (result.isText())
            fuzz::Check(!json::parse(body, nullptr, false).is_discarded(), "written packet is not JSON", call);
        (void)json(args).dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const appserver::MethodError& e) {
        fuzz::CheckMessage(e.what(), call);
    } catch (const json::exception&) {
        // A value of another type than the method reads: the server answers 400.
    } catch (const std::exception& e) {
        fuzz::Fail("a call would end in the server's internal error", call + ": " + e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const std::size_t nl = input.find('\n');
    if (nl == std::string_view::npos) return 0;
    std::string name(input.substr(0, nl));
    if (name.find('/') == std::string::npos) name = "Ger11400.rdmEntEstRecMerc/" + name;
    const std::string_view body = input.substr(nl + 1);

    Harness& h = TheHarness();
    const auto found = h.methods.find(name);
    if (found == h.methods.end()) return 0;
    if (!remote::wire::nestingWithin(body)) return 0;
    json parsed = json::parse(body, nullptr, false);
    if (!parsed.is_array() || parsed.size() != found->second.argc) return 0;
    appserver::Args args = std::move(parsed.get_ref<json::array_t&>());
    Call(found->second, args);
    return 0;
}
