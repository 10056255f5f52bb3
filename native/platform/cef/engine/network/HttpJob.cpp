/*
 * Runs one HTTP request through a libcurl easy handle and reports its outcome to the owning load.
 * start() has prepare() set up the handle, then gives it to CurlDriver; libcurl calls back through
 * onRead for the body, onHeader and onWrite for the answer, and finished() translates the final
 * code. A normal answer is reported when its header block ends, a redirect only when the transfer
 * is over. ended_ stops further reports once the outcome is settled, and ownError_ carries a cause
 * found here past libcurl's less exact code. A repeating idle check measures the time since the
 * last touch().
 */
#include "cef/engine/network/HttpJob.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "cef/cef_errorcode_list.h"
#include "cef/cef_url.h"
#include "cef/engine/network/CookieStore.h"
#include "cef/engine/network/CurlDriver.h"
#include "cef/engine/network/NetConfig.h"
#include "cef/engine/network/NetErrors.h"
#include "cef/engine/network/UrlUtil.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/runtime/ThreadRegistry.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// Bigger reads than libcurl's 16 KiB default: fewer blocks for the same bytes.
constexpr long kReceiveBuffer = 256 * 1024;
// Below libcurl's own limit, so an oversized header block is recognised as such.
constexpr size_t kMaxHeaderBytes = 96 * 1024;

bool hasHeader(const CefRequest::HeaderMap& headers, const char* name) {
    for (const auto& h : headers)
        if (Text::equalsIgnoringAsciiCase(h.first.ToString(), name)) return true;
    return false;
}

// The extra authority's certificates, read once per file.
struct ExtraCa {
    ExtraCa() = default;
    ExtraCa(const ExtraCa&) = delete;
    ExtraCa& operator=(const ExtraCa&) = delete;

    std::mutex mutex;
    std::string file;
    // Owned here and freed when another file is loaded. X509_STORE_add_cert takes its own
    // reference, so contexts already set up keep theirs.
    std::vector<X509*> certs;
};

ExtraCa& extraCa() {
    static ExtraCa* ca = new ExtraCa;
    return *ca;
}

void loadExtraCa(const std::string& file) {
    ExtraCa& ca = extraCa();
    std::lock_guard<std::mutex> lock(ca.mutex);
    if (ca.file == file) return;
    for (X509* c : ca.certs) X509_free(c);
    ca.certs.clear();
    // The name is stored before the file is opened, so a file that cannot be read is not tried
    // again until the name changes.
    ca.file = file;
    if (file.empty()) return;
    FILE* f = fopen(file.c_str(), "r");
    if (!f) {
        log(LOGSEVERITY_ERROR, "extra certificate authority file " + file + " cannot be read");
        return;
    }
    while (X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr)) ca.certs.push_back(c);
    // Reading past the last certificate leaves an error in OpenSSL's per-thread queue, where later
    // TLS calls on this thread could mistake it for their own.
    ERR_clear_error();
    fclose(f);
    if (ca.certs.empty()) log(LOGSEVERITY_ERROR, "extra certificate authority file " + file + " holds no certificate");
}

CURLcode addExtraCa(CURL*, void* sslContext, void*) {
    ExtraCa& ca = extraCa();
    std::lock_guard<std::mutex> lock(ca.mutex);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    for (X509* c : ca.certs) X509_STORE_add_cert(store, c);
    ERR_clear_error();
    return CURLE_OK;
}

}  // namespace

HttpJob::HttpJob(Load* owner, CefRefPtr<CefRequest> request)
    : owner_(owner), request_(request), url_(request->GetURL().ToString()) {}

// The handle leaves the driver before it is cleaned up, and the lists are freed only after it,
// since libcurl keeps pointers to them rather than copies.
HttpJob::~HttpJob() {
    withdrawIdleCheck();
    if (running_ && CurlDriver::instance()) CurlDriver::instance()->remove(easy_);
    if (easy_) curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
    curl_slist_free_all(connectTo_);
    if (file_) fclose(file_);
}

void HttpJob::start() {
    int error = prepare();
    CurlDriver* driver = CurlDriver::instance();
    if (!error && !driver) error = ERR_ABORTED;
    if (!error) {
        std::weak_ptr<HttpJob> weak = shared_from_this();
        running_ = driver->add(easy_, [weak](CURLcode code) {
            if (auto self = weak.lock()) {
                // Cleared before finished(), so later clean-up does not try to take the handle off
                // the driver again.
                self->running_ = false;
                self->finished(code);
            }
        });
        if (!running_) error = ERR_FAILED;
    }
    if (error) {
        end(error);
        return;
    }
    touch();
    scheduleIdleCheck();
}

void HttpJob::cancel() {
    ended_ = true;
    withdrawIdleCheck();
    if (running_ && CurlDriver::instance()) CurlDriver::instance()->remove(easy_);
    running_ = false;
}

