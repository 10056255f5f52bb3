#pragma once
// The catalogue's compartment answers as named bodies to script (ScriptedAnswers), from
// pages/catalogue-*.json: "catalogue-album" (a lookup of the album B0TSKALB01 whose three tracks
// are two of the subscription catalogue, both in the library, and one not), "catalogue-recs" (the
// add-to-library recommendations: one album widget "tsk-w1"), "catalogue-artist" (the details of
// the artist B0TSKART01, contributor C0TSKART01: two songs, one album) and "catalogue-search" (a
// search finding two playlists, 7 in all, and one station).
// Thread: install only.

#include "Endpoint.h"

namespace Standin {

class ScriptedAnswers;

class CatalogueFixtures : public Endpoint {
public:
    explicit CatalogueFixtures(ScriptedAnswers& scripted) : m_scripted(scripted) {}
    void install(httplib::Server& server) override;

private:
    ScriptedAnswers& m_scripted;
};

}  // namespace Standin
