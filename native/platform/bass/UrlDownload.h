#pragma once
// The download of one URL stream over libcurl, on a thread of its own: http and https only, HTTP/1.1
// (callers read "HTTP/1.x" status lines), redirects followed, TLS verified against the system store
// and the network configuration's extra authority; the configuration's host resolver rules say
// where the URL's host is reached (a redirect to another host is mapped only by a "*" rule). The body goes into a DownloadBuffer; a download proc
// gets the final response's header block (with BASS_STREAM_STATUS), every body byte once and in
// order, then one call with a null buffer, all through the channel's callback gate.
// An error status (>= 400) ends the download after its header block.
// Thread: the creating thread starts and waits; the transfer and the proc run on the download thread;
// cancel() from any thread.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bass/CallbackGate.h"
#include "bass/DownloadBuffer.h"
#include "bass/Overrides.h"
#include "bass/bass.h"

typedef void CURL;
typedef void CURLM;
struct curl_slist;

namespace bass {

class UrlDownload : public std::enable_shared_from_this<UrlDownload> {
public:
    struct Request {
        std::string url;
        DOWNLOADPROC* proc = nullptr;
        void* user = nullptr;
        bool status = false;   // the header block reaches the proc
    };

    // Null with `error` (BASS_ERROR_FILEOPEN for a URL libcurl refuses, BASS_ERROR_MEM) when it cannot start.
    static std::shared_ptr<UrlDownload> start(const Request& request, std::shared_ptr<CallbackGate> gate, int& error);
    ~UrlDownload();
    UrlDownload(const UrlDownload&) = delete;
    UrlDownload& operator=(const UrlDownload&) = delete;

    // Waits for the final response's header block: 0 when its status is below 400, else the reason
    // the download failed (BASS_ERROR_FILEOPEN, BASS_ERROR_NONET, BASS_ERROR_TIMEOUT).
    int waitForResponse();
    std::shared_ptr<DownloadBuffer> body() const { return body_; }

    // Runs `listener` on the download thread once the download has ended and the proc had its end
    // call; false (and no call) when it has already ended.
    bool onEnded(std::function<void()> listener);

    // Stops the transfer; waiting readers and creators return. Any thread.
    void cancel();
    // Waits for the download thread; called on that thread itself, it lets the thread finish alone.
    void join();

private:
    UrlDownload(const Request& request, std::shared_ptr<CallbackGate> gate);
    bool prepare();
    void run();
    void finish(int curlCode);
    void header(const char* data, size_t size);
    size_t bodyData(const char* data, size_t size);
    void deliverHeaders();
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);

    Request request_;
    std::shared_ptr<CallbackGate> gate_;
    std::shared_ptr<DownloadBuffer> body_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    struct curl_slist* connectTo_ = nullptr;
    char errorText_[256] = {};
    NetConfig netConfig_;   // kept here: libcurl reads the authority file's name during the transfer
    bool unresolvable_ = false;   // a rule says the host is not found
    uint32_t readTimeoutMs_ = 0;
    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int64_t> lastDataMs_{0};
    bool readTimedOut_ = false;   // download thread only
    bool tooLarge_ = false;       // download thread only

    // The response being received: its lines, as received without the line end.
    std::vector<std::string> lines_;
    bool headersDelivered_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    long status_ = 0;           // of the final response, once known
    bool responded_ = false;    // the final header block arrived
    bool ended_ = false;
    int failure_ = 0;
    std::function<void()> endListener_;
};

}  // namespace bass
