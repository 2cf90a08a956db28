/*
 * Builds the host's settings in layers: built-in defaults, then one file, then command-line
 * options, each written over the one before. File lines and setting options both end in Set, which
 * checks the text and stores the typed value, so both obey the same rules. A bad value throws
 * SettingsError, its text starting with the origin that the caller passes down as `where`.
 */
#include "host/services/Settings.h"

#include "base/Text.h"

#include "host/services/Codes.h"

#include "data/PgConnString.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>

namespace host {
namespace {

// Blanks and control characters around a setting.
std::string_view trim(std::string_view s) {
    // The byte is taken as unsigned so that UTF-8 bytes from 0x80 up do not compare as negative
    // and count as blanks.
    return base::TrimIf(s, [](unsigned char u) { return u <= 0x20; });
}

// Being noreturn lets functions such as parseBool end in this call without a return value.
[[noreturn]] void fail(const std::string& where, const std::string& what) { throw SettingsError(where + ": " + what); }

// Empty text gives false, so an empty port or branch is refused by the callers without a test of
// its own.
bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Writes host and port only after both have passed their checks, so a throw leaves the previous
// pair untouched.
void parseServer(std::string_view value, const std::string& where, std::string& host, int& port) {
    std::string_view h;
    std::string_view p;
    if (value.starts_with('[')) {  // [v6-address]:port
        const auto close = value.find(']');
        // For "[::1]:8211" the bracket closes at index 4, which gives the host "::1" and the port
        // text "8211". The brackets are not stored.
        if (close == std::string_view::npos || close + 1 >= value.size() || value[close + 1] != ':')
            fail(where, "server deve ser HOST:PORTA, recebido \"" + std::string(value) + "\"");
        h = value.substr(1, close - 1);
        p = value.substr(close + 2);
    } else {
        // The last colon separates the port, so "app:8211" gives "app" and "8211".
        const auto colon = value.rfind(':');
        if (colon == std::string_view::npos)
            fail(where, "server deve ser HOST:PORTA, recebido \"" + std::string(value) + "\"");
        h = value.substr(0, colon);
        p = value.substr(colon + 1);
    }
    // Refuses blanks, control characters and the characters that delimit parts of a URL; whether
    // the name resolves is not checked here.
    const bool hostOk = !h.empty() && std::none_of(h.begin(), h.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '?' || c == '#' || c == '@';
    });
    if (!hostOk) fail(where, "o host em server falta ou é inválido em \"" + std::string(value) + "\"");
    // Five digits at most keep strtol far from overflow. Text that is not a number becomes 0 and
    // fails the range test below, as does 65536.
    const long n = allDigits(p) && p.size() <= 5 ? std::strtol(std::string(p).c_str(), nullptr, 10) : 0;
    if (n < 1 || n > 65535)
        fail(where, "a porta em server deve ser um número de 1 a 65535, recebido \"" + std::string(p) + "\"");
    host = std::string(h);
    port = static_cast<int>(n);
}

bool parseBool(std::string_view value, const std::string& where, std::string_view key) {
    const auto v = base::AsciiLowerCase(value);
    if (v == "true" || v == "yes" || v == "on" || v == "1") return true;
    if (v == "false" || v == "no" || v == "off" || v == "0") return false;
    fail(where, std::string(key) + " deve ser true ou false, recebido \"" + std::string(value) + "\"");
}

std::string parseDatabase(std::string_view value, const std::string& where) {
    const auto v = base::AsciiLowerCase(value);
    if (v.starts_with("sqlite:")) {
        if (trim(value.substr(7)).empty())
            fail(where, "db \"sqlite:\" precisa do caminho de um arquivo, como em sqlite:./goods-receipt.db");
        // Only the lowered copy is used to recognise the prefix; the text is returned as given,
        // because letter case can matter in a path.
        return std::string(value);
    }
    if (v.starts_with("postgresql://") || v.starts_with("postgres://")) {
        try {
            // Called only for the exception it may throw: the result is dropped and the URL is
            // stored as written.
            data::PgConnectString(std::string(value));
        } catch (const data::EPgConnString& e) {
            // This case has its own message, which leaves out the value because it holds a
            // password.
            if (e.Reason() == data::EPgConnString::TReason::Password)
                fail(where,
                     "db não pode conter a senha (ficaria legível); "
                     "guarde-a no arquivo de senhas do PostgreSQL (~/.pgpass ou PGPASSFILE)");
            fail(where, "db não é uma conexão PostgreSQL válida" +
                            (e.Detail().empty() ? std::string() : " (" + e.Detail() + ")"));
        }
        return std::string(value);
    }
    fail(where, std::string("db deve ser sqlite:CAMINHO ou postgresql://…, recebido \"").append(value).append("\""));
}

// Options that take a value; each sets the setting of its name.
bool isValueOption(std::string_view name) {
    // branch-mode and tls are absent because FromCommandLine treats them as flags without a value.
    return name == "server" || name == "branch" || name == "db" || name == "reports" || name == "token-file" ||
           name == "ca-file";
}

}  // namespace

// An empty variable counts as unset. With neither variable, host.conf is looked for in the current
// directory.
std::filesystem::path Settings::DefaultFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0') return std::filesystem::path(xdg) / "goods-receipt" / "host.conf";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".config" / "goods-receipt" / "host.conf";
    return "host.conf";
}

