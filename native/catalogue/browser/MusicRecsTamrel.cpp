/*
 * Asks the recommendations service for widgets, either for the browse page or to follow an item
 * added to the library. Both requests check their arguments and the sign-in first; a failed check
 * is logged and returns an empty id with nothing sent. Otherwise the body built by the Stations
 * code goes to postBody, whose result becomes the request id the caller matches answers by.
 */
#include "catalogue/browser/MusicRecsTamrel.h"

#include "Util/src/LogStream.h"
#include "catalogue/browser/CatalogTypes.h"
#include "ipc/CustomerInfo.h"
#include "stations/MusicStationsTamrel.h"

namespace Vorlyn {
namespace Nuvex {

MusicRecsTamrel::MusicRecsTamrel(CefRefPtr<TamrelResponseClient> responseClient) : Tamrel(responseClient) {}

StringImpl MusicRecsTamrel::getBrowseRecommendations(int32_t numResults, const std::string& widgetId, int32_t token) {
    // Read once, so that the value logged below is the one the check used.
    const bool signedIn = CustomerInfo::instance().isSignedIn();
    if (numResults == 0 || !signedIn) {
        VORLYN_LOG(Logging::Error, "NuvexMusicRecsTamrel")
            .setEventName(QStringLiteral("getBrowseRecommendations"))
            .addMetadata(QStringLiteral("numResults"), numResults)
            .addMetadata(QStringLiteral("hasValidCustomerId"), signedIn);
        return StringImpl();
    }
    const std::string language = requestLanguage();
    // The count is passed as both minimum and maximum. The null pointer takes the place of the
    // vuno, which this request does not have.
    return StringImpl(postBody(Stations::kMusicRecsPath, "getBrowseRecommendations",
                               Stations::musicRecsBody(CustomerInfo::instance().getMarketplaceId(), numResults,
                                                       numResults, &language, nullptr, widgetId, token)));
}

StringImpl MusicRecsTamrel::getAddToLibraryRecommendations(const std::string& vuno, int32_t maxResults,
                                                           int32_t minResults, const std::string& widgetId,
                                                           int32_t token) {
    const bool signedIn = CustomerInfo::instance().isSignedIn();
    if (vuno.empty() || maxResults == 0 || !signedIn) {
        VORLYN_LOG(Logging::Error, "NuvexMusicRecsTamrel")
            .setEventName(QStringLiteral("getAddToLibraryRecommendations"))
            .addMetadata(QStringLiteral("numResults"), maxResults)
            .addMetadata(QStringLiteral("vuno"), QString::fromStdString(vuno))
            .addMetadata(QStringLiteral("hasValidCustomerId"), signedIn);
        return StringImpl();
    }
    // A minimum of 0 is replaced by the maximum: maxResults 10 with minResults 0 sends 10 and 10,
    // with minResults 4 it sends 4 and 10.
    return StringImpl(postBody(Stations::kMusicRecsPath, "getAddToLibraryRecommendations",
                               Stations::musicRecsBody(CustomerInfo::instance().getMarketplaceId(),
                                                       minResults == 0 ? maxResults : minResults, maxResults, nullptr,
                                                       &vuno, widgetId, token)));
}

}  // namespace Nuvex
}  // namespace Vorlyn
