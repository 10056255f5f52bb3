#pragma once
// The filter of the page's "https" loads: only the service's own hosts are admitted (an allow list
// of four expressions over the whole URL: the store domain in its eight regions, the image hosts,
// the cloud storage domain and the purchase proxy's test host), and admitted loads of the
// service's protected endpoints (the signing patterns, wildcards over the whole URL) are signed
// with the device credentials before they leave. One INFO record per 32 signed requests tells how
// long signing took. Host values come from the service configuration (Globalization); every
// expression is compiled once and reused, and all matching ignores letter case.
// Thread: built and given its signing patterns on the UI thread before the main browser exists;
// afterwards only the engine's IO thread calls it, so its statistics take no lock.

#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "app/ResourceLoadFilter.h"

namespace Vorlyn {

class HTTPResourceFilter : public ResourceLoadFilter {
public:
    // The allow list and the quiet-host expression for the configured service hosts; no signing
    // patterns yet.
    HTTPResourceFilter();

    // The eighteen patterns of the service's signed endpoints, for the configured hosts.
    static QStringList serviceSigningPatterns();
    // Replaces the signing patterns: "*" any run of characters ("/" included), "?" one character,
    // "[...]" one of a set ("[!...]" none of it).
    void setSigningPatterns(const QStringList& patterns);

    QString scheme() override;
    // True when an allow-list expression matches the whole URL; otherwise the WARNING event
    // "disallowingResourceLoad".
    bool allowResourceRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request) override;
    // Signs the request in place when it needs signing; a request that does not is traced, unless
    // it goes to one of the quiet hosts.
    void modifyResourceRequest(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               CefRefPtr<CefRequest> request) override;
    // Whether a signing pattern matches the request's whole URL.
    bool needsSigning(CefRefPtr<CefRequest> request);

private:
    void countSigning(int64_t nanoseconds);

    std::vector<QRegularExpression> m_allowList;
    QRegularExpression m_quietHost;
    QStringList m_signingPatterns;
    // All signing patterns as one expression; none matches while there are no patterns.
    QRegularExpression m_signing;
    int64_t m_signingNanoseconds = 0;
    int32_t m_signingCount = 0;

    IMPLEMENT_REFCOUNTING(HTTPResourceFilter);
};

}  // namespace Vorlyn
