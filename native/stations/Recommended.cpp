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
      mRelay(new TamrelResponseRelay(this)),
      mStationsData(stationsData),
      mEnvironment(std::move(environment)),
      mRefresh(mEnvironment, recommendedRefreshRule(), [this] { requestIfNeeded(); }) {
    mClient = mEnvironment->makeClient(mRelay);
    mCustomerConnection = CustomerInfo::instance().connect([this] { requestIfNeeded(); });
    mFeaturesConnection = AppFeatures::instance().connect([this] { requestIfNeeded(); });
    mInternationalizationConnection = Internationalization::instance().connect([this] { requestIfNeeded(); });
    mDataConnection = mStationsData->connect([this](UpdateType type) { onStationsUpdate(type); });
}

Recommended::~Recommended() {
    mClient->cancelRequests();
    mRelay->detach();
}

CefRefPtr<CefV8Value> Recommended::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                  CefRefPtr<CefV8Context> context) {
    CefRefPtr<RecommendedJS> object = new RecommendedJS(context, this, mStationsData);
    return object->getV8Object();
}

bool Recommended::shouldRequestData(const std::string& customerId, const std::string& marketplaceId) {
    return mRefresh.shouldRequest(customerId, marketplaceId, kRefreshIntervalMs);
}

void Recommended::requestIfNeeded() {
    if (!mRefresh.takeRequest(kRefreshIntervalMs))
        return;
    mAdditionalRequestId.clear();
    mFirstPageRequestId = mClient->getStationRecommendations(mRefresh.lastRequest().marketplaceId, kResultsPerWidget,
                                                             kLanguage, std::string(), 0);
}

void Recommended::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code,
                                   int ttl) {
    if (!requestId.empty() && requestId == mAdditionalRequestId) {
        mAdditionalRequestId.clear();
        handleAdditionalRecsPage(document);
        return;
    }
    if (requestId.empty() || requestId != mFirstPageRequestId) {
        VORLYN_LOG(Logging::Error, "RecommendedStationsApiObject")
            .setEventName(QStringLiteral("unexpectedResponse"))
            .addMetadata(QStringLiteral("requestId"), text(requestId));
        return;
    }
    mFirstPageRequestId.clear();
    handleFirstRecsPage(document);
    mRefresh.scheduleCheck(ttl == 0 ? kRefreshIntervalMs : static_cast<int64_t>(ttl) * 1000);
}

void Recommended::OnTamrelError(const std::wstring& requestId, rapidjson::Document&, cef_errorcode_t errorCode,
                                HTTPStatus::Code httpStatus) {
    const bool awaited = !requestId.empty() && (requestId == mFirstPageRequestId || requestId == mAdditionalRequestId);
    VORLYN_LOG(Logging::Error, "RecommendedStationsApiObject")
        .setEventName(QString::fromLatin1(awaited ? "OnTamrelError" : "unexpectedError"))
        .addMetadata(QStringLiteral("requestId"), text(requestId))
        .addMetadata(QStringLiteral("httpStatus"), HTTPStatus::toQString(httpStatus))
        .addMetadata(QStringLiteral("errorCode"), static_cast<int>(errorCode));
    if (!awaited)
        return;
    (requestId == mFirstPageRequestId ? mFirstPageRequestId : mAdditionalRequestId).clear();
    mRefresh.scheduleCheck(httpStatus >= 500 ? kServerErrorRetryMs : kRefreshIntervalMs);
}

void Recommended::handleFirstRecsPage(const rapidjson::Document& document) {
    const std::string pageText = JS::documentToString(document);
    const StationsRec widget = parseStationWidget(document);
    if (!widget.stations.empty() && pageText != mResponse) {
        mResponse = pageText;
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
    mCurrentWidget.stations.insert(mCurrentWidget.stations.end(), page.stations.begin(), page.stations.end());
    if (requestNextPage(page))
        return;
    updateCategory();
    notifyObservers();
}

bool Recommended::requestNextPage(const StationsRec& page) {
    if (mCurrentWidget.stations.size() >= kMaximumStations || page.nextResultsToken.empty())
        return false;
    int32_t token = 0;
    if (!tokenNumber(page.nextResultsToken, token)) {
        VORLYN_LOG(Logging::Error, "RecommendedStationsApiObject")
            .setEventName(QStringLiteral("invalidNextResultsToken"))
            .addMetadata(QStringLiteral("nextResultToken"), text(page.nextResultsToken))
            .addMetadata(QStringLiteral("widgetId"), text(page.widgetId));
        return false;
    }
    mAdditionalRequestId = mClient->getStationRecommendations(mRefresh.lastRequest().marketplaceId, kResultsPerWidget, kLanguage,
                                                              page.widgetId.toUtf8(), token);
    return true;
}

void Recommended::showWidget(const StationsRec& widget) {
    mCurrentWidget = widget;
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
    mStationsData->addCategory(category, L"allStations");
}

std::vector<StringImpl> Recommended::recommendedStationKeys() const {
    std::vector<StringImpl> keys;
    keys.reserve(mCurrentWidget.stations.size());
    for (const StationRecEntry& entry : mCurrentWidget.stations)
        keys.push_back(entry.stationKey);
    return keys;
}

void Recommended::onStationsUpdate(UpdateType type) {
    if (type != DataLoaded || mCurrentWidget.stations.empty())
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
    mResponse = read.response;
    mStoredResponseRead = true;
}

void Recommended::serialize(StorageItem& item) { item.writeObject(StoredResponse{mResponse}); }

void Recommended::resetForCustomer() {
    mCurrentWidget = StationsRec();
    mResponse.clear();
    mFirstPageRequestId.clear();
    mAdditionalRequestId.clear();
    mStoredResponseRead = false;
    mStationsData->removeAddedCategory(kRecommendedId);
    notifyObservers();
}

void Recommended::onStoredValueLoaded() {
    if (!mStoredResponseRead)
        return;
    mStoredResponseRead = false;
    if (mResponse.empty())
        return;
    rapidjson::ParseResult read;
    const StationsRec widget = parseStationWidget(mResponse, read);
    if (JS::isSyntaxError(read)) {
        VORLYN_LOG(Logging::Error, "RecommendedStationsApiObject").setEventName(QStringLiteral("onDataLoaded"))
            << "Unable to parse JSON" << static_cast<int>(read.Code()) << logExcerpt(QByteArray::fromStdString(mResponse));
        return;
    }
    if (!widget.stations.empty())
        showWidget(widget);
}

}  // namespace Stations
}  // namespace Vorlyn
