/*
 * Keeps the station catalogue current for the signed-in customer and shows it to the pages.
 * Feature, customer and locale changes, as well as the timed checks of m_refresh, lead to
 * requestIfNeeded; the answer comes back through m_relay, is compared as text with the last one
 * taken, parsed, put into m_catalogue and saved. Stored text reaches the catalogue in two steps,
 * deserialize and then onStoredValueLoaded. A catalogue update notifies this object's observers,
 * which is how page objects learn of it.
 */
#include "stations/StationsApiObject.h"

#include "ipc/AppFeatures.h"
#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "Json/JsonDocument.h"
#include "Json/StateStackHandler.h"
#include "stations/StoredResponse.h"
#include "stations/StationsDataStates.h"
#include "stations/StationsJSObject.h"

namespace Vorlyn {
namespace Stations {

namespace {

// Any marketplace will do; a refusal tells whether the PELLOR_VERSION feature is on.
RefreshDecision::Rule catalogueRefreshRule() {
    return {QStringLiteral("Stations"), false, [](Logging::OpEvent& record, const RefreshCheck& check) {
                record.addMetadata(QStringLiteral("PELLOR_VERSION"), check.pellor);
            }};
}

}  // namespace

ApiObject* ApiObject::create() { return new ApiObject; }

// Members are built in the order the class declares them: the relay before the client that answers
// to it, the catalogue before the lists that point at it, and m_refresh last. The signals are
// connected in the body, so a callback finds m_refresh ready.
ApiObject::ApiObject(std::shared_ptr<StationsEnvironment> environment)
    : NativeApiObject("Stations"),
      StationsStorageObject("stations", "response", "string"),
      m_environment(std::move(environment)),
      m_relay(new TamrelResponseRelay(this)),
      m_client(m_environment->makeClient(m_relay)),
      m_recentlyPlayed(&m_catalogue, m_environment),
      m_artistDiscovery(&m_catalogue, m_environment),
      m_recommended(&m_catalogue, m_environment),
      m_refresh(m_environment, catalogueRefreshRule(), [this] { requestIfNeeded(); }) {
    m_featuresConnection = AppFeatures::instance().connect([this] { requestIfNeeded(); });
    m_customerConnection = CustomerInfo::instance().connect([this] { requestIfNeeded(); });
    m_internationalizationConnection = Internationalization::instance().connect([this] { requestIfNeeded(); });
    m_catalogueConnection = m_catalogue.connect([this](UpdateType) { notifyObservers(); });
}

ApiObject::~ApiObject() {
    // The relay is reference counted and was handed to the client, so it can outlive this object;
    // it is detached once the requests are cancelled.
    m_client->cancelRequests();
    m_relay->detach();
}

CefRefPtr<CefV8Value> ApiObject::createJSObject(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                CefRefPtr<CefV8Context> context) {
    // Comes before the page objects are made, because they look up this context's script values
    // while they fill their lists.
    m_catalogue.addContext(context);
    CefRefPtr<JSObject> page = new JSObject(context, this, &m_catalogue);
    CefRefPtr<CefV8Value> object = page->getV8Object();
    if (!object)
        return nullptr;
    object->SetValue("recommendedForYou", m_recommended.createJSObject(browser, frame, context), V8_PROPERTY_ATTRIBUTE_NONE);
    object->SetValue("recentlyPlayed", m_recentlyPlayed.createJSObject(browser, frame, context), V8_PROPERTY_ATTRIBUTE_NONE);
    object->SetValue("discoverArtists", m_artistDiscovery.createJSObject(browser, frame, context),
                     V8_PROPERTY_ATTRIBUTE_NONE);
    return object;
}

void ApiObject::onContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context) {
    m_catalogue.removeContext(context);
}

bool ApiObject::shouldRequestData(const std::string& marketplaceId, const std::string& customerId) {
    // The identifiers go over in the opposite order to this method's parameters. The time-to-live
    // is held in seconds and passed in milliseconds: 300 becomes 300000.
    return m_refresh.shouldRequest(customerId, marketplaceId, m_ttl * 1000);
}

void ApiObject::requestIfNeeded() {
    if (m_refresh.takeRequest(m_ttl * 1000))
        m_client->getStationSections(m_refresh.lastRequest().marketplaceId);
}

void ApiObject::OnTamrelResponse(const std::wstring&, rapidjson::Document& document, HTTPStatus::Code, int answerTtl) {
    handleResponse(document);
    // An answer with 0 names no time-to-live, so the former one stays in force.
    if (answerTtl != 0)
        m_ttl = answerTtl;
    // Runs whatever handleResponse made of the answer, so a refused or unchanged catalogue does
    // not end the refreshing.
    m_refresh.scheduleCheck(m_ttl * 1000);
}

void ApiObject::handleResponse(const rapidjson::Document& document) {
    const std::string answer = JS::documentToString(document);
    // An answer equal to the last one neither rebuilds script values nor writes storage. After
    // resetForCustomer the held text is empty, so even an identical catalogue is taken again and
    // stored for the new customer.
    if (answer.empty() || answer == m_response)
        return;
    StationsData data;
    if (!parseStationsData(document, data))
        return;
    m_catalogue.setStationsData(data);
    // Has to precede save, because serialize writes this member. A refused answer returns before
    // this point and leaves the catalogue and the stored text as they were.
    m_response = answer;
    save();
}

void ApiObject::OnTamrelError(const std::wstring&, rapidjson::Document&, cef_errorcode_t errorCode,
                              HTTPStatus::Code httpStatus) {
    VORLYN_LOG(Logging::Error, "Stations")
        .setEventName(QStringLiteral("OnTamrelError"))
        .addMetadata(QStringLiteral("httpStatus"), HTTPStatus::toQString(httpStatus))
        .addMetadata(QStringLiteral("errorCode"), static_cast<int>(errorCode));
    // A status of 503 is checked again after 30000 ms, a 404 under the default time-to-live after
    // 300000 ms.
    m_refresh.scheduleCheck(httpStatus >= 500 ? kServerErrorRetryMs : m_ttl * 1000);
}

void ApiObject::deserialize(const StorageItem& item) {
    StoredResponse read;
    item.readObject(read);
    // A catalogue taken since the customer changed is fresher than the stored one, and so is
    // everything held when no customer change is pending.
    if (!loading() || unsaved())
        return;
    // Keeps just the text; parsing waits for onStoredValueLoaded, which the flag tells that there
    // is something to show.
    m_response = read.response;
    m_storedResponseRead = true;
}

void ApiObject::serialize(StorageItem& item) { item.writeObject(StoredResponse{m_response}); }

void ApiObject::resetForCustomer() {
    // The catalogue on show stays until the new customer's arrives; only its text goes, so that
    // the first answer for the new customer is taken and stored for them.
    m_response.clear();
    m_storedResponseRead = false;
}

void ApiObject::onStoredValueLoaded() {
    if (!m_storedResponseRead)
        return;
    m_storedResponseRead = false;
    if (m_response.empty())
        return;
    StationsData data;
    rapidjson::ParseResult read;
    const bool accepted = parseStationsData(m_response, data, read);
    // Text that is not JSON is logged and dropped, so the next answer is compared with an empty
    // one. Well-formed JSON whose catalogue is refused keeps its text and shows nothing.
    if (JS::isSyntaxError(read)) {
        VORLYN_LOG(Logging::Error, "Stations").setEventName(QStringLiteral("onDataLoaded"))
            << "Unable to parse JSON" << static_cast<int>(read.Code()) << logExcerpt(QByteArray::fromStdString(m_response));
        m_response.clear();
        return;
    }
    if (accepted)
        m_catalogue.setStationsData(data);
}

}  // namespace Stations
}  // namespace Vorlyn
