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

// A playlist that is invalid as a response body.
constexpr cef_errorcode_t kInvalidResponse = static_cast<cef_errorcode_t>(-320);

}  // namespace

ManifestProvider::ManifestProvider(const CefString& url, CefThreadId thread) : mUrl(url), mThread(thread) {}

ManifestProvider::~ManifestProvider() { mRefreshConnection.disconnect(); }

ManifestProvider::Connections ManifestProvider::connect(const PlaylistSignal::slot_type& onPlaylist,
                                                        const FailureSignal::slot_type& onFailure) {
    return {playlistReceived.connect(onPlaylist), requestFailed.connect(onFailure)};
}

void ManifestProvider::fetch() {
    VORLYN_LOG(Logging::Info, "AudioManifestProvider").setEventName(QStringLiteral("fetch")) << toQString(mUrl);
    // The request layer keeps itself and this provider alive until it has reported.
    createURLRequest(createCefRequest(mUrl, UR_FLAG_SKIP_CACHE, CefString("GET")), this, new NoRetryPolicy);
}

void ManifestProvider::OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) {
    const UrlRequestStats& stats = request->getStats();
    VORLYN_LOG(Logging::Info, "AudioManifestProvider")
        .setEventName(QStringLiteral("mediaPlaylistRequestSuccess"))
        .addMetadata(QStringLiteral("duration"), static_cast<qlonglong>(stats.duration()))
        .addMetadata(QStringLiteral("totalBytes"), stats.totalBytes())
        .addMetadata(QStringLiteral("latency"), static_cast<qlonglong>(stats.latency()))
        .addMetadata(QStringLiteral("bandwidth"), stats.bandwidth());
    M3UParser parser;
    const bool parsed = parser.parse(responseData.data(), responseData.size()) && parser.finish();
    if (!parsed) {
        reportParseFailure();
        return;
    }
    playlistReceived(parser.playlist());
    // Only the header's presence counts, spelled exactly so.
    bool refreshed = false;
    if (CefRefPtr<CefResponse> response = request->getResponse()) {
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
    requestFailed(errorCode, httpStatus);
}

void ManifestProvider::reportParseFailure() {
    VORLYN_LOG(Logging::Error, "AudioManifestProvider").setEventName(QStringLiteral("playlistParseFailed"));
    requestFailed(kInvalidResponse, HTTPStatus::NONE);
}

void ManifestProvider::scheduleRefresh() {
    if (mRefreshConnection.connected()) return;
    // Bound to the address: the destructor disconnects before the provider goes.
    const boost::function<void()> slot = boost::bind(&ManifestProvider::fetch, this);
    CefRefPtr<SignalTask>& task = refreshTask();
    if (!task) {
        task = postSignalTask(mThread, slot, kRefreshDelayMs, "HLS Manifest Refresh Task", mRefreshConnection);
        // A task that was not posted never fires: leave it unjoined so the next response tries again.
        if (!task) mRefreshConnection.disconnect();
        return;
    }
    task->connect(slot, mRefreshConnection);
}

void ManifestProvider::reportMetric(const CefRefPtr<URLRequest>& request, bool refreshed) {
    PageLoadedMetric metric(L"fenx", refreshed ? L"getHLSManifest" : L"getBitrateManifest",
                            static_cast<uint32_t>(request->getStats().duration()), Foundation::WString());
    metric.report();
}

}  // namespace Audio
}  // namespace Vorlyn
