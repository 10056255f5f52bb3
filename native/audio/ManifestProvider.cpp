#include "audio/ManifestProvider.h"

#include <boost/bind/bind.hpp>

#include "Util/src/LogStream.h"
#include "Util/src/SignalTask.h"
#include "ipc/TextConversion.h"
#include "audio/M3UParser.h"
#include "net/NoRetryPolicy.h"
#include "net/PageLoadedMetric.h"
#include "net/URLRequest.h"
#include "net/URLRequestUtil.h"

namespace Vorlyn {
namespace Audio {

namespace {

// Kept for the life of the process once made; touched on the providers' thread only.
CefRefPtr<SignalTask>& refreshTask() {
    static CefRefPtr<SignalTask> task;
    return task;
}

}  // namespace

ManifestProvider::ManifestProvider(const CefString& url, CefThreadId thread) : m_url(url), m_thread(thread) {}

ManifestProvider::~ManifestProvider() { m_refreshConnection.disconnect(); }

ManifestProvider::Connections ManifestProvider::connect(const PlaylistSignal::slot_type& onPlaylist,
                                                        const FailureSignal::slot_type& onFailure) {
    return {m_playlistReceived.connect(onPlaylist), m_requestFailed.connect(onFailure)};
}

void ManifestProvider::fetch() {
    VORLYN_LOG(Logging::Info, "AudioManifestProvider").setEventName(QStringLiteral("fetch")) << toQString(m_url);
    // The request layer keeps itself and this provider alive until it has reported.
    createURLRequest(createCefRequest(m_url, UR_FLAG_SKIP_CACHE, CefString("GET")), this, new NoRetryPolicy);
}

void ManifestProvider::OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) {
    const UrlRequestStats& stats = request->getStats();
    VORLYN_LOG(Logging::Info, "AudioManifestProvider")
        .setEventName(QStringLiteral("mediaPlaylistRequestSuccess"))
        .addMetadata(QStringLiteral("duration"), static_cast<qlonglong>(stats.duration()))
        .addMetadata(QStringLiteral("totalBytes"), stats.totalBytes())
        .addMetadata(QStringLiteral("latency"), static_cast<qlonglong>(stats.latency()))
        .addMetadata(QStringLiteral("bandwidth"), stats.bandwidth());
    if (responseData.empty()) {
        reportParseFailure("an empty body");
        return;
    }
    M3UParser parser;
    if (!(parser.parse(responseData.data(), responseData.size()) && parser.finish())) {
        reportParseFailure("not a complete playlist");
        return;
    }
    // Its items are variant streams, which nothing here chooses between: it would fail later as
    // audio that does not decode.
    if (parser.playlist().isMaster()) {
        reportParseFailure("a master playlist, of variant streams; only a media playlist plays");
        return;
    }
    CefRefPtr<CefResponse> response = request->getResponse();
    MediaPlaylist playlist = parser.playlist();
    // Relative segment URIs are relative to where the playlist was found, after redirects.
    const CefString answeredUrl = response ? response->GetURL() : CefString();
    playlist.resolveItemUrls(toQString(answeredUrl.empty() ? m_url : answeredUrl));
    m_playlistReceived(playlist);
    // Only the header's presence counts, spelled exactly so.
    bool refreshed = false;
    if (response) {
        CefResponse::HeaderMap headers;
        response->GetHeaderMap(headers);
        for (const auto& header : headers)
            if (header.first == CefString("X-Vorlyn-Expire")) refreshed = true;
    }
    if (refreshed) scheduleRefresh();
    reportMetric(request, refreshed);
}

void ManifestProvider::OnRequestError(CefRefPtr<URLRequest> /*request*/, cef_errorcode_t errorCode,
                                      HTTPStatus::Code httpStatus, const std::vector<char>& /*responseData*/) {
    VORLYN_LOG(Logging::Error, "AudioManifestProvider")
        .setEventName(QStringLiteral("mediaPlaylistRequestFailed"))
        .addMetadata(QStringLiteral("httpStatus"), HTTPStatus::toQString(httpStatus))
        .addMetadata(QStringLiteral("cefError"), static_cast<int>(errorCode));
    m_requestFailed(errorCode, httpStatus);
}

void ManifestProvider::reportParseFailure(const char* what) {
    VORLYN_LOG(Logging::Error, "AudioManifestProvider").setEventName(QStringLiteral("playlistParseFailed")) << what;
    m_requestFailed(ERR_INVALID_RESPONSE, HTTPStatus::NONE);
}

void ManifestProvider::scheduleRefresh() {
    if (m_refreshConnection.connected()) return;
    // Bound to the address: the destructor disconnects before the provider goes.
    const boost::function<void()> slot = boost::bind(&ManifestProvider::fetch, this);
    CefRefPtr<SignalTask>& task = refreshTask();
    if (!task) {
        task = postSignalTask(m_thread, slot, kRefreshDelayMs, "HLS Manifest Refresh Task", m_refreshConnection);
        // A task that was not posted never fires: leave it unjoined so the next response tries again.
        if (!task) m_refreshConnection.disconnect();
        return;
    }
    task->connect(slot, m_refreshConnection);
}

void ManifestProvider::reportMetric(const CefRefPtr<URLRequest>& request, bool refreshed) {
    PageLoadedMetric metric(L"fenx", refreshed ? L"getHLSManifest" : L"getBitrateManifest",
                            static_cast<uint32_t>(request->getStats().duration()), Foundation::WString());
    metric.report();
}

}  // namespace Audio
}  // namespace Vorlyn
