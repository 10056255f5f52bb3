#include "content/ImageCache.h"

#include <QUrl>
#include <QUrlQuery>

#include "app/FixedStatusResourceHandler.h"
#include "ipc/TextConversion.h"

namespace Vorlyn {
namespace Image {

Cache::Cache() = default;

bool Cache::handlesRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request) {
    if (!request)
        return false;
    const QUrl url(toQString(request->GetURL()));
    const QUrlQuery query(url);
    return query.hasQueryItem(QStringLiteral("vorlyn-cache-key")) ||
           (url.scheme().startsWith(QLatin1String("http")) && query.hasQueryItem(QStringLiteral("vorlyn-width")));
}

CefRefPtr<CefResourceHandler> Cache::getResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                        CefRefPtr<CefRequest>) {
    return new FixedStatusResourceHandler(404, "Not Found");
}

}  // namespace Image
}  // namespace Vorlyn
