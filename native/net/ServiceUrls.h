#pragma once
// The service's own https URLs, as the page's request filter admits them: an allow list of four
// expressions over the whole URL (the store domain and every host under it in its eight regions,
// with or without a port; the image hosts in seven regions, without a port; the cloud storage
// domain and hosts under it; the purchase proxy's test host), and the quiet hosts, whose loads go
// untraced. Matching ignores letter case. Signing headers and the device token go only to URLs
// admitted here (RequestSigning), and the stream-manifest service may be pointed only at them.
// Built from the configured service hosts (Globalization); current() follows a change of them.
// Thread: any; an object never changes once built.

#include <QRegularExpression>
#include <QString>

#include <memory>
#include <vector>

#include "Util/src/Globalization.h"

namespace Vorlyn {

class ServiceUrls {
public:
    explicit ServiceUrls(const Globalization::ServiceHosts& hosts);

    // The rules of the process's service hosts as they stand; built anew after they changed.
    static std::shared_ptr<const ServiceUrls> current();

    // Whether the URL is one of the service's: an https URL that an allow-list expression matches.
    bool admits(const QString& url) const;
    // Whether the URL begins with one of the quiet hosts.
    bool isQuiet(const QString& url) const;

private:
    std::vector<QRegularExpression> m_allowList;
    QRegularExpression m_quietHost;
};

}  // namespace Vorlyn
