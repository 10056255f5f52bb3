#include "stations/Recommended.h"

#include <charconv>

#include "ipc/AppFeatures.h"
#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "ipc/TranslationParser.h"
#include "Json/JsonDocument.h"
#include "stations/RecommendedJS.h"
#include "Json/StateStackHandler.h"
#include "stations/StoredResponse.h"
#include "stations/StationsRecStates.h"

namespace Vorlyn {
namespace Stations {

namespace {

const wchar_t kRecommendedId[] = L"recommendedStations";
const char kLanguage[] = "en";

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }
QString text(const std::wstring& wide) { return QString::fromStdWString(wide); }

void logPage(const char* event, const StationsRec& page) {
    VORLYN_LOG(Logging::Info, "RecommendedStationsApiObject")
        .setEventName(QString::fromLatin1(event))
        .addMetadata(QStringLiteral("nextResultToken"), text(page.nextResultsToken))
        .addMetadata(QStringLiteral("widgetId"), text(page.widgetId))
        .addMetadata(QStringLiteral("numReqs"), static_cast<qulonglong>(page.stations.size()));
}

// The token as a 32-bit number; false for anything but optional "-" and decimal digits in range.
bool tokenNumber(const StringImpl& token, int32_t& number) {
    const std::string digits = token.toUtf8();
    const char* end = digits.data() + digits.size();
    const std::from_chars_result read = std::from_chars(digits.data(), end, number);
    return !digits.empty() && read.ec == std::errc() && read.ptr == end;
}

// A check asks only for a marketplace; its refusal names the customer the last request was for.
RefreshDecision::Rule recommendedRefreshRule() {
    return {QStringLiteral("RecommendedStationsApiObject"), true, [](Logging::OpEvent& record, const RefreshCheck& check) {
                record.addMetadata(QStringLiteral("RequestInfo.customerId"), text(check.last.customerId));
            }};
}

}  // namespace

Recommended::Recommended(Data* stationsData, std::shared_ptr<StationsEnvironment> environment)
    : NativeApiObject("recommendedForYou"),
      StationsStorageObject("stations.recs", "response", "string"),
      m_relay(new TamrelResponseRelay(this)),
      m_stationsData(stationsData),
      m_environment(std::move(environment)),
      m_refresh(m_environment, recommendedRefreshRule(), [this] { requestIfNeeded(); }) {
    m_client = m_environment->makeClient(m_relay);
    m_customerConnection = CustomerInfo::instance().connect([this] { requestIfNeeded(); });
    m_featuresConnection = AppFeatures::instance().connect([this] { requestIfNeeded(); });
    m_internationalizationConnection = Internationalization::instance().connect([this] { requestIfNeeded(); });
    m_dataConnection = m_stationsData->connect([this](UpdateType type) { onStationsUpdate(type); });
}

Recommended::~Recommended() {
    m_client->cancelRequests();
    m_relay->detach();
}

CefRefPtr<CefV8Value> Recommended::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                  CefRefPtr<CefV8Context> context) {
    CefRefPtr<RecommendedJS> object = new RecommendedJS(context, this, m_stationsData);
    return object->getV8Object();
}

bool Recommended::shouldRequestData(const std::string& customerId, const std::string& marketplaceId) {
    return m_refresh.shouldRequest(customerId, marketplaceId, kRefreshIntervalMs);
}

void Recommended::requestIfNeeded() {
    if (!m_refresh.takeRequest(kRefreshIntervalMs))
        return;
    m_additionalRequestId.clear();
    m_firstPageRequestId = m_client->getStationRecommendations(m_refresh.lastRequest().marketplaceId, kResultsPerWidget,
                                                             kLanguage, std::string(), 0);
}

void Recommended::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code,
                                   int ttl) {
    if (!requestId.empty() && requestId == m_additionalRequestId) {
        m_additionalRequestId.clear();
        handleAdditionalRecsPage(document);
        return;
    }
    if (requestId.empty() || requestId != m_firstPageRequestId) {
        VORLYN_LOG(Logging::Error, "RecommendedStationsApiObject")
            .setEventName(QStringLiteral("unexpectedResponse"))
            .addMetadata(QStringLiteral("requestId"), text(requestId));
        return;
    }
    m_firstPageRequestId.clear();
    handleFirstRecsPage(document);
    m_refresh.scheduleCheck(ttl == 0 ? kRefreshIntervalMs : static_cast<int64_t>(ttl) * 1000);
}

