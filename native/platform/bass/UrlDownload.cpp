/*
 * Fetches one URL with libcurl's multi interface on a dedicated thread and hands the body to a
 * buffer and, if given, a proc. prepare() sets up the handles on the creating thread, then run()
 * drives the transfer; libcurl calls onHeader() and onBody() from within it, and finish() settles
 * the outcome. The mutex guards the response status and the end state, and changed_ wakes
 * waitForResponse(). The end has a fixed order: the body is finished, the proc gets its last call,
 * ended_ is set, the listener runs.
 */
#include "bass/UrlDownload.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "bass/Config.h"
#include "bass/Log.h"
#include "bass/Overrides.h"

namespace bass {
namespace {

// Ours: the agent string of URL streams.
constexpr const char* kUserAgent = "TarsekMusic-Audio/1.0";
// libcurl's wait between checks of the read time-out and of a cancel.
constexpr int kPollMs = 50;
// One redirect more fails the transfer. Its header block did not count as a response, so finish()
// reports BASS_ERROR_FILEOPEN.
constexpr long kMaxRedirects = 10;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// libcurl calls this while it sets up TLS. The file's authorities join those already in the
// context's store; if the file cannot be read, that is logged and the transfer goes on with the
// others.
CURLcode addExtraAuthority(CURL*, void* sslContext, void* file) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!X509_STORE_load_file(store, static_cast<const char*>(file)))
        logLine(std::string("the extra certificate authority ") + static_cast<const char*>(file) + " cannot be read");
    // A failed load leaves entries in OpenSSL's error queue for this thread, which later TLS calls
    // could take for errors of their own.
    ERR_clear_error();
    return CURLE_OK;
}

bool startsWithNoCase(const std::string& s, const char* prefix) { return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0; }

// The failure code of a transfer that ended before its final response.
int failureOf(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return BASS_ERROR_NONET;
    case CURLE_OPERATION_TIMEDOUT:
        return BASS_ERROR_TIMEOUT;
    default:
        return BASS_ERROR_FILEOPEN;
    }
}

struct UrlHost {
    std::string host;
    int port = 0;   // the scheme's default where the URL names none
};

// libcurl does the parsing, so the host is the one it will connect to. An https URL without a port
// gives 443; a URL that does not parse gives an empty host and port 0.
UrlHost hostOf(const std::string& url) {
    CURLU* u = curl_url();
    char* host = nullptr;
    char* port = nullptr;
    UrlHost result;
    if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        result.host = host;
        result.port = std::atoi(port);
    }
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return result;
}

}  // namespace

std::shared_ptr<UrlDownload> UrlDownload::start(const Request& request, std::shared_ptr<CallbackGate> gate, int& error) {
    static std::once_flag once;
    // The global set-up must be done before the first handle is made, and call_once holds back
    // other threads that start a download meanwhile.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::shared_ptr<UrlDownload> d(new UrlDownload(request, std::move(gate)));
    if (!d->prepare()) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    // The thread keeps the download alive until it has finished.
    d->thread_ = std::thread([d] { d->run(); });
    return d;
}

UrlDownload::UrlDownload(const Request& request, std::shared_ptr<CallbackGate> gate)
    : request_(request), gate_(std::move(gate)), body_(std::make_shared<DownloadBuffer>()) {}

UrlDownload::~UrlDownload() {
    // The thread's own reference may be the last one, and then this destructor runs on the
    // download thread, which cannot join itself.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    // The easy handle has to leave the multi handle before it is cleaned up. The connect-to list
    // goes last, since libcurl uses the list itself and not a copy.
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    curl_slist_free_all(connectTo_);
}

