/*
 * Decides which https loads go out and signs those that match a signing pattern. The constructor
 * compiles the allow list and the quiet-host expression from the configured hosts;
 * setSigningPatterns() compiles the signing patterns into one expression and has to run before any
 * request can be signed. For a request, allowResourceRequest() gives the verdict, and
 * modifyResourceRequest() either signs and times it or, at trace level, notes that no signing was
 * needed. The timing totals are plain members, so signing must stay on one thread.
 */
#include "app/HTTPResourceFilter.h"

#include <chrono>

#include "Util/src/Globalization.h"
#include "Util/src/LogStream.h"
#include "Util/src/WildcardPattern.h"
#include "ipc/TextConversion.h"
#include "net/RequestSigning.h"

namespace Vorlyn {

namespace {

// A sub-domain label needs two characters at least: a one-letter label before the store domain is
// not one of the service's hosts.
const QString kSubDomains = QStringLiteral("([a-z][-a-z0-9]+[.])*");
const QString kStoreRegions = QStringLiteral("[.](com|co[.]uk|de|eu|fr|it|es|co[.]jp)");
// The store's regions without "eu", so an image host ending in ".eu" is refused.
const QString kImageRegions = QStringLiteral("[.](com|co[.]uk|de|fr|it|es|co[.]jp)");
// Tied to the shift by 5 in countSigning(), since 2 to the power 5 is 32: change both together.
const int kSigningWindow = 32;

// A configured value as literal text inside an expression.
QString escaped(const std::wstring& value) {
    return QRegularExpression::escape(QString::fromStdWString(value));
}

// "vyst.tarsek.com:8443" -> "vyst.tarsek": the host without its port and top-level domain, so one
// pattern covers every region the service's host names share.
QString withoutTopLevelDomain(const std::wstring& host) {
    QString name = QString::fromStdWString(host).section(QLatin1Char(':'), 0, 0);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last label goes: "a.b.co.uk" gives "a.b.co", and a name without a dot stays whole.
    return dot < 0 ? name : name.left(dot);
}

QRegularExpression compiled(const QString& pattern, QRegularExpression::PatternOptions options) {
    QRegularExpression expression(pattern, options | QRegularExpression::CaseInsensitiveOption);
    // Does the costly preparation now rather than during the first requests.
    expression.optimize();
    return expression;
}

}  // namespace

HTTPResourceFilter::HTTPResourceFilter() {
    const Globalization::ServiceHosts hosts = Globalization::GetServiceHosts();
    const QString store = escaped(Globalization::kStoreDomainName);
    // Only the store expression has an optional port part. In each entry the "/" must follow the
    // host (or that port) directly, so the listed domain has to be the end of the host name.
    const QStringList allowList = {
        QStringLiteral("^https://") + kSubDomains + store + kStoreRegions + QStringLiteral("(:[0-9]+){0,1}/.*$"),
        QStringLiteral("^https://") + kSubDomains + escaped(hosts.imageDomain) + kImageRegions + QStringLiteral("/.*$"),
        // Only that domain and hosts under it: the domain's name elsewhere in a URL proves nothing.
        QStringLiteral("^https://([a-z0-9][-a-z0-9]*[.])*") + escaped(hosts.cloudStorageDomain) +
            QStringLiteral("[.]com/.*$"),
        QStringLiteral("^https://") + escaped(hosts.purchaseProxyTestHost) + QStringLiteral("/.*$"),
    };
    // A "$" alone would also accept a line break at the very end of the URL; the anchored form
    // does not.
    for (const QString& pattern : allowList)
        m_allowList.push_back(compiled(QRegularExpression::anchoredPattern(pattern), {}));
    // Has no end anchor, so it matches on the front of the URL and ignores the rest. It only
    // decides whether a trace line is written.
    const QString quietHost = QStringLiteral("^https://") + escaped(hosts.quietHostPrefix) + QLatin1Char('-') +
                              kSubDomains + store + kStoreRegions;
    m_quietHost = compiled(quietHost, {});
}

QStringList HTTPResourceFilter::serviceSigningPatterns() {
    const Globalization::ServiceHosts hosts = Globalization::GetServiceHosts();
    const QString apiHosts = QStringLiteral("api.") + QString::fromStdWString(Globalization::kStoreDomainName) +
                             QLatin1Char('.');
    // The host entries end where the top-level domain would start, and the closing "*" takes in
    // any region: "*vyst.tarsek*" covers both ".com" and ".co.uk".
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
    m_signingPatterns = patterns;
    QStringList alternatives;
    // Each pattern gets its own group, so the joining bars separate whole patterns: two of them
    // give "(?:first)|(?:second)", and one match call tests them all.
    for (const QString& pattern : patterns)
        alternatives << QStringLiteral("(?:") + wildcardExpression(pattern) + QLatin1Char(')');
    // An empty list resets the expression, so patterns set earlier stop applying.
    m_signing = alternatives.isEmpty()
                    ? QRegularExpression()
                    : compiled(QRegularExpression::anchoredPattern(alternatives.join(QLatin1Char('|'))),
                               QRegularExpression::DotMatchesEverythingOption);
}

QString HTTPResourceFilter::scheme() {
    return QStringLiteral("https");
}

bool HTTPResourceFilter::allowResourceRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                              CefRefPtr<CefRequest> request) {
    const QString url = toQString(request->GetURL());
    for (const QRegularExpression& allowed : m_allowList) {
        if (allowed.match(url).hasMatch())
            return true;
    }
    VORLYN_LOG(Logging::Warning, "HTTPResourceFilter")
        .setEventName(QStringLiteral("disallowingResourceLoad"))
        .addMetadata(QStringLiteral("url"), url);
    return false;
}

