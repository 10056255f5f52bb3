#pragma once
// The stations compartments' answers a test or the demo page plays through ScriptedAnswers, as
// named bodies: "stations-catalogue" (a catalogue of eight artist and four genre stations in the
// categories "allStations", "artistsAZ" and "moods"), "stations-recs-1" (a recommendation answer
// whose station widget of three stations names a further page by the token "20", beside an album
// widget) and "stations-recs-2" (that further page: two stations, no further token). They lie in
// pages/ as stations-*.json.
// Thread: install runs before the server listens.

#include "Endpoint.h"
#include "ScriptedAnswers.h"

namespace Standin {

class StationFixtures : public Endpoint {
public:
    explicit StationFixtures(ScriptedAnswers& scripted) : m_scripted(scripted) {}
    void install(httplib::Server& server) override;

private:
    ScriptedAnswers& m_scripted;
};

}  // namespace Standin