bool UrlDownload::prepare() {
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) return false;
    const UrlHost target = hostOf(request_.url);
    if (target.host.empty() || !(startsWithNoCase(request_.url, "http://") || startsWithNoCase(request_.url, "https://"))) {
        logLine("not an http or https URL; refused");
        return false;
    }
    const Config& config = Config::instance();
    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Without this libcurl may use signals for time-outs, which does not suit a process with
    // several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connectTimeoutMs()));
    // libcurl keeps this pointer and writes to it during the transfer, so the text is a member and
    // not a local.
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &UrlDownload::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &UrlDownload::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

    const ProxySetting proxy = config.proxy();
    // A mode that is neither None nor Explicit sets no option here, which leaves libcurl to the
    // proxy variables of the environment.
    if (proxy.mode == ProxySetting::Mode::None) curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    if (proxy.mode == ProxySetting::Mode::Explicit) {
        std::string address = "http://" + proxy.host + (proxy.port.empty() ? "" : ":" + proxy.port);
        curl_easy_setopt(easy_, CURLOPT_PROXY, address.c_str());
        if (!proxy.user.empty()) {
            curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
            curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        }
    }

    netConfig_ = Overrides::instance().netConfig();
    if (!netConfig_.extraCaFile.empty()) {
        curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &addExtraAuthority);
        curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, netConfig_.extraCaFile.c_str());
    }
    if (const HostRules::ResolverRule* rule = HostRules::matchResolverRule(netConfig_.hostRules, target.host)) {
        if (rule->type == HostRules::ResolverRule::NotFound) {
            // This does not fail prepare(): run() reports it, so the caller gets BASS_ERROR_NONET
            // from waitForResponse() as for a real failed lookup.
            unresolvable_ = true;
        } else {
            // The entry changes only where the connection goes; the Host header and the name
            // checked in the certificate stay those of the URL.
            const std::string entry = HostRules::connectToEntry(*rule, rule->pattern == "*" ? "" : target.host, target.port);
            connectTo_ = curl_slist_append(connectTo_, entry.c_str());
            curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_);
            // A host mapped to loopback is never asked for through a proxy.
            if (HostRules::isLoopback(rule->address)) curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
        }
    }
    // Zero turns off the time-out check in run().
    readTimeoutMs_ = config.readTimeoutMs();
    return curl_multi_add_handle(multi_, easy_) == CURLM_OK;
}

void UrlDownload::run() {
    // The silence is measured from here, so time spent connecting counts towards the read time-out
    // too.
    lastDataMs_ = nowMs();
    if (unresolvable_) {
        std::snprintf(errorText_, sizeof errorText_, "the host resolver rules say the host is not found");
        // Going through finish() still gives the proc its end call and wakes the waiters, though
        // no transfer ran.
        finish(CURLE_COULDNT_RESOLVE_HOST);
        return;
    }
    CURLcode result = CURLE_OK;
    int running = 1;
    while (!cancelled_) {
        curl_multi_perform(multi_, &running);
        int queued = 0;
        // The messages are read before `running` is tested: the step that brings it to 0 also
        // queues the result, and leaving first would make a failed transfer look like CURLE_OK.
        while (CURLMsg* m = curl_multi_info_read(multi_, &queued))
            if (m->msg == CURLMSG_DONE) result = m->data.result;
        if (!running) break;
        if (readTimeoutMs_ && nowMs() - lastDataMs_ > readTimeoutMs_) {
            readTimedOut_ = true;
            break;
        }
        // Returns early on socket activity or on the wake-up from cancel(), else after kPollMs, so
        // that the loop's conditions are checked again.
        curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
    }
    // After a cancel or a read time-out the result is still CURLE_OK, so finish() has to look at
    // the flags as well.
    finish(result);
}

void UrlDownload::finish(int curlCode) {
    const auto code = static_cast<CURLcode>(curlCode);
    int failure = 0;
    bool responded;
    long status;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        responded = responded_;
        status = status_;
    }
    // Without a response a cancel outranks the time-out, and both outrank libcurl's code. Once a
    // status below 400 has arrived, failure stays 0 even if the body breaks off: a 200 that loses
    // its connection halfway shows only as an incomplete body.
    if (!responded)
        failure = cancelled_ ? BASS_ERROR_FILEOPEN : readTimedOut_ ? BASS_ERROR_TIMEOUT : failureOf(code);
    else if (status >= 400)
        failure = BASS_ERROR_FILEOPEN;
    const bool complete = !failure && !cancelled_ && !readTimedOut_ && !tooLarge_ && code == CURLE_OK;
    if (!complete && !cancelled_ && status < 400)
        logLine("the download from " + hostOf(request_.url).host + " ended early: " +
                (readTimedOut_ ? std::string("no data within the read time-out") : tooLarge_ ? std::string("the body is too large") : std::string(errorText_[0] ? errorText_ : curl_easy_strerror(code))));
    body_->finish(complete);
    if (request_.proc) {
        CallbackGate::Pass pass(*gate_);
        if (pass.passed()) request_.proc(nullptr, 0, request_.user);
    }
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        failure_ = failure;
        // Taken under the same lock that sets ended_, so onEnded() either registers in time to be
        // called here or returns false; a listener is neither lost nor run twice.
        listener = std::move(endListener_);
    }
    changed_.notify_all();
    // Called without the lock, so the listener may call back into this object.
    if (listener) listener();
}

