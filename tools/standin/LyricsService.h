#pragma once
// The lyrics service: POST / on a lyrics host ("vyst.*"), signed (SignedServices::admit). The
// request must carry the operation's "X-Qel-Target" and a JSON object body with the list
// "trackVunosAndMarketplaceList"; anything else gets 400 with the reason. Every request that passes
// is recorded. The answer is the scripted answers of "lyrics" when a test scripted them (a 500, a
// body that is not JSON), else 200 with {"lyricsResponseList": [...]}: one element per requested
// track, named by {"trackVunoAndMarketplace": {"vuno", "marketplaceId"}} for even positions and by
// "vuno" and "marketplaceId" of its own for odd ones, with "lyrics" "Lyrics of <vuno>". Bodies to
// script for it: "lyrics-50mb" (a valid answer for the track F of marketplace M whose lyrics make
// it 50 MB long) and "junk-50mb" (50 MB that are not JSON), made when asked for.
// GET /standin/received/lyrics gives the requests so far as a JSON array of
// {"host", "target", "headers" (Origin, referer, Content-Type, Content-Encoding, X-Qel-Target),
// "body" (as received)}.
// Thread: handlers on the server's worker threads; the records behind one lock.

#include <QJsonArray>

#include <mutex>

#include "Endpoint.h"

namespace Standin {

class ScriptedAnswers;

class LyricsService : public Endpoint {
public:
    explicit LyricsService(ScriptedAnswers& scripted) : m_scripted(scripted) {}
    void install(httplib::Server& server) override;

private:
    void answer(const httplib::Request& request, httplib::Response& response);

    ScriptedAnswers& m_scripted;
    std::mutex m_mutex;
    QJsonArray m_received;
};

}  // namespace Standin