// Gives 0 when the handle is ready. An early error return may leave the handle and lists half
// built; they are members, so the destructor frees them.
int HttpJob::prepare() {
    const NetConfig& config = netConfig();
    CefURLParts parts;
    if (!CefParseURL(url_, parts) || parts.host.empty()) return ERR_INVALID_URL;
    std::string scheme = parts.scheme.ToString();
    std::string host = parts.host.ToString();
    int port = parts.port.empty() ? (scheme == "https" ? 443 : 80) : std::stoi(parts.port.ToString());

    easy_ = curl_easy_init();
    if (!easy_) return ERR_FAILED;
    CURL* e = easy_;
    curl_easy_setopt(e, CURLOPT_URL, parts.spec.ToString().c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connectTimeoutMs));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Debian's libcurl names the system's certificate folder beside its bundle, and with a folder
    // it keeps no parsed bundle between connections: each new connection read and parsed all the
    // system's authorities again. The bundle holds the same authorities.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!config.extraCaFile.empty()) {
        loadExtraCa(config.extraCaFile);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, addExtraCa);
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpJob::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpJob::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);

    // Where to connect: the rules keep the URL's name for Host, SNI and the certificate.
    bool loopback = HostRules::isLoopback(host);
    if (const ResolverRule* rule = matchResolverRule(config.rules, host)) {
        if (rule->type == ResolverRule::NotFound) return ERR_NAME_NOT_RESOLVED;
        connectTo_ = curl_slist_append(nullptr, HostRules::connectToEntry(*rule, host, port).c_str());
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo_);
        // A public name mapped to a loopback address counts as loopback too, so the request does
        // not go to a proxy, for which that address would mean its own machine.
        loopback = loopback || HostRules::isLoopback(rule->address);
    }
    if (loopback) curl_easy_setopt(e, CURLOPT_NOPROXY, "*");

    // The method and the body.
    std::string method = request_->GetMethod().ToString();
    int bodyError = 0;
    // This must run before the method is chosen: it sets hasBody_ and bodySize_, which the
    // branches below use.
    if (!prepareBody(&bodyError)) return bodyError;
    if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (hasBody_ || method == "POST") {
        // A body goes out through libcurl's POST machinery with onRead as its source, whatever the
        // method; a PUT then only has its name replaced. A POST without post data comes here too
        // and announces a length of 0.
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &HttpJob::onRead);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &HttpJob::onSeek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize_));
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (request_->GetFlags() & UR_FLAG_REPORT_UPLOAD_PROGRESS) {
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpJob::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    }

    // The headers, verbatim and in map order; what the engine adds comes after.
    CefRequest::HeaderMap map;
    request_->GetHeaderMap(map);
    for (const auto& h : map) {
        std::string name = h.first.ToString(), value = h.second.ToString();
        // A line break in a name or value would end the header early and start another, so such a
        // request is refused as a whole.
        if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            log(LOGSEVERITY_ERROR, "request to " + url_ + " refused: header \"" + name + "\" is malformed");
            return ERR_INVALID_ARGUMENT;
        }
        // libcurl reads "Name:" as "remove the header" and "Name;" as an empty one.
        headers_ = curl_slist_append(headers_, (value.empty() ? name + ";" : name + ": " + value).c_str());
    }
    const LoadParams& params = owner_->params();
    if (!hasHeader(map, "user-agent") && !config.userAgent.empty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, config.userAgent.c_str());
    if (params.cookies && !hasHeader(map, "cookie")) {
        std::string cookie = CookieStore::instance().cookieHeader(url_, true);
        if (!cookie.empty()) headers_ = curl_slist_append(headers_, ("Cookie: " + cookie).c_str());
    }
    if (params.page && !params.documentUrl.empty()) {
        if (!hasHeader(map, "referer")) headers_ = curl_slist_append(headers_, ("Referer: " + params.documentUrl).c_str());
        // A page's POST carries Origin even to its own origin, an XHR only when the target's
        // origin differs. An empty result from originOf sends none, and a header set by the caller
        // is kept.
        std::string origin = originOf(params.documentUrl);
        if (!origin.empty() && !hasHeader(map, "origin") &&
            (method == "POST" || (request_->GetResourceType() == RT_XHR && origin != originOf(url_))))
            headers_ = curl_slist_append(headers_, ("Origin: " + origin).c_str());
    }
    // No "Expect: 100-continue", and no form content type the caller did not ask for.
    headers_ = curl_slist_append(headers_, "Expect:");
    if (!hasHeader(map, "content-type")) headers_ = curl_slist_append(headers_, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
    return 0;
}