void Recommended::OnTamrelError(const std::wstring& requestId, rapidjson::Document&, cef_errorcode_t errorCode,
                                HTTPStatus::Code httpStatus) {
    const bool awaited = !requestId.empty() && (requestId == m_firstPageRequestId || requestId == m_additionalRequestId);
    VORLYN_LOG(Logging::Error, "RecommendedStationsApiObject")
        .setEventName(QString::fromLatin1(awaited ? "OnTamrelError" : "unexpectedError"))
        .addMetadata(QStringLiteral("requestId"), text(requestId))
        .addMetadata(QStringLiteral("httpStatus"), HTTPStatus::toQString(httpStatus))
        .addMetadata(QStringLiteral("errorCode"), static_cast<int>(errorCode));
    if (!awaited)
        return;
    (requestId == m_firstPageRequestId ? m_firstPageRequestId : m_additionalRequestId).clear();
    m_refresh.scheduleCheck(httpStatus >= 500 ? kServerErrorRetryMs : kRefreshIntervalMs);
}

void Recommended::handleFirstRecsPage(const rapidjson::Document& document) {
    const std::string pageText = JS::documentToString(document);
    const StationsRec widget = parseStationWidget(document);
    if (!widget.stations.empty() && pageText != m_response) {
        m_response = pageText;
        save();
        logPage("InitialReqs", widget);
        showWidget(widget);
    }
    requestNextPage(widget);
}

void Recommended::handleAdditionalRecsPage(const rapidjson::Document& document) {
    const StationsRec page = parseStationWidget(document);
    if (page.stations.empty())
        return;
    logPage("AdditionalReqs", page);
    m_currentWidget.stations.insert(m_currentWidget.stations.end(), page.stations.begin(), page.stations.end());
    if (requestNextPage(page))
        return;
    updateCategory();
    notifyObservers();
}

bool Recommended::requestNextPage(const StationsRec& page) {
    if (m_currentWidget.stations.size() >= kMaximumStations || page.nextResultsToken.empty())
        return false;
    int32_t token = 0;
    if (!tokenNumber(page.nextResultsToken, token)) {
        VORLYN_LOG(Logging::Error, "RecommendedStationsApiObject")
            .setEventName(QStringLiteral("invalidNextResultsToken"))
            .addMetadata(QStringLiteral("nextResultToken"), text(page.nextResultsToken))
            .addMetadata(QStringLiteral("widgetId"), text(page.widgetId));
        return false;
    }
    m_additionalRequestId = m_client->getStationRecommendations(m_refresh.lastRequest().marketplaceId, kResultsPerWidget, kLanguage,
                                                              page.widgetId.toUtf8(), token);
    return true;
}

void Recommended::showWidget(const StationsRec& widget) {
    m_currentWidget = widget;
    updateCategory();
    notifyObservers();
}

void Recommended::updateCategory() {
    Category category;
    category.title = TranslationParser::translateToWString(QStringLiteral("tonvik_vorlyn_native_Recommended_Station_Category"),
                                                           CustomerInfo::instance().getMarketplaceId());
    category.categoryId = kRecommendedId;
    category.sortType = L"Popularity";
    category.stationMapIds = recommendedStationKeys();
    m_stationsData->addCategory(category, L"allStations");
}

std::vector<StringImpl> Recommended::recommendedStationKeys() const {
    std::vector<StringImpl> keys;
    keys.reserve(m_currentWidget.stations.size());
    for (const StationRecEntry& entry : m_currentWidget.stations)
        keys.push_back(entry.stationKey);
    return keys;
}

void Recommended::onStationsUpdate(UpdateType type) {
    if (type != DataLoaded || m_currentWidget.stations.empty())
        return;
    updateCategory();
    notifyObservers();
}

void Recommended::deserialize(const StorageItem& item) {
    StoredResponse read;
    item.readObject(read);
    // A first page taken since the customer changed is fresher than the stored one, and so is
    // everything held when no customer change is pending.
    if (!loading() || unsaved())
        return;
    m_response = read.response;
    m_storedResponseRead = true;
}

void Recommended::serialize(StorageItem& item) { item.writeObject(StoredResponse{m_response}); }

void Recommended::resetForCustomer() {
    m_currentWidget = StationsRec();
    m_response.clear();
    m_firstPageRequestId.clear();
    m_additionalRequestId.clear();
    m_storedResponseRead = false;
    m_stationsData->removeAddedCategory(kRecommendedId);
    notifyObservers();
}

void Recommended::onStoredValueLoaded() {
    if (!m_storedResponseRead)
        return;
    m_storedResponseRead = false;
    if (m_response.empty())
        return;
    rapidjson::ParseResult read;
    const StationsRec widget = parseStationWidget(m_response, read);
    if (JS::isSyntaxError(read)) {
        VORLYN_LOG(Logging::Error, "RecommendedStationsApiObject").setEventName(QStringLiteral("onDataLoaded"))
            << "Unable to parse JSON" << static_cast<int>(read.Code()) << logExcerpt(QByteArray::fromStdString(m_response));
        return;
    }
    if (!widget.stations.empty())
        showWidget(widget);
}

}  // namespace Stations
}  // namespace Vorlyn
