#include "net/WendaxMetricReporter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include "Util/src/LogStream.h"
#include "app/ProcessMessageRouter.h"
#include "app/ProcessMessageUtil.h"
#include "platform/cef/cef_runnable.h"

namespace Vorlyn {

namespace {

// The payload of a metric message, or null after logging why it cannot be read.
CefRefPtr<CefDictionaryValue> payloadOf(CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = message ? getMessagePayload(message->GetArgumentList()) : nullptr;
    if (!payload) {
        VORLYN_LOG(Logging::Error, "WendaxMetricReporter")
            .setEventName(QStringLiteral("invalidMetricMessage"))
            .addMetadata(QStringLiteral("messageName"), message ? toQString(message->GetName()) : QString());
    }
    return payload;
}

}  // namespace

WendaxMetricReporter::WendaxMetricReporter() { ProcessMessageRouter::instance().RegisterMessageHandler(this); }

WendaxMetricReporter::~WendaxMetricReporter() = default;

void WendaxMetricReporter::declareMessageCallbacks() {
    registerMessageCallback(CefString("SendReportClientActionMetric_WendaxMetricReporter"), this,
                            &WendaxMetricReporter::onReportClientActionMessage);
    registerMessageCallback(CefString("SendReportEventMetric_WendaxMetricReporter"), this,
                            &WendaxMetricReporter::onReportEventMessage);
}

void WendaxMetricReporter::reportClientAction(const CefString& actionName, int32_t timestamp,
                                              CefRefPtr<CefDictionaryValue> additionalInfo) {
    if (!CefCurrentlyOn(TID_UI)) {
        CefPostTask(TID_UI, NewCefRunnableMethod(this, &WendaxMetricReporter::reportClientAction, actionName,
                                                 timestamp, additionalInfo));
        return;
    }
    QVariantMap details;
    CefDictionaryValueToQtVariantMap(additionalInfo, details);
    VORLYN_LOG(Logging::Info, "WendaxMetricReporter")
        .setEventName(QStringLiteral("reportClientAction"))
        .addMetadata(QStringLiteral("actionName"), toQString(actionName))
        .addMetadata(QStringLiteral("timestamp"), timestamp)
        .addMetadata(QStringLiteral("additionalInfo"),
                     QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(details)).toJson(QJsonDocument::Compact)));
}

bool WendaxMetricReporter::onReportClientActionMessage(CefRefPtr<CefBrowser>, CefProcessId,
                                                       CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = payloadOf(message);
    if (!payload)
        return false;
    reportClientAction(payload->GetString("actionName"), payload->GetInt("timestamp"),
                       payload->GetDictionary("additionalInfo"));
    return true;
}

bool WendaxMetricReporter::onReportEventMessage(CefRefPtr<CefBrowser>, CefProcessId,
                                                CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = payloadOf(message);
    if (!payload)
        return false;
    VORLYN_LOG(Logging::Info, "WendaxMetricReporter")
        .setEventName(QStringLiteral("reportEvent"))
        .addMetadata(QStringLiteral("eventName"), toQString(payload->GetString("eventName")))
        .addMetadata(QStringLiteral("eventDesc"), toQString(payload->GetString("eventDesc")))
        .addMetadata(QStringLiteral("eventSeverity"), toQString(payload->GetString("eventSeverity")));
    return true;
}

}  // namespace Vorlyn
