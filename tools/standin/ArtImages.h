#pragma once
// Album art on every service host: GET /standin/art/<name>.jpg is a 600 x 600 JPEG, <name>.png a
// 600 x 600 PNG (both of four coloured quadrants, drawn at the first request),
// <name>-truncated.jpg that JPEG cut off 100 bytes before its end (as a broken download is),
// <name>-oversized.jpg that JPEG followed by zeros up to 64 MiB (sent piece by piece), <name>.gif a
// GIF, <name>.html a web page, a path holding "no-image.png" the service's grey 64 x 64
// placeholder PNG, anything else 404. Under /standin/art/cue-<cue>/ the answer waits until a test
// gives the cue (POST /standin/cue/<cue>, ScriptedAnswers.h). GET /standin/received/art gives how
// often each path was asked for, a JSON object {"<path>": count}.
// Thread: handlers on the worker threads; the pictures are drawn once, behind their flag; the
// counts behind one lock.

#include <QJsonObject>

#include <mutex>
#include <string>

#include "ArtColours.h"
#include "Endpoint.h"

namespace Standin {

class ArtImages : public Endpoint {
public:
    void install(httplib::Server& server) override;

private:
    void answer(const httplib::Request& request, httplib::Response& response);
    void answerOversized(httplib::Response& response);

    std::once_flag m_drawn;
    std::string m_jpeg;
    std::string m_png;
    std::string m_placeholder;
    std::mutex m_mutex;
    QJsonObject m_hits;
};

}  // namespace Standin