// Keys match in lower case only. LoadFile lowers them first, but option names are taken as typed,
// so --Branch is not a setting.
void Settings::Set(std::string_view key, std::string_view rawValue, const std::string& where) {
    const auto value = trim(rawValue);
    if (key == "server") {
        parseServer(value, where, serverHost, serverPort);
    } else if (key == "branch") {
        // An empty value fails allDigits, and "00012" is refused for its length even though its
        // number is small.
        if (!allDigits(value) || value.size() > 4)
            fail(where, "branch deve ser um código de até quatro dígitos, recebido \"" + std::string(value) + "\"");
        branch = Consiste::Ajusta(value, 4);
    } else if (key == "branch-mode") {
        branchMode = parseBool(value, where, key);
    } else if (key == "db") {
        database = parseDatabase(value, where);
    } else if (key == "reports") {
        if (value.empty()) fail(where, "reports precisa de uma pasta");
        // Paths are stored as written; a relative one is not tied to the folder of the settings
        // file.
        reports = std::filesystem::path(std::string(value));
    } else if (key == "token-file") {
        if (value.empty()) fail(where, "token-file precisa de um arquivo");
        tokenFile = std::filesystem::path(std::string(value));
    } else if (key == "tls") {
        tls = parseBool(value, where, key);
    } else if (key == "ca-file") {
        if (value.empty()) fail(where, "ca-file precisa de um arquivo");
        caFile = std::filesystem::path(std::string(value));
    } else {
        fail(where, "configuração desconhecida \"" + std::string(key) + "\"");
    }
}

// Lines take effect one by one, so when a bad line throws, the settings of the lines above it have
// already been applied to this object.
void Settings::LoadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SettingsError("não foi possível ler o arquivo de configuração " + file.string());
    // Covers one file only: a key repeated in the file is an error, while an option may still
    // override it.
    std::set<std::string, std::less<>> seen;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string_view text(line);
        // A byte order mark would otherwise become part of the first key and make it unknown.
        if (number == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        text = trim(text);
        // '#' starts a comment only at the beginning of a line; after a value it belongs to the
        // value.
        if (text.empty() || text.front() == '#') continue;
        const auto where = file.string() + ":" + std::to_string(number);
        const auto eq = text.find('=');
        if (eq == std::string_view::npos) fail(where, "esperado chave = valor, recebido \"" + std::string(text) + "\"");
        const auto key = base::AsciiLowerCase(trim(text.substr(0, eq)));
        if (!seen.insert(key).second) fail(where, "a configuração \"" + key + "\" aparece duas vezes");
        Set(key, text.substr(eq + 1), where);
    }
    // getline ends the loop on a read error as well as at the end of the file; bad() tells the two
    // apart.
    if (in.bad()) throw SettingsError("não foi possível ler o arquivo de configuração " + file.string());
}

Settings Settings::FromCommandLine(const std::vector<std::string>& args, std::vector<std::string>* rest) {
    struct Option {
        std::string key;
        std::string value;
        std::string where;
    };
    // Options wait here until the file has been read, so they win wherever --settings stands. When
    // one is repeated, the last wins.
    std::vector<Option> options;
    std::optional<std::filesystem::path> file;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("--")) {
            if (rest == nullptr) throw SettingsError("argumento inesperado \"" + arg + "\"");
            rest->push_back(arg);
            continue;
        }
        const auto eq = arg.find('=');
        // For "--db=sqlite:a" the '=' is at index 4, so the name is the two characters "db".
        const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const std::string where = "opção --" + name;
        if (name == "branch-mode" || name == "no-branch-mode" || name == "tls" || name == "no-tls") {
            if (eq != std::string::npos) throw SettingsError(where + " não aceita valor");
            const bool off = name.starts_with("no-");
            // "--no-tls" is stored as key "tls" with value "false", so Set needs no negated keys.
            options.push_back({off ? name.substr(3) : name, off ? "false" : "true", where});
            continue;
        }
        if (name != "settings" && !isValueOption(name)) {
            if (rest == nullptr) throw SettingsError("opção desconhecida \"" + arg + "\"");
            // Only the option itself is passed on. A separate value after it is read in the next
            // round and, unless it starts with "--", follows it into `rest`.
            rest->push_back(arg);
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it begins with, and advancing `i` keeps the loop
            // from reading it again.
            value = args[++i];
        } else {
            throw SettingsError(where + " precisa de um valor");
        }
        if (name == "settings") {
            if (trim(value).empty()) throw SettingsError(where + " precisa de um arquivo");
            file = std::filesystem::path(value);
        } else {
            options.push_back({name, value, where});
        }
    }

    Settings settings;
    if (file) {
        settings.LoadFile(*file);
    } else {
        const auto fallback = DefaultFile();
        std::error_code ec;
        // The error_code form returns false instead of throwing when the path cannot be examined,
        // and the defaults then stand. A file named by --settings gets no such test and must open.
        if (std::filesystem::is_regular_file(fallback, ec)) settings.LoadFile(fallback);
    }
    for (const auto& o : options) settings.Set(o.key, o.value, o.where);
    return settings;
}

bool Settings::IsSqlite() const { return base::AsciiLowerCase(database).starts_with("sqlite:"); }

std::filesystem::path Settings::SqlitePath() const {
    if (!IsSqlite()) throw SettingsError("a configuração db não é um arquivo SQLite: " + database);
    // IsSqlite has confirmed the seven-character prefix. parseDatabase keeps blanks after the
    // colon, so they are removed here: "sqlite: a.db" gives "a.db".
    return std::filesystem::path(std::string(trim(std::string_view(database).substr(7))));
}

}  // namespace host
