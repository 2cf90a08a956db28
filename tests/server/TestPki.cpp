#include "tests/server/TestPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace test_pki {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "certificate extension");
    const int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    check(added == 1, "adding an extension");
}

Cert newCert(EVP_PKEY* key, const std::string& commonName, long serial) {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    return cert;
}

void writeCert(const std::filesystem::path& file, X509* cert) {
    std::unique_ptr<FILE, FileClose> out(std::fopen(file.c_str(), "w"));
    check(out != nullptr, "opening the certificate file");
    check(PEM_write_X509(out.get(), cert) == 1, "writing the certificate");
}

void writeKey(const std::filesystem::path& file, EVP_PKEY* key, const std::string& passphrase) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "opening the key file");
    std::unique_ptr<FILE, FileClose> out(::fdopen(fd, "w"));
    if (!out) ::close(fd);
    check(out != nullptr, "opening the key file");
    const EVP_CIPHER* cipher = passphrase.empty() ? nullptr : EVP_aes_256_cbc();
    auto* pass = reinterpret_cast<const unsigned char*>(passphrase.data());
    check(
        PEM_write_PrivateKey(out.get(), key, cipher, pass, static_cast<int>(passphrase.size()), nullptr, nullptr) == 1,
        "writing the key");
}

}  // namespace

struct Authority::Keys {
    Key key;
    Cert cert;
};

Authority::Authority(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)), caFile_(folder_ / (name + "-ca.pem")), keys_(std::make_unique<Keys>()) {
    keys_->key = newKey();
    keys_->cert = newCert(keys_->key.get(), name + " test CA", 1);
    X509* cert = keys_->cert.get();
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    check(X509_sign(cert, keys_->key.get(), EVP_sha256()) > 0, "signing the CA certificate");
    writeCert(caFile_, cert);
}

Authority::~Authority() = default;

Issued Authority::issue(const std::string& name, const std::string& altNames, const std::string& passphrase) {
    const Key key = newKey();
    const Cert cert = newCert(key.get(), name, ++serial_);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(keys_->cert.get()));
    addExtension(cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), keys_->cert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), keys_->cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), keys_->cert.get(), NID_subject_alt_name, altNames);
    addExtension(cert.get(), keys_->cert.get(), NID_authority_key_identifier, "keyid");
    check(X509_sign(cert.get(), keys_->key.get(), EVP_sha256()) > 0, "signing the certificate");
    Issued files{folder_ / (name + ".pem"), folder_ / (name + "-key.pem")};
    writeCert(files.cert, cert.get());
    writeKey(files.key, key.get(), passphrase);
    return files;
}

}  // namespace test_pki
