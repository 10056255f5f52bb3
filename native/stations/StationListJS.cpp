#include "stations/StationListJS.h"

#include "Util/src/LogStream.h"
#include "binding/V8ContextScope.h"
#include "stations/Data.h"

namespace Vorlyn {
namespace Stations {

StationListJS::StationListJS(CefRefPtr<CefV8Context> context, Data* catalogue, const char* component)
    : m_context(context), m_catalogue(catalogue), m_component(QString::fromLatin1(component)) {}

StationListJS::~StationListJS() = default;

void StationListJS::makeDataValue(CefRefPtr<CefV8Value> object) {
    m_dataValue = CefV8Value::CreateObject(nullptr);
    m_dataValue->SetValue("list", CefV8Value::CreateArray(0), V8_PROPERTY_ATTRIBUTE_NONE);
    object->SetValue("data", m_dataValue, V8_PROPERTY_ATTRIBUTE_NONE);
}

void StationListJS::showList(const std::vector<StringImpl>& stationKeys, size_t maxCount) {
    if (!m_context->IsValid() || !m_dataValue)
        return;
    JS::V8ContextScope scope(m_context);
    if (CefRefPtr<CefV8Value> list = m_catalogue->getV8Data().makeStationArray(stationKeys, m_context, maxCount))
        m_dataValue->SetValue("list", list, V8_PROPERTY_ATTRIBUTE_NONE);
}

bool StationListJS::textArgument(const CefV8ValueList& arguments, CefString& exception, StringImpl& value) {
    if (arguments.size() != 1 || !arguments[0]->IsString()) {
        Logging::LogStream{
            VORLYN_LOG_EVENT(Logging::Error, "").setComponent(m_component).setEventName(QStringLiteral("incorrectArguments"))};
        exception = "incorrectArguments";
        return false;
    }
    value = arguments[0]->GetStringValue().ToWString();
    return true;
}

bool StationListJS::knownStation(const StringImpl& stationKey, CefString& exception) {
    if (m_catalogue->hasStation(stationKey))
        return true;
    refuseUnknown(stationKey, exception);
    return false;
}

void StationListJS::refuseUnknown(const StringImpl& id, CefString& exception) {
    Logging::LogStream{VORLYN_LOG_EVENT(Logging::Error, "")
                           .setComponent(m_component)
                           .setEventName(QStringLiteral("unknownStationSeedId"))
                           .addMetadata(QStringLiteral("id"), QString::fromStdWString(id))};
    exception = "unknownStationSeedId";
}

}  // namespace Stations
}  // namespace Vorlyn
