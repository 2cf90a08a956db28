#pragma once
// PostgreSQL connection strings: a postgresql:// (or postgres://) URI or
// libpq "key=value" pairs, taken apart by libpq itself. The one place where
// the server and the desktop read them, with the checks both need: no
// password in the text (every local user reads a command line in /proc, and
// settings files are shared), and no part of the text in a message.
#include <stdexcept>
#include <string>
#include <string_view>

namespace data {

class EPgConnString : public std::invalid_argument {
public:
    enum class TReason {
        Malformed,  // libpq cannot read it
        Password,   // it holds a password
    };
    // detail: libpq's reason, empty when it might repeat a secret.
    EPgConnString(TReason reason, std::string detail);
    TReason Reason() const { return reason_; }
    const std::string& Detail() const { return detail_; }

private:
    TReason reason_;
    std::string detail_;
};

// Starts with postgresql:// or postgres://.
bool IsPgUri(std::string_view text);

// The text for a SOCI session: every value the text sets, plus `password`
// when one is given (read from a private file, never from the text), as
// "postgresql://?key=value&..." with every value percent-encoded. SOCI
// splits a keyword text at blanks, so a value with a blank or a quote would
// not reach libpq whole; a URI has neither. Throws EPgConnString.
std::string PgConnectString(const std::string& text, const std::string& password = {});

}  // namespace data