void HTTPResourceFilter::modifyResourceRequest(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                               CefRefPtr<CefRequest> request) {
    if (needsSigning(request)) {
        // A steady clock, so an adjustment of the system time cannot distort the measured
        // duration.
        const auto started = std::chrono::steady_clock::now();
        RequestSigning::SignRequest(request);
        countSigning(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                         .count());
        return;
    }
    // Checked first to spare each unsigned load the URL conversion and the match when tracing is
    // off.
    if (!Logging::instance().admits(Logging::Trace))
        return;
    const QString url = toQString(request->GetURL());
    if (!m_quietHost.match(url).hasMatch())
        VORLYN_LOG(Logging::Trace, "HTTPResourceFilter") << "noSigningNeededForRequest: " << url;
}

bool HTTPResourceFilter::needsSigning(CefRefPtr<CefRequest> request) {
    // The list must be tested first: a default-constructed expression has an empty pattern, which
    // matches every URL, so without the test every request would be signed.
    return !m_signingPatterns.isEmpty() && m_signing.match(toQString(request->GetURL())).hasMatch();
}

void HTTPResourceFilter::countSigning(int64_t nanoseconds) {
    m_signingNanoseconds += nanoseconds;
    // The first 31 calls of a window return here and the 32nd goes on to write the record. With 32
    // signings of 50000 ns each, the total is 1600000 and the average, 1600000 >> 5, is 50000.
    if (++m_signingCount % kSigningWindow != 0)
        return;
    VORLYN_LOG(Logging::Info, "HTTPResourceFilter")
        .setEventName(QStringLiteral("requestSignPerf"))
        .addMetadata(QStringLiteral("count"), m_signingCount)
        .addMetadata(QStringLiteral("total"), qlonglong(m_signingNanoseconds))
        .addMetadata(QStringLiteral("avg"), qlonglong(m_signingNanoseconds >> 5));
    // Both are cleared together, so each record covers just its own 32 signings.
    m_signingNanoseconds = 0;
    m_signingCount = 0;
}

}  // namespace Vorlyn
