#include "cef/engine/network/CurlDriver.h"

#include <climits>
#include <vector>

#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/ThreadRegistry.h"

namespace cef_engine {
namespace {

CurlDriver* g_driver = nullptr;

}  // namespace

void CurlDriver::startUp() {
    if (!g_driver) g_driver = new CurlDriver;
}

CurlDriver* CurlDriver::instance() { return g_driver; }

void CurlDriver::shutdown() {
    delete g_driver;
    g_driver = nullptr;
}

CurlDriver::CurlDriver() : multi_(curl_multi_init()) {
    // Connections stay open for reuse; a handful per host is plenty for one client.
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    std::shared_ptr<TaskQueue> io = findQueue(TID_IO);
    CURLM* multi = multi_;
    if (io) io->setWaiter([this](int64_t ms) { wait(ms); }, [multi] { curl_multi_wakeup(multi); });
}

CurlDriver::~CurlDriver() {
    std::shared_ptr<TaskQueue> io = findQueue(TID_IO);
    if (io) io->setWaiter(nullptr, nullptr);
    for (auto& t : transfers_) curl_multi_remove_handle(multi_, t.first);
    transfers_.clear();
    curl_multi_cleanup(multi_);
}

bool CurlDriver::add(CURL* easy, Done done) {
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
    transfers_[easy] = std::move(done);
    // Not started here: the transfer begins at the IO loop's next wait, never inside the caller.
    curl_multi_wakeup(multi_);
    return true;
}

void CurlDriver::remove(CURL* easy) {
    if (transfers_.erase(easy)) curl_multi_remove_handle(multi_, easy);
}

void CurlDriver::wait(int64_t maxMs) {
    // Sleeps until the next due task, however far: a post or a moving clock interrupts the poll
    // through curl_multi_wakeup and libcurl shortens it to its transfers' own time-outs, so an idle
    // client's IO thread does not wake at all.
    int ms = maxMs < 0 || maxMs > INT_MAX ? INT_MAX : static_cast<int>(maxMs);
    if (ms > 0) curl_multi_poll(multi_, nullptr, 0, ms, nullptr);
    perform();
}

void CurlDriver::perform() {
    int runningHandles = 0;
    curl_multi_perform(multi_, &runningHandles);
    int queued = 0;
    std::vector<std::pair<CURL*, CURLcode>> finished;
    while (CURLMsg* m = curl_multi_info_read(multi_, &queued))
        if (m->msg == CURLMSG_DONE) finished.emplace_back(m->easy_handle, m->data.result);
    for (auto& f : finished) {
        // A transfer removed by an earlier report of this round is gone from the map.
        auto it = transfers_.find(f.first);
        if (it == transfers_.end()) continue;
        Done done = std::move(it->second);
        transfers_.erase(it);
        curl_multi_remove_handle(multi_, f.first);
        guardedCall("transfer end", [&] { done(f.second); });
    }
}

}  // namespace cef_engine
