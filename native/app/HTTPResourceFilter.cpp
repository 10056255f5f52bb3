#include "app/HTTPResourceFilter.h"

#include <QUrl>

#include <chrono>
#include <optional>

#include "Util/src/Globalization.h"
#include "Util/src/LogStream.h"
#include "Util/src/WildcardPattern.h"
#include "ipc/TextConversion.h"
#include "net/RequestSigning.h"

namespace Vorlyn {

namespace {

const int kSigningWindow = 32;

// "vyst.tarsek.com:8443" -> "vyst.tarsek": the host without its port and top-level domain, so one
// pattern covers every region the service's host names share.
QString withoutTopLevelDomain(const std::wstring& host) {
    QString name = QString::fromStdWString(host).section(QLatin1Char(':'), 0, 0);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// One expression of all `patterns`, matching a whole text; none while there are no patterns.
std::optional<QRegularExpression> anyOf(const QStringList& patterns) {
    if (patterns.isEmpty())
        return std::nullopt;
    QStringList alternatives;
    for (const QString& pattern : patterns)
        alternatives << QStringLiteral("(?:") + wildcardExpression(pattern) + QLatin1Char(')');
    QRegularExpression expression(QRegularExpression::anchoredPattern(alternatives.join(QLatin1Char('|'))),
                                  QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::DotMatchesEverythingOption);
    expression.optimize();
    return expression;
}

bool matches(const std::optional<QRegularExpression>& expression, const QString& text) {
    return expression && expression->match(text).hasMatch();
}

}  // namespace

HTTPResourceFilter::HTTPResourceFilter() : m_urls(ServiceUrls::current()) {}

QStringList HTTPResourceFilter::serviceSigningPatterns() {
    const Globalization::ServiceHosts hosts = Globalization::GetServiceHosts();
    const QString apiHosts = QStringLiteral("api.") + QString::fromStdWString(Globalization::kStoreDomainName) +
                             QLatin1Char('.');
    return {
        QStringLiteral("*/wendax/*"),
        QStringLiteral("*/wendax/2011-06-01/*"),
        QStringLiteral("*/wendaxGamma/*"),
        QStringLiteral("*/wendaxGamma/2011-06-01/*"),
        QLatin1Char('*') + withoutTopLevelDomain(hosts.vyst[0]) + QLatin1Char('*'),
        QLatin1Char('*') + withoutTopLevelDomain(hosts.lyricsTestHost) + QLatin1Char('*'),
        QLatin1Char('*') + apiHosts + QLatin1Char('*'),
        QStringLiteral("*/harbordeck/accounts/*"),
        QStringLiteral("*/harbordeck/accountsGamma/*"),
        QStringLiteral("*/harbordeck/playlists/*"),
        QStringLiteral("*/fenx/*"),
        QStringLiteral("*/pluvo/*"),
        QStringLiteral("*/payments-portal/*"),
        QStringLiteral("*/tr/compartments/*"),
        QStringLiteral("*/tamrel/compartments/*"),
        QStringLiteral("*/auth/token"),
        QStringLiteral("*/pellorratings/*"),
        QLatin1Char('*') + withoutTopLevelDomain(hosts.ratingsTestHost) + QLatin1Char('*'),
    };
}

void HTTPResourceFilter::setSigningPatterns(const QStringList& patterns) {
    QStringList pathPatterns;
    QStringList hostPatterns;
    for (const QString& pattern : patterns)
        (pattern.contains(QLatin1Char('/')) ? pathPatterns : hostPatterns) << pattern;
    m_pathSigning = anyOf(pathPatterns);
    m_hostSigning = anyOf(hostPatterns);
}

QString HTTPResourceFilter::scheme() {
    return QStringLiteral("https");
}

bool HTTPResourceFilter::allowResourceRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                              CefRefPtr<CefRequest> request) {
    const QString url = toQString(request->GetURL());
    if (m_urls->admits(url))
        return true;
    VORLYN_LOG(Logging::Warning, "HTTPResourceFilter")
        .setEventName(QStringLiteral("disallowingResourceLoad"))
        .addMetadata(QStringLiteral("url"), url);
    return false;
}

void HTTPResourceFilter::modifyResourceRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                               CefRefPtr<CefRequest> request) {
    // Signing headers are this filter's alone: whatever the request carries (the page's own, or a
    // signature made for the URL a redirect left) goes, and only a signature for this URL comes.
    RequestSigning::RemoveSigningHeaders(request);
    if (needsSigning(request)) {
        const auto started = std::chrono::steady_clock::now();
        RequestSigning::SignRequest(request);
        countSigning(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                         .count());
        return;
    }
    if (!Logging::instance().admits(Logging::Trace))
        return;
    const QString url = toQString(request->GetURL());
    if (!m_urls->isQuiet(url))
        VORLYN_LOG(Logging::Trace, "HTTPResourceFilter") << "noSigningNeededForRequest: " << url;
}

bool HTTPResourceFilter::needsSigning(CefRefPtr<CefRequest> request) {
    // Never the query or the fragment: "/x?next=/wendax/y" names no signed endpoint.
    const QUrl url(toQString(request->GetURL()), QUrl::TolerantMode);
    return matches(m_pathSigning, url.path(QUrl::FullyDecoded)) || matches(m_hostSigning, url.host());
}

void HTTPResourceFilter::countSigning(int64_t nanoseconds) {
    m_signingNanoseconds += nanoseconds;
    if (++m_signingCount % kSigningWindow != 0)
        return;
    VORLYN_LOG(Logging::Info, "HTTPResourceFilter")
        .setEventName(QStringLiteral("requestSignPerf"))
        .addMetadata(QStringLiteral("count"), m_signingCount)
        .addMetadata(QStringLiteral("total"), qlonglong(m_signingNanoseconds))
        .addMetadata(QStringLiteral("avg"), qlonglong(m_signingNanoseconds >> 5));
    m_signingNanoseconds = 0;
    m_signingCount = 0;
}

}  // namespace Vorlyn
