#pragma once
// The filter of the page's "https" loads: only the service's own URLs are admitted (ServiceUrls:
// the store domain in its eight regions, the image hosts, the cloud storage domain and the
// purchase proxy's test host), and admitted loads of the service's protected endpoints (the
// signing patterns) are signed with the device credentials before they leave; signing headers a
// load carries are always taken off first, so a redirect never carries a signature on. One INFO
// record per 32 signed requests tells how long signing took. Host values come from the service
// configuration (Globalization); every expression is compiled once and reused, and all matching
// ignores letter case.
// Thread: built and given its signing patterns on the UI thread before the main browser exists;
// afterwards only the engine's IO thread signs, so its statistics take no lock; the allow list, which
// never changes, is read on the UI thread too (navigations).

#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/ResourceLoadFilter.h"
#include "net/ServiceUrls.h"

namespace Vorlyn {

class HTTPResourceFilter : public ResourceLoadFilter {
public:
    // The allow list and the quiet-host expression for the configured service hosts; no signing
    // patterns yet.
    HTTPResourceFilter();

    // The eighteen patterns of the service's signed endpoints, for the configured hosts.
    static QStringList serviceSigningPatterns();
    // Replaces the signing patterns: "*" any run of characters ("/" included), "?" one character,
    // "[...]" one of a set ("[!...]" none of it). A pattern that holds a "/" names a path and is
    // matched against the URL's whole path (decoded); any other names a host and is matched against
    // the URL's host. Never the query or the fragment, which the page chooses at will.
    void setSigningPatterns(const QStringList& patterns);

    QString scheme() override;
    // True when an allow-list expression matches the whole URL; otherwise the WARNING event
    // "disallowingResourceLoad".
    bool allowResourceRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request) override;
    // Takes any signing headers off, then signs the request in place when it needs signing; a
    // request that does not is traced, unless it goes to one of the quiet hosts.
    void modifyResourceRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               CefRefPtr<CefRequest> request) override;
    // Whether a signing pattern matches the request's path or host.
    bool needsSigning(CefRefPtr<CefRequest> request);

private:
    void countSigning(int64_t nanoseconds);

    std::shared_ptr<const ServiceUrls> m_urls;
    // The path patterns and the host patterns, each as one expression; none while there are none.
    std::optional<QRegularExpression> m_pathSigning;
    std::optional<QRegularExpression> m_hostSigning;
    int64_t m_signingNanoseconds = 0;
    int32_t m_signingCount = 0;

    IMPLEMENT_REFCOUNTING(HTTPResourceFilter);
};

}  // namespace Vorlyn
