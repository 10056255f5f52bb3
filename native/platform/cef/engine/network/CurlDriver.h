// The libcurl multi handle of the browser process, driven on TID_IO: it becomes the IO queue's
// waiter, so the IO thread sleeps in curl_multi_poll and a post wakes it. Finished transfers are
// handed back to their owner.
// Thread: TID_IO only.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <map>

namespace cef_engine {

class CurlDriver {
public:
    typedef std::function<void(CURLcode)> Done;

    CurlDriver(const CurlDriver&) = delete;
    CurlDriver& operator=(const CurlDriver&) = delete;

    // Made when the network starts; null before and after.
    static void startUp();
    static CurlDriver* instance();
    // Ends every transfer without a report and gives the IO queue its own wait back.
    static void shutdown();

    // Starts the transfer; `done` runs once when it finished (not after remove()).
    bool add(CURL* easy, Done done);
    void remove(CURL* easy);

private:
    CurlDriver();
    ~CurlDriver();
    void wait(int64_t maxMs);
    void perform();

    CURLM* multi_;
    std::map<CURL*, Done> transfers_;
};

}  // namespace cef_engine
