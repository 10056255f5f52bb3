#include "cef/engine/network/UrlUtil.h"

#include <QUrl>

#include <cctype>

#include "cef/cef_url.h"
#include "text/Ascii.h"

namespace cef_engine {

std::string schemeOf(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos) return std::string();
    std::string s = Text::asciiLower(url.substr(0, colon));
    for (char c : s)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return std::string();
    return s;
}

std::string hostOf(const std::string& url) {
    CefURLParts parts;
    if (CefParseURL(url, parts) && !parts.host.empty()) return parts.host.ToString();
    // A non-standard URL written as scheme://host/...: its host as written.
    size_t start = url.find("://");
    if (start == std::string::npos) return std::string();
    start += 3;
    size_t end = url.find_first_of("/?#:", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string originOf(const std::string& url) {
    CefURLParts parts;
    if (!CefParseURL(url, parts) || parts.host.empty()) return std::string();
    std::string o = parts.scheme.ToString() + "://" + parts.host.ToString();
    if (!parts.port.empty()) o += ":" + parts.port.ToString();
    return o;
}

std::string resolveUrl(const std::string& base, const std::string& reference) {
    const QUrl ref(QString::fromStdString(reference));
    // An empty reference is the base document itself.
    if (!ref.isValid() && !reference.empty()) return std::string();
    if (!ref.isRelative()) return reference;
    const QUrl from(QString::fromStdString(base));
    // A URL without an authority whose path is not absolute (data:, about:) is no base.
    if (!from.isValid() || from.isRelative() || (from.authority().isEmpty() && !from.path().startsWith('/')))
        return std::string();
    return from.resolved(ref).toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace cef_engine
