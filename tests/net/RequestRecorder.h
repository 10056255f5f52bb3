#pragma once
// What the request layer's service tests watch a request with: a client that records its one
// report (with the response's headers), the layer's log events of a request, and a start on an
// engine thread.
// Thread: the recorders take reports and events from any thread; the test reads them.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ServiceFixture.h"
#include "app/ProgramFixture.h"
#include "Util/src/Logging.h"
#include "Util/src/OpEvent.h"
#include "net/URLRequest.h"
#include "platform/cef/cef_task.h"

namespace NetTest {

using namespace Vorlyn;

class Recorder : public URLRequestClient {
public:
    struct Report {
        bool complete = false;
        int error = 0;
        HTTPStatus::Code status = HTTPStatus::NONE;
        std::string body;
        bool onIo = false;
        CefResponse::HeaderMap headers;
        std::string mimeType;
    };

    void OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& data) override {
        CefRefPtr<CefResponse> response = request->getResponse();
        add({true, 0, response ? HTTPStatus::fromInt(response->GetStatus()) : HTTPStatus::NONE,
             std::string(data.begin(), data.end()), CefCurrentlyOn(TID_IO), headersOf(response), mimeTypeOf(response)});
    }
    void OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t error, HTTPStatus::Code status,
                        const std::vector<char>& data) override {
        add({false, error, status, std::string(data.begin(), data.end()), CefCurrentlyOn(TID_IO),
             headersOf(request->getResponse()), mimeTypeOf(request->getResponse())});
    }
    bool waitForReport() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(Fixture::kWaitMs), [this] { return !m_reports.empty(); });
    }
    std::vector<Report> reports() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

private:
    static CefResponse::HeaderMap headersOf(CefRefPtr<CefResponse> response) {
        CefResponse::HeaderMap headers;
        if (response)
            response->GetHeaderMap(headers);
        return headers;
    }
    static std::string mimeTypeOf(CefRefPtr<CefResponse> response) {
        return response ? response->GetMimeType().ToString() : std::string();
    }
    void add(const Report& report) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(report);
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
    IMPLEMENT_REFCOUNTING(Recorder);
};

// The log events of one component (by default the request layer's), by name, with their fields.
class RequestEvents {
public:
    explicit RequestEvents(const QString& component = QStringLiteral("URLRequestClient")) {
        m_connection = QObject::connect(&Logging::instance(), &Logging::eventLogged, [this, component](const Logging::OpEvent& e) {
            if (e.component() != component || e.eventName().isEmpty())
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(e);
            m_changed.notify_all();
        });
    }
    ~RequestEvents() { QObject::disconnect(m_connection); }

    std::vector<Logging::OpEvent> of(const std::wstring& id, const QString& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Logging::OpEvent> found;
        for (const Logging::OpEvent& e : m_events)
            if (e.eventName() == name && e.metadata().value("id").toString() == QString::fromStdWString(id))
                found.push_back(e);
        return found;
    }
    // Every event of that name.
    std::vector<Logging::OpEvent> named(const QString& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Logging::OpEvent> found;
        for (const Logging::OpEvent& e : m_events)
            if (e.eventName() == name)
                found.push_back(e);
        return found;
    }
    // Waits for the request's `count`-th event of that name.
    bool waitFor(const std::wstring& id, const QString& name, size_t count = 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(Fixture::kWaitMs), [&] {
            size_t seen = 0;
            for (const Logging::OpEvent& e : m_events)
                seen += e.eventName() == name && e.metadata().value("id").toString() == QString::fromStdWString(id);
            return seen >= count;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Logging::OpEvent> m_events;
    QMetaObject::Connection m_connection;
};

inline double noWait() { return 0.0; }

// Starts a request on TID_FILE, as a service client on an engine thread would.
inline CefRefPtr<URLRequest> start(CefRefPtr<CefRequest> request, CefRefPtr<URLRequestClient> client, RetryPolicy* policy) {
    CefRefPtr<URLRequest> started;
    EXPECT_TRUE(NetTest::runOn(TID_FILE, [&] { started = createURLRequest(request, client, policy); }));
    return started;
}

}  // namespace NetTest
