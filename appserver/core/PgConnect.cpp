#include "core/PgConnect.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace appserver {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            const int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int lo = hi >= 0 ? hexValue(text[i + 2]) : -1;
            if (lo < 0) throw std::invalid_argument("bad percent escape in the PostgreSQL URI");
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string quoted(const std::string& value) {
    if (!value.empty() && value.find_first_of(" '\\") == std::string::npos) return value;
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "'";
}

}  // namespace

std::string postgresKeywords(const std::string& uri) {
    const auto scheme = uri.find("://");
    const std::string name = scheme == std::string::npos ? "" : uri.substr(0, scheme);
    if (name != "postgresql" && name != "postgres") throw std::invalid_argument("not a postgresql:// URI");
    std::string rest = uri.substr(scheme + 3);

    std::string query;
    if (const auto q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.erase(q);
    }
    std::string dbname;
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        dbname = rest.substr(slash + 1);
        rest.erase(slash);
    }
    std::string user;
    std::string password;
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        user = rest.substr(0, at);
        rest.erase(0, at + 1);
        if (const auto colon = user.find(':'); colon != std::string::npos) {
            password = user.substr(colon + 1);
            user.erase(colon);
        }
    }
    std::string host = rest;
    std::string port;
    // host, host:port, [v6], [v6]:port
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos) throw std::invalid_argument("bad host in the PostgreSQL URI");
        if (close + 1 < host.size() && host[close + 1] == ':') port = host.substr(close + 2);
        host = host.substr(1, close - 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host.erase(colon);
    }

    std::vector<std::pair<std::string, std::string>> pairs;
    const auto add = [&pairs](const char* key, const std::string& value) {
        if (!value.empty()) pairs.emplace_back(key, decode(value));
    };
    add("host", host);
    add("port", port);
    add("user", user);
    add("password", password);
    add("dbname", dbname);
    for (std::size_t start = 0; start < query.size();) {
        auto end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        const auto eq = item.find('=');
        if (eq == std::string::npos || eq == 0) throw std::invalid_argument("bad parameter in the PostgreSQL URI");
        const std::string key = decode(item.substr(0, eq));
        for (const char c : key) {
            if (!((c >= 'a' && c <= 'z') || c == '_')) throw std::invalid_argument("bad parameter in the PostgreSQL URI");
        }
        pairs.emplace_back(key, decode(item.substr(eq + 1)));
        start = end + 1;
    }

    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out.push_back(' ');
        out += key + "=" + quoted(value);
    }
    return out;
}

}  // namespace appserver