// Returning less than was passed in makes libcurl abort the transfer. For a 404, header() has
// already delivered the block when 0 is returned.
size_t UrlDownload::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* d = static_cast<UrlDownload*>(self);
    d->header(data, size * count);
    std::lock_guard<std::mutex> lock(d->mutex_);
    // An error status ends the download once its header block is delivered.
    return d->responded_ && d->status_ >= 400 ? 0 : size * count;
}

// Gets one line per call. A status line begins a block and an empty line ends it; only then is the
// response judged.
void UrlDownload::header(const char* data, size_t size) {
    lastDataMs_ = nowMs();
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Replaces the lines of an earlier response, so after a 302 and then a 200 only those of the
    // 200 remain.
    if (startsWithNoCase(line, "HTTP/")) {
        lines_.assign(1, line);
        return;
    }
    if (!line.empty()) {
        lines_.push_back(line);
        return;
    }
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    // Interim responses such as 100 are followed by the real one.
    if (code >= 100 && code < 200) return;
    // A redirect status without a Location field is not followed, so it ends the chain: such a 302
    // is delivered and, being below 400, counts as success.
    bool hasLocation = false;
    for (const std::string& l : lines_) hasLocation = hasLocation || startsWithNoCase(l, "location:");
    // libcurl follows these; the block of the response that ends the chain is the one to deliver.
    if (hasLocation && (code == 301 || code == 302 || code == 303 || code == 307 || code == 308)) return;
    // The proc sees the headers before responded_ is set, thus before they can release
    // waitForResponse().
    deliverHeaders();
    if (code < 400) {
        // Stays -1 when the length is unknown, as with a chunked body.
        curl_off_t length = -1;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        body_->setExpected(length >= 0 ? length : -1);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Both change under one lock, so a waiter that sees responded_ also sees the status that
        // goes with it.
        status_ = code;
        responded_ = true;
    }
    changed_.notify_all();
}

void UrlDownload::deliverHeaders() {
    if (headersDelivered_) return;
    headersDelivered_ = true;
    if (!request_.proc || !request_.status) return;
    std::string block;
    // Each line ends in a zero byte and one more closes the block: "A: 1" and "B: 2" become "A:
    // 1\0B: 2\0\0".
    for (const std::string& l : lines_) block.append(l).push_back('\0');
    block.push_back('\0');
    CallbackGate::Pass pass(*gate_);
    // Length 0 with a non-null pointer tells the header block from body data, and from the end
    // call, whose pointer is null.
    if (pass.passed()) request_.proc(block.data(), 0, request_.user);
}

size_t UrlDownload::onBody(char* data, size_t size, size_t count, void* self) {
    return static_cast<UrlDownload*>(self)->bodyData(data, size * count);
}

size_t UrlDownload::bodyData(const char* data, size_t size) {
    lastDataMs_ = nowMs();
    // The buffer takes the bytes before the proc does. If it refuses them, the proc does not see
    // them and the 0 makes libcurl stop; tooLarge_ keeps the reason for finish().
    if (!body_->append(reinterpret_cast<const uint8_t*>(data), size)) {
        tooLarge_ = true;
        return 0;
    }
    if (request_.proc) {
        CallbackGate::Pass pass(*gate_);
        if (pass.passed()) request_.proc(data, static_cast<DWORD>(size), request_.user);
    }
    return size;
}

int UrlDownload::waitForResponse() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return responded_ || ended_ || cancelled_; });
    if (responded_ && status_ < 400) return BASS_OK;
    if (responded_) return BASS_ERROR_FILEOPEN;
    changed_.wait(lock, [this] { return ended_ || cancelled_; });
    // After a cancel this can run before finish() has stored a reason, so failure_ may still be 0;
    // the fallback keeps the answer an error.
    return failure_ ? failure_ : BASS_ERROR_FILEOPEN;
}

// On false the listener is dropped, and the caller has to do the end work itself.
bool UrlDownload::onEnded(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return false;
    endListener_ = std::move(listener);
    return true;
}

void UrlDownload::cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex although it is atomic: otherwise a waiter could test the flag, miss
        // the notification below and go to sleep.
        cancelled_ = true;
    }
    curl_multi_wakeup(multi_);
    body_->interrupt();
    changed_.notify_all();
}

void UrlDownload::join() {
    // After a join or a detach the thread is no longer joinable, so a later call and the
    // destructor do nothing more with it.
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

}  // namespace bass
