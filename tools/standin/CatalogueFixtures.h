#pragma once
// The catalogue's compartment answers as named bodies to script (ScriptedAnswers), from
// pages/catalogue-*.json: "catalogue-album" (a lookup of the album B0TSKALB01 whose three tracks
// are two of the subscription catalogue, both in the library, and one not), "catalogue-recs" (the
// add-to-library recommendations: one album widget "tsk-w1"), "catalogue-artist" (the details of
// the artist B0TSKART01, contributor C0TSKART01: two songs, one album) and "catalogue-search" (a
// search finding two playlists, 7 in all, and one station); for the recommended and playlist
// landing pages "catalogue-browse-recs" (the browse recommendations: an album widget "tsk-rw1" of
// two albums whose art lies on the stand-in, then two playlist widgets "tsk-rw2" and "tsk-rw3"),
// "catalogue-top-playlists" (a top list of two playlists with its title and subtitle) and
// "catalogue-playlist-genres" (a genre hierarchy: genres Rock and Jazz, the mood node "Moods" with
// Chill and Party).
// Thread: install only.

#include "Endpoint.h"

namespace Standin {

class ScriptedAnswers;

class CatalogueFixtures : public Endpoint {
public:
    explicit CatalogueFixtures(ScriptedAnswers& scripted) : m_scripted(scripted) {}
    void install(httplib::Server& server) override;

private:
    void addLandingPageBodies();
    // Registers pages/<name>.json under its name.
    void addBody(const char* name);

    ScriptedAnswers& m_scripted;
};

}  // namespace Standin