// Turns the post data into parts and adds up their size, which is announced before sending. Bytes
// are copied now, while a file is only measured here and opened by onRead when its turn comes.
// Elements of other types are skipped. Null post data means no body; an empty list of elements
// still counts as one, of size 0.
bool HttpJob::prepareBody(int* error) {
    CefRefPtr<CefPostData> post = request_->GetPostData();
    if (!post) return true;
    hasBody_ = true;
    CefPostData::ElementVector elements;
    post->GetElements(elements);
    for (auto& el : elements) {
        BodyPart part;
        if (el->GetType() == PDE_TYPE_BYTES) {
            part.bytes.resize(el->GetBytesCount());
            if (!part.bytes.empty()) el->GetBytes(part.bytes.size(), &part.bytes[0]);
            part.size = static_cast<int64>(part.bytes.size());
        } else if (el->GetType() == PDE_TYPE_FILE) {
            part.file = el->GetFile().ToString();
            struct stat st;
            if (stat(part.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                log(LOGSEVERITY_ERROR, "request to " + url_ + ": body file " + part.file + " cannot be read");
                *error = errno == EACCES ? ERR_ACCESS_DENIED : ERR_FILE_NOT_FOUND;
                return false;
            }
            part.size = st.st_size;
        } else {
            continue;
        }
        bodySize_ += part.size;
        body_.push_back(std::move(part));
    }
    return true;
}

size_t HttpJob::onRead(char* data, size_t size, size_t count, void* p) {
    HttpJob* self = static_cast<HttpJob*>(p);
    self->touch();
    size_t room = size * count;
    while (self->part_ < self->body_.size()) {
        BodyPart& part = self->body_[self->part_];
        // Also steps over parts of size 0, which must not reach the return below: a 0 there would
        // tell libcurl that the body is over.
        if (self->partOffset_ >= part.size) {
            if (self->file_) fclose(self->file_);
            self->file_ = nullptr;
            ++self->part_;
            self->partOffset_ = 0;
            continue;
        }
        // With 100 bytes in the part, 90 of them sent and room for 65536, n is 10. A file that
        // grew since it was measured is cut at its measured size, so the body matches the
        // announced length.
        size_t n = static_cast<size_t>(std::min<int64>(static_cast<int64>(room), part.size - self->partOffset_));
        if (part.file.empty()) {
            std::memcpy(data, part.bytes.data() + self->partOffset_, n);
        } else {
            // A file is opened on its first read. After onSeek landed inside it, partOffset_ is
            // already above 0 and reading starts there.
            if (!self->file_) {
                self->file_ = fopen(part.file.c_str(), "rb");
                if (self->file_ && self->partOffset_) fseeko(self->file_, self->partOffset_, SEEK_SET);
            }
            size_t got = self->file_ ? fread(data, 1, n, self->file_) : 0;
            if (got == 0) {
                // The file vanished or shrank since the size was taken.
                self->ownError_ = !self->file_ && errno == EACCES ? ERR_ACCESS_DENIED : ERR_FILE_NOT_FOUND;
                return CURL_READFUNC_ABORT;
            }
            n = got;
        }
        self->partOffset_ += static_cast<int64>(n);
        return n;
    }
    return 0;
}

// libcurl asks for this when it must send the body again, for example after a reused connection
// turned out to be closed. With parts of 10 and 20 bytes, offset 15 passes the first part and
// leaves part_ at 1 and partOffset_ at 5. Closing the file makes onRead open the right one.
int HttpJob::onSeek(void* p, curl_off_t offset, int origin) {
    HttpJob* self = static_cast<HttpJob*>(p);
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    if (self->file_) fclose(self->file_);
    self->file_ = nullptr;
    self->part_ = 0;
    self->partOffset_ = offset;
    while (self->part_ < self->body_.size() && self->partOffset_ >= self->body_[self->part_].size) {
        self->partOffset_ -= self->body_[self->part_].size;
        ++self->part_;
    }
    return CURL_SEEKFUNC_OK;
}

int HttpJob::onProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulNow) {
    HttpJob* self = static_cast<HttpJob*>(p);
    // libcurl calls this far more often than the count changes, so a repeated count is dropped.
    // lastUpload_ starts at -1, so a first count of 0 is reported.
    if (self->ended_ || !self->hasBody_ || ulNow == self->lastUpload_) return 0;
    self->lastUpload_ = ulNow;
    self->owner_->jobUploadProgress(ulNow, self->bodySize_);
    return 0;
}

// Gets one header line per call; returning anything but n makes libcurl fail the transfer. The
// byte count runs over all blocks of the hop, interim ones included.
size_t HttpJob::onHeader(char* data, size_t size, size_t count, void* p) {
    HttpJob* self = static_cast<HttpJob*>(p);
    size_t n = size * count;
    self->touch();
    if (self->ended_) return 0;
    self->headerBytes_ += n;
    if (self->headerBytes_ > kMaxHeaderBytes) {
        self->ownError_ = ERR_RESPONSE_HEADERS_TOO_BIG;
        return 0;
    }
    if (self->head_.addLine(std::string_view(data, n))) self->headerBlockEnded();
    return n;
}

