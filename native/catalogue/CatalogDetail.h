#pragma once
// The detail page of a catalogue item (an album's, playlist's or artist's sections). Both halves
// of a detail object name its messages by its detail id; the browser-side model comes with the
// catalogue model.
// Thread: any; no state.

#include <string>

#include "catalogue/CatalogEntries.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogDetail {
public:
    // The item's id as UTF-8 followed by "_detail"; an id that holds "_detail" anywhere already
    // is its own detail id.
    static std::string detailId(const StringImpl& vuno);
};

}  // namespace Nuvex
}  // namespace Vorlyn
