#include "net/ServiceUrls.h"

#include <mutex>

namespace Vorlyn {

namespace {

// A sub-domain label needs two characters at least: a one-letter label before the store domain is
// not one of the service's hosts.
const QString kSubDomains = QStringLiteral("([a-z][-a-z0-9]+[.])*");
const QString kStoreRegions = QStringLiteral("[.](com|co[.]uk|de|eu|fr|it|es|co[.]jp)");
const QString kImageRegions = QStringLiteral("[.](com|co[.]uk|de|fr|it|es|co[.]jp)");

// A configured value as literal text inside an expression.
QString escaped(const std::wstring& value) {
    return QRegularExpression::escape(QString::fromStdWString(value));
}

QRegularExpression compiled(const QString& pattern) {
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    expression.optimize();
    return expression;
}

}  // namespace

ServiceUrls::ServiceUrls(const Globalization::ServiceHosts& hosts) {
    const QString store = escaped(Globalization::kStoreDomainName);
    const QStringList allowList = {
        QStringLiteral("^https://") + kSubDomains + store + kStoreRegions + QStringLiteral("(:[0-9]+){0,1}/.*$"),
        QStringLiteral("^https://") + kSubDomains + escaped(hosts.imageDomain) + kImageRegions + QStringLiteral("/.*$"),
        // Only that domain and hosts under it: the domain's name elsewhere in a URL proves nothing.
        QStringLiteral("^https://([a-z0-9][-a-z0-9]*[.])*") + escaped(hosts.cloudStorageDomain) +
            QStringLiteral("[.]com/.*$"),
        QStringLiteral("^https://") + escaped(hosts.purchaseProxyTestHost) + QStringLiteral("/.*$"),
    };
    for (const QString& pattern : allowList)
        m_allowList.push_back(compiled(QRegularExpression::anchoredPattern(pattern)));
    m_quietHost = compiled(QStringLiteral("^https://") + escaped(hosts.quietHostPrefix) + QLatin1Char('-') +
                           kSubDomains + store + kStoreRegions);
}

std::shared_ptr<const ServiceUrls> ServiceUrls::current() {
    static std::mutex mutex;
    static uint64_t builtFor = 0;
    static std::shared_ptr<const ServiceUrls> rules;
    const uint64_t generation = Globalization::ServiceHostsGeneration();
    std::lock_guard<std::mutex> lock(mutex);
    if (!rules || builtFor != generation) {
        rules = std::make_shared<const ServiceUrls>(Globalization::GetServiceHosts());
        builtFor = generation;
    }
    return rules;
}

bool ServiceUrls::admits(const QString& url) const {
    for (const QRegularExpression& allowed : m_allowList) {
        if (allowed.match(url).hasMatch())
            return true;
    }
    return false;
}

bool ServiceUrls::isQuiet(const QString& url) const {
    return m_quietHost.match(url).hasMatch();
}

}  // namespace Vorlyn
