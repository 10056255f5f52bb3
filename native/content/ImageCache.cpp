#include "content/ImageCache.h"

#include <QUrl>
#include <QUrlQuery>

#include "Util/src/LogStream.h"
#include "app/FixedStatusResourceHandler.h"
#include "ipc/TextConversion.h"
#include "platform/cef/cef_url.h"

namespace Vorlyn {
namespace Image {

namespace {

void logUrlFailure(const char* event, const std::wstring& url) {
    VORLYN_LOG(Logging::Error, "Image_Cache")
        .setEventName(QString::fromLatin1(event))
        .addMetadata(QStringLiteral("url"), QString::fromStdWString(url));
}

bool parseUrl(const std::wstring& url, CefURLParts& parts) {
    if (CefParseURL(CefString(url), parts))
        return true;
    logUrlFailure("unableToParseURL", url);
    return false;
}

// The URL built from `parts` alone (their full text is dropped); `url` unchanged when the engine
// cannot build one, so a caller never hands the page an empty address.
std::wstring rebuildUrl(CefURLParts& parts, const std::wstring& url) {
    parts.spec.clear();
    CefString rebuilt;
    if (CefCreateURL(parts, rebuilt))
        return rebuilt.ToWString();
    logUrlFailure("unableToBuildURL", url);
    return url;
}

}  // namespace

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

std::wstring Cache::addCacheKeyToUrl(const std::wstring& url, const std::wstring& key) {
    CefURLParts parts;
    if (!parseUrl(url, parts))
        return url;
    const std::wstring item = L"vorlyn-cache-key=" + key;
    const std::wstring query = parts.query.ToWString();
    parts.query = query.empty() ? item : item + L"&" + query;
    return rebuildUrl(parts, url);
}

std::wstring Cache::stripImageServiceTags(const std::wstring& url) {
    if (url.empty())
        return url;
    CefURLParts parts;
    if (!parseUrl(url, parts))
        return url;
    std::wstring path = parts.path.ToWString();
    const size_t tagEnd = path.rfind(L"_.");
    const size_t tagStart = path.rfind(L"._");
    // A last "_." before the last "._" closes no tag: such a path keeps its text.
    if (tagEnd != std::wstring::npos && tagStart != std::wstring::npos && tagEnd > tagStart) {
        path.erase(tagStart, tagEnd - tagStart + 1);
        parts.path = path;
    }
    return rebuildUrl(parts, url);
}

}  // namespace Image
}  // namespace Vorlyn
