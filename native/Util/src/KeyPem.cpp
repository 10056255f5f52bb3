#include "Util/src/KeyPem.h"

namespace Vorlyn {

const std::string kPemBeginLine = "-----BEGIN RSA PRIVATE KEY-----\n";
const std::string kPemEndLine = "-----END RSA PRIVATE KEY-----\n";

namespace {
constexpr size_t kPemLineLength = 64;
}

std::string wrapKeyInPem(const std::string& key) {
    std::string pem = kPemBeginLine;
    for (size_t offset = 0; offset < key.size(); offset += kPemLineLength) {
        pem += key.substr(offset, kPemLineLength);
        pem += '\n';
    }
    pem += kPemEndLine;
    return pem;
}

bool isKeyInPem(const std::string& key) {
    return !key.empty() && key.compare(0, kPemBeginLine.size(), kPemBeginLine) == 0;
}

}  // namespace Vorlyn
