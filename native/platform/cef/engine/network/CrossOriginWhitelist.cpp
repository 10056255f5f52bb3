/*
 * Keeps a list of source and target permissions without duplicates behind one lock. Adding checks
 * the source's form before taking the lock, and both the duplicate search and removal compare all
 * four fields exactly. Readers get a copy, so they walk it without holding the lock.
 */
#include "cef/engine/network/CrossOriginWhitelist.h"

#include <algorithm>
#include <cctype>

namespace cef_engine {

bool WhitelistEntry::operator==(const WhitelistEntry& o) const {
    return sourceOrigin == o.sourceOrigin && targetProtocol == o.targetProtocol && targetDomain == o.targetDomain &&
           allowSubdomains == o.allowSubdomains;
}

bool CrossOriginWhitelist::add(const WhitelistEntry& entry) {
    if (!isValidOrigin(entry.sourceOrigin) || entry.targetProtocol.empty()) return false;
    MutexLock lock(mutex_);
    if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) entries_.push_back(entry);
    return true;
}

bool CrossOriginWhitelist::remove(const WhitelistEntry& entry) {
    MutexLock lock(mutex_);
    auto it = std::find(entries_.begin(), entries_.end(), entry);
    if (it == entries_.end()) return false;
    // One erase is enough, since add never stores an equal entry twice.
    entries_.erase(it);
    return true;
}

void CrossOriginWhitelist::clear() {
    MutexLock lock(mutex_);
    entries_.clear();
}

std::vector<WhitelistEntry> CrossOriginWhitelist::entries() const {
    MutexLock lock(mutex_);
    return entries_;
}

bool CrossOriginWhitelist::isValidOrigin(const std::string& origin) {
    size_t sep = origin.find("://");
    if (sep == std::string::npos || sep == 0) return false;
    for (size_t i = 0; i < sep; ++i) {
        char c = origin[i];
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
    }
    std::string rest = origin.substr(sep + 3);
    if (rest.empty()) return false;
    size_t colon = rest.rfind(':');
    std::string host = colon == std::string::npos ? rest : rest.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host)
        if (c == '/' || c == '?' || c == '#' || c == '@' || c == ' ') return false;
    if (colon != std::string::npos) {
        std::string port = rest.substr(colon + 1);
        // At most five digits keeps std::stoi in range: 99999 still converts and is then refused
        // as above 65535.
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (!isdigit(static_cast<unsigned char>(c))) return false;
        if (std::stoi(port) > 65535) return false;
    }
    return true;
}

}  // namespace cef_engine
