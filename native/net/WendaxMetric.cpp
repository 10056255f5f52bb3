/*
 * Fills a metric's common headers at construction and builds its URL on request. Both read the
 * current domain, so after a domain change the URL follows the new one while Referer and Origin
 * keep the old.
 */
#include "net/WendaxMetric.h"

#include "ipc/Internationalization.h"
#include "net/JsonText.h"

namespace Vorlyn {

namespace {

std::wstring currentServiceDomain() { return Internationalization::instance().state().currentDomain.str(); }

}  // namespace

WendaxMetric::WendaxMetric(const std::string& target) {
    const std::wstring domain = currentServiceDomain();
    m_headers.emplace("Referer", domain + L"/gp/tonvik/cloud/mp3/webapp");
    m_headers.emplace("Content-Type", "application/json; charset=UTF-8");
    m_headers.emplace("Content-Encoding", "qel-1.0");
    m_headers.emplace("X-Requested-With", "XMLHttpRequest");
    m_headers.emplace("Origin", domain);
    m_headers.emplace("Accept", "application/json, text/javascript, */*; q=0.01");
    m_headers.emplace("X-Qel-Target", target);
}

WendaxMetric::~WendaxMetric() = default;

// Nothing is put between domain and operation, so getOperation must return a path with its leading
// slash.
CefString WendaxMetric::getUrl() const { return CefString(L"https://" + currentServiceDomain() + getOperation()); }

std::string WendaxMetric::jsonText(const CefString& text) { return jsonStringContent(text.ToString()); }

}  // namespace Vorlyn
