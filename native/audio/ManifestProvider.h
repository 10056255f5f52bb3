#pragma once
// Fetches the media playlist of one HLS stream, parses it and hands it to its owner (the HLS
// stream file) through `m_playlistReceived`, with relative segment URIs resolved against the URL
// that answered, or reports the failure through `m_requestFailed` with the engine's error and the
// HTTP status (a body that is not a complete media playlist, a master playlist included: -320
// and 0).
// A response carrying "X-Vorlyn-Expire" makes the provider join the process's one refresh task,
// which fetches every joined playlist again every 15 minutes for as long as its provider lives.
// Each completed fetch is reported as a "pageLoaded" metric.
// Thread: the thread given at construction (the renderer thread), for every call and report.

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <utility>

#include "audio/MediaPlaylist.h"
#include "net/URLRequestClient.h"
#include "platform/cef/cef_string.h"
#include "platform/cef/cef_types.h"

namespace Vorlyn {
namespace Audio {

class ManifestProvider : public URLRequestClient {
public:
    typedef boost::signals2::signal<void(const MediaPlaylist&)> PlaylistSignal;
    typedef boost::signals2::signal<void(cef_errorcode_t, HTTPStatus::Code)> FailureSignal;
    typedef std::pair<boost::signals2::connection, boost::signals2::connection> Connections;

    // The refresh task's period.
    static constexpr int64_t kRefreshDelayMs = 900000;

    explicit ManifestProvider(const CefString& url, CefThreadId thread = TID_RENDERER);
    ~ManifestProvider() override;
    ManifestProvider(const ManifestProvider&) = delete;
    ManifestProvider& operator=(const ManifestProvider&) = delete;

    Connections connect(const PlaylistSignal::slot_type& onPlaylist, const FailureSignal::slot_type& onFailure);
    // Starts one request and returns; the outcome comes through the signals.
    void fetch();

    void OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) override;
    void OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                        const std::vector<char>& responseData) override;

private:
    void scheduleRefresh();
    // `what` the body was instead of a media playlist.
    void reportParseFailure(const char* what);
    static void reportMetric(const CefRefPtr<URLRequest>& request, bool refreshed);

    CefString m_url;
    CefThreadId m_thread;
    PlaylistSignal m_playlistReceived;
    FailureSignal m_requestFailed;
    boost::signals2::connection m_refreshConnection;

    IMPLEMENT_REFCOUNTING(ManifestProvider);
};

}  // namespace Audio
}  // namespace Vorlyn
