#pragma once
// "DeviceAuth" in "NetworkLib": the page hands the device token and signing key to the browser
// process (or withdraws them) through a request to "credentials://", whose handler keeps them
// where the renderer cannot reach. Outcomes are neither checked nor reported; values are never
// logged, only their lengths. A request lives in the table until its completion's clean-up task.
// Thread: the renderer thread (`taskThread` in tests), where requests are made and completed.

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>

#include "platform/cef/cef_task.h"
#include "platform/cef/cef_urlrequest.h"

namespace Vorlyn {
namespace Api {

class DeviceAuth : public QObject {
    Q_OBJECT
public:
    // `taskThread`: where completions clean up, the thread the requests are made on.
    explicit DeviceAuth(QObject* parent, CefThreadId taskThread = TID_RENDERER);

    Q_INVOKABLE void setEndpointFilters(QStringList val);
    Q_INVOKABLE QStringList getEndpointFilters();
    Q_INVOKABLE void saveDeviceCredentials(QString oxuToken, QString signingKey);
    Q_INVOKABLE void clearDeviceCredentials();
    Q_INVOKABLE bool hasDeviceCredentials();

    // Releases the request kept under `id`; an unknown id changes nothing.
    void removeCredentialRequest(uint32_t id);
    size_t pendingCredentialRequests() const;

private:
    void sendCredentialRequest(const CefRequest::HeaderMap& headers);

    const CefThreadId m_taskThread;
    std::map<uint32_t, CefRefPtr<CefURLRequest>> m_credentialRequests;
};

}  // namespace Api
}  // namespace Vorlyn
