#include "ServiceCertificate.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <QString>

#include <cstdio>
#include <memory>
#include <set>

#include "RequestEcho.h"
#include "Util/src/Globalization.h"

namespace Standin {

namespace {

constexpr long kValiditySeconds = 30L * 24 * 3600;

struct FileCloser {
    // unique_ptr does not call its deleter for a null pointer, so a file that failed to open never
    // reaches fclose.
    void operator()(FILE* file) const { std::fclose(file); }
};
struct X509Freer {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFreer {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

bool addExtension(X509* certificate, X509V3_CTX* context, int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
    if (!extension)
        return false;
    // Position -1 appends. X509_add_ext stores a copy, so the extension made here still has to be
    // freed, whether or not adding it worked.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

}  // namespace

ServiceCertificate::~ServiceCertificate() {
    // Both functions accept null, which is what the members hold when make never succeeded.
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

std::vector<std::string> ServiceCertificate::serviceHosts() {
    using namespace Vorlyn::Globalization;
    const ServiceHosts hosts = ServiceHosts::fromFile(ServiceConfigPath());
    std::vector<std::wstring> all;
    for (const auto* table : {&hosts.production, &hosts.preProduction, &hosts.gamma, &hosts.development})
        all.insert(all.end(), table->begin(), table->end());
    all.insert(all.end(), hosts.test.begin(), hosts.test.end());
    all.insert(all.end(), hosts.vyst.begin(), hosts.vyst.end());
    all.push_back(hosts.organisationDomain);
    all.push_back(hosts.imageHost);
    // The set drops hosts that several tables share and sorts the rest.
    std::set<std::string> names{RequestEcho::kOutsideHost};
    for (const std::wstring& host : all) {
        // The name is cut at the colon and lowered, so "Shop.Example:8443" becomes shop.example.
        // An unset host gives an empty name and is skipped, as an empty DNS entry would name
        // nothing.
        const QString name = QString::fromStdWString(host).section(QLatin1Char(':'), 0, 0).toLower();
        if (!name.isEmpty())
            names.insert(name.toStdString());
    }
    return std::vector<std::string>(names.begin(), names.end());
}

bool ServiceCertificate::make(const std::string& certsFolder, const std::vector<std::string>& hosts,
                              std::string& error) {
    std::unique_ptr<FILE, FileCloser> caFile(std::fopen((certsFolder + "/ca.pem").c_str(), "r"));
    std::unique_ptr<FILE, FileCloser> caKeyFile(std::fopen((certsFolder + "/ca.key").c_str(), "r"));
    if (!caFile || !caKeyFile) {
        error = "cannot read the test authority's ca.pem and ca.key in " + certsFolder;
        return false;
    }
    std::unique_ptr<X509, X509Freer> ca(PEM_read_X509(caFile.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_PKEY, KeyFreer> caKey(PEM_read_PrivateKey(caKeyFile.get(), nullptr, nullptr, nullptr));
    if (!ca || !caKey) {
        error = "the test authority's files in " + certsFolder + " hold no certificate or key";
        return false;
    }
    std::unique_ptr<EVP_PKEY, KeyFreer> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, X509Freer> certificate(X509_new());
    uint64_t serial = 0;
    if (!key || !certificate || RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof(serial)) != 1) {
        error = "cannot make a key";
        return false;
    }
    std::string names;
    // Builds the form OpenSSL's extension parser reads: hosts a and b become "DNS:a,DNS:b".
    for (const std::string& host : hosts)
        names += (names.empty() ? "DNS:" : ",DNS:") + host;
    X509V3_CTX context;
    X509V3_set_ctx(&context, ca.get(), certificate.get(), nullptr, nullptr, 0);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    // The chain stops at the first failing step. Signing comes last because the signature covers
    // all fields and extensions set before it. Version value 2 stands for X.509 v3, which
    // extensions need. The start lies an hour back, so a client whose clock runs slightly behind
    // still accepts the certificate. An empty host list fails here as well. The shift drops one
    // bit of the random serial, leaving at most 63.
    const bool made =
        X509_set_version(certificate.get(), 2) == 1 &&
        ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial >> 1) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) != nullptr &&
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValiditySeconds) != nullptr &&
        X509_set_pubkey(certificate.get(), key.get()) == 1 &&
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Tarsek stand-in service"), -1, -1, 0) == 1 &&
        X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca.get())) == 1 && !names.empty() &&
        addExtension(certificate.get(), &context, NID_subject_alt_name, names) &&
        addExtension(certificate.get(), &context, NID_basic_constraints, "critical,CA:FALSE") &&
        addExtension(certificate.get(), &context, NID_key_usage, "critical,digitalSignature") &&
        addExtension(certificate.get(), &context, NID_ext_key_usage, "serverAuth") &&
        X509_sign(certificate.get(), caKey.get(), EVP_sha256()) > 0;
    if (!made) {
        error = "cannot sign a certificate for the service hosts";
        return false;
    }
    // Ownership passes to the object only now; a failed call leaves both members untouched.
    m_certificate = certificate.release();
    m_key = key.release();
    return true;
}

}  // namespace Standin