void HttpJob::headerBlockEnded() {
    if (head_.isInterim()) return;
    // Cookies are taken before the redirect test, so those set by a redirect answer are handed to
    // the store before the load hears of the redirect.
    if (owner_->params().cookies) {
        for (const auto& h : head_.response().headers)
            if (Text::equalsIgnoringAsciiCase(h.first, "set-cookie")) CookieStore::instance().storeFromHeader(url_, h.second);
    }
    if (head_.isRedirect()) return;
    // Stays -1 when the length is unknown. For HEAD 0 is reported instead, because a length
    // announced there is of a body that never comes.
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    responseReported_ = true;
    owner_->jobResponse(head_.response(), request_->GetMethod().ToString() == "HEAD" ? 0 : static_cast<int64>(length));
}

size_t HttpJob::onWrite(char* data, size_t size, size_t count, void* p) {
    HttpJob* self = static_cast<HttpJob*>(p);
    size_t n = size * count;
    self->touch();
    if (self->ended_) return 0;
    // The body of a redirect answer is read and dropped, so its connection can be reused.
    if (self->responseReported_ && n) self->owner_->jobData(data, n);
    return n;
}

void HttpJob::finished(CURLcode code) {
    if (ended_) return;
    // A Location alone does not make a redirect: a 201 that has one was already reported by
    // headerBlockEnded(), so responseReported_ is true and it completes normally below.
    if (code == CURLE_OK && !responseReported_ && !head_.location().empty()) {
        ended_ = true;
        owner_->jobRedirect(head_.response().status, head_.location(), true);
        return;
    }
    int error = ownError_;
    if (!error) {
        CurlOutcome o;
        o.code = code;
        long osErrno = 0, verify = 0;
        curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
        curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verify);
        o.osErrno = static_cast<int>(osErrno);
        o.verifyResult = verify;
        o.redirected = owner_->redirects() > 0;
        o.message = errorText_;
        error = engineErrorFor(o);
        if (error) {
            log(LOGSEVERITY_WARNING, "request to " + url_ + " failed: " + cef_errorcode_name(error) + " (" +
                                         curl_easy_strerror(code) + ": " + errorText_ + ")");
        }
    }
    end(error);
}

void HttpJob::end(int error) {
    if (ended_) return;
    ended_ = true;
    withdrawIdleCheck();
    owner_->jobComplete(error);
}

// Posts one check for the moment the idle time would run out, instead of moving a timer at each
// touch(). With 60000 ms allowed and the last activity 20000 ms ago, the delay is 40000. If bytes
// arrive meanwhile, the check finds the time not yet up and posts itself again.
void HttpJob::scheduleIdleCheck() {
    int64 idle = netConfig().idleTimeoutMs;
    auto due = lastActivity_ + std::chrono::milliseconds(idle);
    int64 delay = std::chrono::duration_cast<std::chrono::milliseconds>(due - clock_->now()).count();
    std::weak_ptr<HttpJob> weak = shared_from_this();
    std::shared_ptr<TaskQueue> io = findQueue(TID_IO);
    CefRefPtr<CefTask> check = functionTask([weak, idle] {
        std::shared_ptr<HttpJob> self = weak.lock();
        if (!self) return;
        // This task has left the queue, so its key must no longer be used for a withdrawal.
        self->idleCheckQueued_ = false;
        if (self->ended_ || !self->running_) return;
        // Until the connection (and its TLS handshake) is up, the connect time-out applies.
        curl_off_t connected = 0;
        curl_easy_getinfo(self->easy_, self->url_.rfind("https:", 0) == 0 ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T,
                          &connected);
        if (connected == 0) self->touch();
        if (self->clock_->now() - self->lastActivity_ >= std::chrono::milliseconds(idle)) {
            log(LOGSEVERITY_WARNING, "request to " + self->url_ + " failed: nothing received for " +
                                         std::to_string(idle) + " ms");
            // cancel() takes the transfer off the driver but sets ended_, with which end() would
            // return at once; clearing it lets the time-out be reported.
            self->cancel();
            self->ended_ = false;
            self->end(ERR_TIMED_OUT);
            return;
        }
        self->scheduleIdleCheck();
    });
    idleCheckQueued_ = io && io->post(check, delay > 0 ? delay : 0, &idleCheck_);
}

void HttpJob::withdrawIdleCheck() {
    if (!idleCheckQueued_) return;
    idleCheckQueued_ = false;
    if (std::shared_ptr<TaskQueue> io = findQueue(TID_IO)) io->withdraw(idleCheck_);
}

}  // namespace cef_engine
