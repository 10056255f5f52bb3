/*
 * Turns the page's save and clear calls into GET requests, where a save carries the credentials as
 * headers and a clear carries none. Each request is kept in the object's table under a fresh id,
 * and its client holds that id with a guarded pointer to the object. On completion the client
 * posts a task to the object's thread, which erases the entry and so drops the table's reference.
 * The endpoint filter calls only log that they are deprecated.
 */
#include "net/DeviceAuth.h"

#include <QPointer>

#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Api {

namespace {

// The handler looks at neither host nor path.
const char kCredentialsUrl[] = "credentials://device";

// Shared by all DeviceAuth objects and not locked: ids stay distinct only while requests are made
// on one thread.
uint32_t nextCredentialRequestId = 0;

// Posted by a completion: the request is released after its own callback has returned. The
// guarded pointer is checked on the thread the object lives on, so a late completion after the
// object is gone touches nothing.
class cleanUpDeviceCredRequestTask : public CefTask {
public:
    cleanUpDeviceCredRequestTask(uint32_t id, QPointer<DeviceAuth> deviceAuth) : m_id(id), m_deviceAuth(deviceAuth) {}

    void Execute() override {
        if (m_deviceAuth)
            m_deviceAuth->removeCredentialRequest(m_id);
    }

private:
    const uint32_t m_id;
    const QPointer<DeviceAuth> m_deviceAuth;

    IMPLEMENT_REFCOUNTING(cleanUpDeviceCredRequestTask);
};

class dummyClient : public CefURLRequestClient {
public:
    dummyClient(uint32_t id, DeviceAuth* deviceAuth, CefThreadId taskThread)
        : m_id(id), m_deviceAuth(deviceAuth), m_taskThread(taskThread) {}
    ~dummyClient() override { VORLYN_LOG(Logging::Info, "DeviceAuth"); }

    void OnRequestComplete(CefRefPtr<CefURLRequest>) override {
        CefPostTask(m_taskThread, new cleanUpDeviceCredRequestTask(m_id, m_deviceAuth));
    }
    void OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadData(CefRefPtr<CefURLRequest>, const void*, size_t) override {}
    bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                            CefRefPtr<CefAuthCallback>) override {
        // No user name or password is offered, so the engine has no later answer to wait for.
        return false;
    }

private:
    const uint32_t m_id;
    const QPointer<DeviceAuth> m_deviceAuth;
    const CefThreadId m_taskThread;

    IMPLEMENT_REFCOUNTING(dummyClient);
};

}  // namespace

DeviceAuth::DeviceAuth(QObject* parent, CefThreadId taskThread) : QObject(parent), m_taskThread(taskThread) {
    setObjectName(QStringLiteral("DeviceAuth"));
}

void DeviceAuth::setEndpointFilters(QStringList) {
    VORLYN_LOG(Logging::Warning, "DeviceAuth").setEventName(QStringLiteral("setEndpointFiltersDeprecated"));
}

QStringList DeviceAuth::getEndpointFilters() {
    VORLYN_LOG(Logging::Warning, "DeviceAuth").setEventName(QStringLiteral("getEndpointFiltersDeprecated"));
    return QStringList();
}

void DeviceAuth::saveDeviceCredentials(QString oxuToken, QString signingKey) {
    VORLYN_LOG(Logging::Info, "DeviceAuth");
    VORLYN_LOG(Logging::Info, "DeviceAuth") << "Input oxuToken length: " << oxuToken.size();
    VORLYN_LOG(Logging::Info, "DeviceAuth") << "Input signingKey length: " << signingKey.size();
    // Both headers are set even when a text is empty, which keeps a save distinct from the request
    // that clearDeviceCredentials sends.
    CefRequest::HeaderMap headers;
    headers.emplace("oxuToken", oxuToken.toStdString());
    headers.emplace("signingKey", signingKey.toStdString());
    sendCredentialRequest(headers);
}

void DeviceAuth::clearDeviceCredentials() {
    VORLYN_LOG(Logging::Info, "DeviceAuth");
    sendCredentialRequest(CefRequest::HeaderMap());
}

bool DeviceAuth::hasDeviceCredentials() { return false; }

void DeviceAuth::sendCredentialRequest(const CefRequest::HeaderMap& headers) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(kCredentialsUrl);
    request->SetMethod("GET");
    request->SetHeaderMap(headers);
    const uint32_t id = nextCredentialRequestId++;
    // The client needs its id before the request exists, so the id is drawn first; the process's
    // first request gets 0. The clean-up task must find the entry already stored, which holds when
    // it is posted to this same thread and has to wait for this call to return.
    m_credentialRequests[id] = CefURLRequest::Create(request, new dummyClient(id, this, m_taskThread));
}

void DeviceAuth::removeCredentialRequest(uint32_t id) { m_credentialRequests.erase(id); }

size_t DeviceAuth::pendingCredentialRequests() const { return m_credentialRequests.size(); }

}  // namespace Api
}  // namespace Vorlyn
