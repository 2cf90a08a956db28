#pragma once
// The host shell's settings: a key=value file, overridden by command-line
// options. docs/settings.md describes every setting.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A setting that cannot be read: names the file and line, or the option.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Settings {
    std::string serverHost = "127.0.0.1";  // application server
    int serverPort = 8211;
    std::string branch = "0001";  // current branch, four digits
    bool branchMode = false;      // the user works in `branch` only
    // "sqlite:PATH" or "postgresql://…"; a password is refused here (it would
    // sit in clear in a file or a process list): PostgreSQL reads it from its
    // password file (~/.pgpass or PGPASSFILE).
    std::string database = "sqlite:./goods-receipt.db";
    std::filesystem::path reports = "./reports";  // report definitions
    // Access to the application server: a private file holding the bearer
    // token (never the token itself), HTTPS, and the CA certificates (PEM)
    // the server's certificate must be signed by (empty: the system's).
    std::filesystem::path tokenFile;
    bool tls = false;
    std::filesystem::path caFile;

    // Where the settings are read from when no --settings option is given:
    // $XDG_CONFIG_HOME/goods-receipt/host.conf, else
    // $HOME/.config/goods-receipt/host.conf. A missing default file is no error.
    static std::filesystem::path DefaultFile();

    // Applies the settings of a file over these values. A missing file, an
    // unknown key or a bad value throws SettingsError.
    void LoadFile(const std::filesystem::path& file);

    // Applies one setting ("server", "branch", "branch-mode", "db", "reports",
    // "token-file", "tls", "ca-file") given as text; `where` names its origin
    // in messages.
    void Set(std::string_view key, std::string_view value, const std::string& where);

    // Reads the settings as the shell starts: the defaults, then the file
    // (--settings FILE, else DefaultFile() when it exists), then the options
    // --server HOST:PORT, --branch CODE, --branch-mode / --no-branch-mode,
    // --db sqlite:PATH|postgresql://…, --reports DIR, --token-file FILE,
    // --tls / --no-tls, --ca-file FILE (also as --opt=value).
    // `args` holds the options without the program name. Arguments that are not
    // settings go to `rest` in their order; without `rest` they are an error.
    static Settings FromCommandLine(const std::vector<std::string>& args, std::vector<std::string>* rest = nullptr);

    bool IsSqlite() const;
    // The SQLite file of a "sqlite:PATH" database setting.
    std::filesystem::path SqlitePath() const;
};

}  // namespace host
