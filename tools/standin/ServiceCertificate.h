#pragma once
// The stand-in's server certificate: a fresh key and a certificate naming every service host of
// the domain configuration (the client's built-in hosts, or those of service.ini, ports left
// out), signed by the test certificate authority the build makes. A client told to trust that
// authority verifies the stand-in as it would the service itself.
// Thread: the main thread, before the server starts.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace Standin {

class ServiceCertificate {
public:
    ServiceCertificate() = default;
    ~ServiceCertificate();
    ServiceCertificate(const ServiceCertificate&) = delete;
    ServiceCertificate& operator=(const ServiceCertificate&) = delete;

    // Signs a certificate for `hosts` with the authority in `certsFolder` (ca.pem, ca.key). False,
    // with the reason in `error`, when the authority cannot be read or the signing fails.
    bool make(const std::string& certsFolder, const std::vector<std::string>& hosts, std::string& error);

    // Owned by this object; valid after make succeeded.
    X509* certificate() const { return m_certificate; }
    EVP_PKEY* key() const { return m_key; }

    // Every host of the client's domain configuration, lower case, without ports, each once, and
    // the one host outside the service that the stand-in also answers for.
    static std::vector<std::string> serviceHosts();

private:
    X509* m_certificate = nullptr;
    EVP_PKEY* m_key = nullptr;
};

}  // namespace Standin
