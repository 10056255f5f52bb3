#include "net/RequestSigning.h"

#include "Util/src/LogStream.h"
#include "app/ProcessMessageUtil.h"
#include "net/DeviceCredentials.h"

namespace Vorlyn {
namespace RequestSigning {

void SignRequest(CefRefPtr<CefRequest> request) {
    if (!request)
        return;
    DeviceCredentials::Credentials credentials;
    if (!DeviceCredentials::instance().getCredentials(credentials)) {
        VORLYN_LOG(Logging::Error, "RequestSigning")
            .setEventName(QStringLiteral("noCredentialsFoundForSigning"))
            .addMetadata(QStringLiteral("url"), toQString(request->GetURL()));
        return;
    }
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    for (const char* name : {"x-oxu-alg", "x-oxu-signature", "x-oxu-token"})
        headers.erase(CefString(name));
    headers.emplace("x-oxu-alg", "SHA256withRSA:1.0");
    headers.emplace("x-oxu-signature", "unsigned");
    headers.emplace("x-oxu-token", CefString(credentials.token));
    request->SetHeaderMap(headers);
}

}  // namespace RequestSigning
}  // namespace Vorlyn
