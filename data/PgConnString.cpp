#include "data/PgConnString.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace data {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A password in the authority part of a URI: "scheme://user:secret@host".
bool UriHasPassword(std::string_view text) {
    const auto scheme = text.find("://");
    if (scheme == std::string_view::npos) return false;
    const std::string_view rest = text.substr(scheme + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    const auto at = authority.rfind('@');
    return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

bool MentionsPassword(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("password") != std::string::npos || UriHasPassword(text);
}

// Everything but the unreserved characters of a URI, percent-encoded.
std::string Encoded(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}

std::string FirstLine(const char* text) {
    std::string s = text != nullptr ? text : "";
    if (const auto nl = s.find('\n'); nl != std::string::npos) s.erase(nl);
    return s;
}

struct OptionsFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

}  // namespace

EPgConnString::EPgConnString(TReason reason, std::string detail)
    : std::invalid_argument(reason == TReason::Password ? "a password in the PostgreSQL connection string"
                                                        : "not a valid PostgreSQL connection string"),
      reason_(reason),
      detail_(std::move(detail)) {}

bool IsPgUri(std::string_view text) { return StartsWith(text, "postgresql://") || StartsWith(text, "postgres://"); }

std::string PgConnectString(const std::string& text, const std::string& password) {
    // Refused before libpq reads it: its messages may quote the text.
    if (UriHasPassword(text)) throw EPgConnString(EPgConnString::TReason::Password, "");
    char* error = nullptr;
    const std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(text.c_str(), &error));
    if (!options) {
        const std::string detail = MentionsPassword(text) ? "" : FirstLine(error);
        PQfreemem(error);
        throw EPgConnString(EPgConnString::TReason::Malformed, detail);
    }
    std::string out = "postgresql://";
    char separator = '?';
    const auto add = [&](std::string_view key, std::string_view value) {
        out.append(1, separator).append(key).append("=").append(Encoded(value));
        separator = '&';
    };
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (o->val == nullptr) continue;
        const std::string_view key = o->keyword;
        if (key == "password") throw EPgConnString(EPgConnString::TReason::Password, "");
        add(key, o->val);
    }
    if (!password.empty()) add("password", password);
    return out;
}

}  // namespace data
