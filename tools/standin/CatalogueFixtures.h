#pragma once
// The catalogue's compartment answers as named bodies to script (ScriptedAnswers), from
// pages/catalogue-*.json: "catalogue-album" (a lookup of the album B0TSKALB01 whose three tracks
// are two of the subscription catalogue, both in the library, and one not), "catalogue-recs" (the
// add-to-library recommendations: one album widget "tsk-w1"), "catalogue-artist" (the details of
// the artist B0TSKART01, contributor C0TSKART01: two songs, one album), "catalogue-search" (a
// search finding two playlists, 7 in all, and one station), "catalogue-search-all" (a search
// finding something of every type: one artist, one station, three songs of 60, two albums of 2,
// two playlists of 7) and "catalogue-genres" (a genre hierarchy: the genres 101 Rock with 1011
// Indie Rock and 102 Jazz; the playlist nodes 201 Moods, a "mood" with 2011 Calm and 2012
// Energetic, and 202 Decades, an "era" with 2021 Eighties); for the recommended and playlist
// landing pages "catalogue-browse-recs" (the browse recommendations: an album widget "tsk-rw1" of
// two albums whose art lies on the stand-in, then two playlist widgets "tsk-rw2" and "tsk-rw3"),
// "catalogue-top-playlists" (a top list of two playlists with its title and subtitle) and
// "catalogue-playlist-genres" (a genre hierarchy: genres Rock and Jazz, the mood node "Moods" with
// Chill and Party).
// Made here, for the paged lists, one per type (album, track, playlist, artist, station) and
// length n from 0 to 24, the items numbered from 1: "catalogue-search-<type>-<n>" (a search
// answer with n items of the type and the integer total 60 of the type), "catalogue-list-<type>-<n>"
// (a top list or artist details: "<type>List" with n items, "title" "Top <type>s", "subTitle"),
// "catalogue-browse-recs-<n>" and "catalogue-browse-stations-<n>" (browse recommendations: one
// album widget "tsk-browse-w1" of n items, or one station widget "tsk-browse-w2" of n stations;
// "[]" for 0), and "catalogue-search-noquery" (a search answer with two songs and an empty
// "queryID").
// Thread: install; the generated answers are made on the server's worker threads, each time one is asked.

#include "Endpoint.h"

namespace Standin {

class ScriptedAnswers;

class CatalogueFixtures : public Endpoint {
public:
    explicit CatalogueFixtures(ScriptedAnswers& scripted) : m_scripted(scripted) {}
    void install(httplib::Server& server) override;

private:
    // Registers pages/<name>.json under its name.
    void addBody(const char* name);

    ScriptedAnswers& m_scripted;
};

}  // namespace Standin
