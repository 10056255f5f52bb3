/*
 * Makes a short tone as an HLS stream once, keeps its segments in memory and builds playlists for
 * them on request. made() does the encoding on first use and fills m_segments, m_targetSeconds and
 * m_error; after it returns these are just read, so the readers take no lock. Code that uses them
 * has to call made() first, as the routes, segmentBytes and playlistOn do. playlist() writes the
 * text afresh for each host and scenario, and segmentUrl() picks a plain or a scripted address for
 * each segment.
 */
#include "HlsTone.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "ToneFile.h"
#include "audio/M3UParser.h"

namespace Standin {

namespace {

// With 5.0 and 2 the count below is (5 + 2 - 1) / 2 = 3: two segments of about 2 seconds and one
// of about 1. install needs the number before the stream exists, so changes here must keep it in
// step with what the muxer writes.
constexpr double kToneSeconds = 5.0;
constexpr int kSegmentSeconds = 2;
// The muxer cuts the tone into whole segments and a short last one.
constexpr int kSegmentCount = static_cast<int>((kToneSeconds + kSegmentSeconds - 1) / kSegmentSeconds);

// Set by install and read by playlistOn on worker threads, hence atomic. It does not own the tone.
std::atomic<HlsTone*> currentTone{nullptr};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

std::string HlsTone::playlistOn(const std::string& host) {
    // One copy of the pointer, so that the null test and the calls after it concern the same tone.
    HlsTone* tone = currentTone;
    return tone && tone->made() ? tone->playlist(host, nullptr) : std::string();
}

bool HlsTone::made() {
    // A failure recorded in m_error is final: later calls skip this block and return false again
    // without a new attempt.
    std::call_once(m_making, [this] {
        // The folder and its files are deleted when this block ends, so the segments are read into
        // memory before then.
        QTemporaryDir folder;
        const std::string segments = QDir(folder.path()).filePath(QStringLiteral("tone%d.ts")).toStdString();
        // hls_list_size=0 makes the muxer list every segment; by default it keeps just the last
        // few, and the loop below would miss the others.
        const std::string options = "hls_time=" + std::to_string(kSegmentSeconds) +
                                    ":hls_list_size=0:hls_playlist_type=vod:hls_segment_filename=" + segments;
        const QString playlistPath = folder.filePath(QStringLiteral("tone.m3u8"));
        m_error = folder.isValid() ? ToneFile::write(playlistPath.toStdString(), {"hls", "aac", 44100, 2, kToneSeconds,
                                                                                  128000, false, options.c_str()})
                                   : "no temporary folder";
        // The muxer's own playlist says how long each segment turned out.
        Vorlyn::M3UParser parser;
        if (m_error.empty() && !(parser.parse(readAll(playlistPath).toStdString()) && parser.finish()))
            m_error = "the muxer's playlist cannot be read";
        for (const Vorlyn::PlaylistItem& item : parser.playlist().items()) {
            m_segments.push_back({item.duration(), readAll(folder.filePath(item.url())).toStdString()});
            // The target is the longest duration rounded up, so no segment exceeds it: durations
            // of 2.02 and 0.98 seconds give 3.
            m_targetSeconds = std::max(m_targetSeconds, std::ceil(item.duration()));
        }
        if (m_error.empty() && m_segments.empty())
            m_error = "the muxer wrote no segment";
        if (!m_error.empty())
            std::fprintf(stderr, "standin: the HLS tone cannot be made: %s\n", m_error.c_str());
    });
    return m_error.empty();
}

std::string HlsTone::segmentBytes(int index) {
    // made() comes first in the condition because m_segments is empty until it has run. The bound
    // matters as install registers kSegmentCount bodies before the real count is known.
    return made() && index < static_cast<int>(m_segments.size()) ? m_segments[index].bytes : std::string();
}

void HlsTone::install(httplib::Server& server) {
    currentTone = this;
    // Made when first asked for: FFmpeg's encoder and muxer were a tenth of every start of the
    // stand-in, and few tests play the stream.
    for (int i = 0; i < kSegmentCount; ++i)
        m_scripted.addMadeBody("hls" + std::to_string(i), [this, i] { return segmentBytes(i); }, "video/mp2t");
    // A made body has no request to take a host from, so the host is fixed here; a null scenario
    // gives the plain playlist.
    m_scripted.addMadeBody("tone.m3u8", [this] { return made() ? playlist("www.tarsek.com", nullptr) : std::string(); },
                           "application/vnd.apple.mpegurl");
    // A first segment long enough to be played before it is complete.
    m_scripted.addMadeBody("hls01", [this] { return segmentBytes(0) + segmentBytes(1); }, "video/mp2t");

    server.Get("/standin/hls/tone.m3u8", [this](const httplib::Request& request, httplib::Response& response) {
        if (!made()) {
            response.status = 500;
            response.set_content("the HLS tone cannot be made: " + m_error, "text/plain");
            return;
        }
        if (request.has_param("expire")) response.set_header("X-Vorlyn-Expire", request.get_param_value("expire"));
        response.set_content(playlist(request.get_header_value("Host"), &request), "application/vnd.apple.mpegurl");
    });
    // At most six digits match, so stoul below always gets a number it can hold.
    server.Get(R"(/standin/hls/tone(\d{1,6})\.ts)", [this](const httplib::Request& request, httplib::Response& response) {
        const size_t index = std::stoul(request.matches[1].str());
        if (!made() || index >= m_segments.size()) {
            response.status = 404;
            return;
        }
        response.set_content(m_segments[index].bytes, "video/mp2t");
    });
}

std::string HlsTone::playlist(const std::string& host, const httplib::Request* scenario) const {
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + std::to_string(static_cast<int>(m_targetSeconds)) +
                       "\n#EXT-X-MEDIA-SEQUENCE:0\n";
    size_t count = m_segments.size();
    // "items" can shorten the list but not lengthen it: of 3 segments, items=2 keeps the first two
    // and items=9 keeps all three. Text that is not a number counts as 0 and leaves a playlist
    // without segments.
    if (scenario && scenario->has_param("items"))
        count = std::min(count, static_cast<size_t>(std::atoi(scenario->get_param_value("items").c_str())));
    for (size_t i = 0; i < count; ++i) {
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.6f", m_segments[i].seconds);
        text += std::string("#EXTINF:") + duration + ",\n" + segmentUrl(host, i, scenario) + "\n";
    }
    return text + "#EXT-X-ENDLIST\n";
}

std::string HlsTone::segmentUrl(const std::string& host, size_t index, const httplib::Request* scenario) const {
    const std::string answers = "s" + std::to_string(index);
    // Both the script's name and at least one answer for this very segment are needed; otherwise
    // the segment keeps its plain address.
    if (!scenario || !scenario->has_param("scripted") || !scenario->has_param(answers.c_str()))
        return "https://" + host + "/standin/hls/tone" + std::to_string(index) + ".ts";
    // With scripted=a&s1=200&s1=404, segment 1 becomes
    // "/standin/scripted/a-1?answer=200&answer=404" on the host, while segment 0 stays
    // "/standin/hls/tone0.ts".
    std::string url = "https://" + host + "/standin/scripted/" + scenario->get_param_value("scripted") + "-" +
                      std::to_string(index);
    for (size_t i = 0; i < scenario->get_param_value_count(answers.c_str()); ++i)
        url += (i == 0 ? "?answer=" : "&answer=") + scenario->get_param_value(answers.c_str(), i);
    return url;
}

}  // namespace Standin
