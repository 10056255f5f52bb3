// The cross-origin whitelist of the browser process: pages of a source origin may read answers
// from a target protocol and domain (and its subdomains when allowed). The requests the engine
// serves are checked against it in the browser (OriginPolicy); WebKit checks the others against
// the view's CORS allowlist, which each view takes from it when its address changes.
// Thread: any (one lock); entries() hands out a copy.
#pragma once

#include <string>
#include <vector>

#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {

struct WhitelistEntry {
    std::string sourceOrigin;
    std::string targetProtocol;
    std::string targetDomain;
    bool allowSubdomains = false;
    bool operator==(const WhitelistEntry& o) const;
};

class CrossOriginWhitelist {
public:
    // False for a source that is no origin (scheme://host[:port]) or an empty protocol. Adding an
    // entry that is there already is true and changes nothing.
    bool add(const WhitelistEntry& entry);
    // False when no such entry is there.
    bool remove(const WhitelistEntry& entry);
    void clear();
    std::vector<WhitelistEntry> entries() const;

    // True when the origin has the form scheme://host[:port].
    static bool isValidOrigin(const std::string& origin);

private:
    mutable Mutex mutex_;
    std::vector<WhitelistEntry> entries_ GUARDED_BY(mutex_);
};

}  // namespace cef_engine
