#pragma once
// A throw-away certificate authority made at test time: a CA certificate and
// server certificates it signs, written as PEM files into a folder. Nothing
// secret is ever committed.
#include <filesystem>
#include <memory>
#include <string>

namespace test_pki {

struct Issued {
    std::filesystem::path cert;  // PEM certificate
    std::filesystem::path key;   // PEM private key, mode 0600
};

class Authority {
public:
    // Makes a new CA key and self-signed certificate, "<name>-ca.pem".
    Authority(std::filesystem::path folder, std::string name);
    ~Authority();
    Authority(const Authority&) = delete;
    Authority& operator=(const Authority&) = delete;

    const std::filesystem::path& caFile() const noexcept { return caFile_; }

    // A server certificate for the given subjectAltName text, e.g.
    // "IP:127.0.0.1,DNS:localhost", as "<name>.pem" and "<name>-key.pem";
    // the key is encrypted when a passphrase is given.
    Issued issue(const std::string& name, const std::string& altNames, const std::string& passphrase = "");

private:
    struct Keys;
    std::filesystem::path folder_;
    std::filesystem::path caFile_;
    std::unique_ptr<Keys> keys_;
    long serial_ = 1;
};

}  // namespace test_pki
