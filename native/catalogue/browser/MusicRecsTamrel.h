#pragma once
// The client of the recommendations compartment ("musicrecs") for the catalogue: the widgets of
// the browse page, and the recommendations that follow an item added to the library. Sending,
// retries and answers are the base's (Tamrel); an answer of getBrowseRecommendations is a JSON
// array of widgets (BrowseRecEntry.h).
// An empty request id means nothing was sent: a precondition failed, logged as an ERROR record of
// component "NuvexMusicRecsTamrel" whose event is the operation's name.
// Thread: the owning model's; the client keeps no lock.

#include <cstdint>
#include <string>

#include "catalogue/browser/CatalogEntries.h"
#include "net/Tamrel.h"

namespace Vorlyn {
namespace Nuvex {

class MusicRecsTamrel : public Tamrel {
public:
    explicit MusicRecsTamrel(CefRefPtr<TamrelResponseClient> responseClient);
    // For an owner that goes away: no answer of a call sent so far reaches it afterwards.
    using Tamrel::cancelPendingCalls;

    // Needs a count other than 0 and a signed-in customer. Body {"marketplaceId",
    // "minResultsPerWidget" and "maxResultsPerWidget" (both the count), "lang", and with a widget
    // id "widgetIdTokenMap": {<widget id>: <token>}}.
    StringImpl getBrowseRecommendations(int32_t numResults, const std::string& widgetId, int32_t token);
    // Needs a vuno, a maximum other than 0 and a signed-in customer; a minimum of 0 means the
    // maximum. Body {"marketplaceId", "minResultsPerWidget", "maxResultsPerWidget", "vuno", and with
    // a widget id "widgetIdTokenMap"}; no language.
    StringImpl getAddToLibraryRecommendations(const std::string& vuno, int32_t maxResults, int32_t minResults,
                                              const std::string& widgetId, int32_t token);

private:
    IMPLEMENT_REFCOUNTING(MusicRecsTamrel);
};

}  // namespace Nuvex
}  // namespace Vorlyn
