#include "Endpoints.h"

#include "ArtImages.h"
#include "ArtistExplorer.h"
#include "CatalogueFixtures.h"
#include "Compartments.h"
#include "CookieEcho.h"
#include "Downloads.h"
#include "FenxManifests.h"
#include "HlsTone.h"
#include "LyricsService.h"
#include "MuxerHls.h"
#include "RequestEcho.h"
#include "ScriptedAnswers.h"
#include "SignedServices.h"
#include "SigningHeaderRecord.h"
#include "StartPage.h"
#include "StationFixtures.h"
#include "ToneTracks.h"
#include "WendaxLibrary.h"
#include "WendaxMetrics.h"

namespace Standin {

std::vector<std::unique_ptr<Endpoint>> makeEndpoints(const Options& options) {
    std::vector<std::unique_ptr<Endpoint>> endpoints;
    // One line per endpoint (README.md, "Adding an endpoint").
    const HugeShape startPageShape = hugeShapeNamed(options.startPageCoding + "-" + options.startPageGzip);
    // Behaviour is filled by position, so these values must stay in the order of its fields.
    // startPageShape comes from the two options joined by a hyphen: "gzip" and "text" make
    // "gzip-text", and a pair hugeShapeNamed does not know gives HugeShape::Text, which is sent
    // without compression.
    endpoints.push_back(std::make_unique<StartPage>(
        StartPage::Behaviour{options.startPageStatus, options.startPageDelayMs, options.startPageNoAnswer,
                             options.demoSteps, options.startPage, options.unattended, options.startPageRedirect,
                             options.startPageHugeMiB, options.startPageChunked, startPageShape,
                             options.reloadAfterMs}));
    auto scripted = std::make_unique<ScriptedAnswers>();
    // The reference is taken before the pointer is moved into the list. It stays valid afterwards,
    // since moving a unique_ptr, or growing the vector, leaves the object itself where it is.
    ScriptedAnswers& scriptedAnswers = *scripted;
    endpoints.push_back(std::move(scripted));
    endpoints.push_back(std::make_unique<WendaxMetrics>());
    endpoints.push_back(std::make_unique<WendaxLibrary>(scriptedAnswers));
    endpoints.push_back(std::make_unique<SignedServices>(options.certs + "/signing-public.pem"));
    endpoints.push_back(std::make_unique<ToneTracks>());
    // FenxManifests depends on this endpoint without being given it: HlsTone::install sets the
    // tone that HlsTone::playlistOn reads, and without one a manifest request that no script
    // answers gets a 500.
    endpoints.push_back(std::make_unique<HlsTone>(scriptedAnswers));
    endpoints.push_back(std::make_unique<MuxerHls>());
    endpoints.push_back(std::make_unique<RequestEcho>());
    endpoints.push_back(std::make_unique<Compartments>());
    endpoints.push_back(std::make_unique<StationFixtures>(scriptedAnswers));
    endpoints.push_back(std::make_unique<CatalogueFixtures>(scriptedAnswers));
    endpoints.push_back(std::make_unique<ArtistExplorer>());
    endpoints.push_back(std::make_unique<FenxManifests>());
    endpoints.push_back(std::make_unique<CookieEcho>());
    endpoints.push_back(std::make_unique<Downloads>(options.certs));
    endpoints.push_back(std::make_unique<SigningHeaderRecord>());
    endpoints.push_back(std::make_unique<LyricsService>(scriptedAnswers));
    endpoints.push_back(std::make_unique<ArtImages>());
    return endpoints;
}

}  // namespace Standin
