/*
 * Property reads and writes go straight to the audio library's option functions through two shared
 * helpers, which treat any non-zero return as a failure and log it. Setters log the requested
 * value before writing it, so the log shows the attempt even when the library refuses. The
 * endpoint takes another path: the URL is rewritten into a "fenx" address and sent as a GET
 * request, whose outcome reaches nothing but a logging client.
 */
#include "audio/PlayerConfig.h"

#include "audio/AudioErrors.h"
#include "audio/AudioSystem.h"
#include "net/NoRetryPolicy.h"
#include "net/URLRequest.h"
#include "net/URLRequestUtil.h"

namespace Vorlyn {
namespace Api {

namespace {

// The endpoint request's outcome matters to nobody but the log.
class NullRequestClient : public URLRequestClient {
public:
    void OnRequestComplete(CefRefPtr<URLRequest> /*request*/, const std::vector<char>& /*responseData*/) override {
        VORLYN_LOG(Logging::Info, "PlayerConfig").setEventName(QStringLiteral("success"));
    }
    void OnRequestError(CefRefPtr<URLRequest> /*request*/, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                        const std::vector<char>& /*responseData*/) override {
        VORLYN_LOG(Logging::Warning, "PlayerConfig")
            .setEventName(QStringLiteral("error"))
            .addMetadata(QStringLiteral("errorCode"), static_cast<int>(errorCode))
            .addMetadata(QStringLiteral("httpStatus"), HTTPStatus::toQString(httpStatus));
    }

private:
    // The reference count lets the client be handed over as a bare new pointer, with nothing here
    // keeping or deleting it.
    IMPLEMENT_REFCOUNTING(NullRequestClient);
};

// Logs a failure but still returns whatever the read left in the variable, or 0 if it left it
// untouched. The cast turns an answer of -1 into 4294967295, so callers must not take a large
// number for a real setting.
uint readOption(int (*read)(int&)) {
    int value = 0;
    if (const int code = read(value))
        Audio::describeFailure(VORLYN_LOG(Logging::Warning, "PlayerConfig"), code);
    return static_cast<uint>(value);
}

// The library takes a signed number, so a value above 2147483647 arrives there negative. No range
// is checked here, and a refusal is only logged.
void writeOption(int (*write)(int), uint value) {
    if (const int code = write(static_cast<int>(value)))
        Audio::describeFailure(VORLYN_LOG(Logging::Warning, "PlayerConfig"), code);
}

}  // namespace

PlayerConfig::PlayerConfig(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("Config")); }

uint PlayerConfig::getNetConnectTimeout() { return readOption(&Audio::GetNetConnectTimeout); }

void PlayerConfig::setNetConnectTimeout(uint value) {
    VORLYN_LOG(Logging::Info, "PlayerConfig")
        .setEventName(QStringLiteral("setNetConnectTimeout"))
        .addMetadata(QStringLiteral("value"), value);
    writeOption(&Audio::SetNetConnectTimeout, value);
}

uint PlayerConfig::getNetReadTimeout() { return readOption(&Audio::GetNetReadTimeout); }

void PlayerConfig::setNetReadTimeout(uint value) {
    VORLYN_LOG(Logging::Info, "PlayerConfig")
        .setEventName(QStringLiteral("setNetReadTimeout"))
        .addMetadata(QStringLiteral("value"), value);
    writeOption(&Audio::SetNetReadTimeout, value);
}

uint PlayerConfig::getNetBufferMs() { return readOption(&Audio::GetNetBufferMs); }

void PlayerConfig::setNetBufferMs(uint value) {
    VORLYN_LOG(Logging::Info, "PlayerConfig")
        .setEventName(QStringLiteral("setNetBufferMs"))
        .addMetadata(QStringLiteral("value"), value);
    writeOption(&Audio::SetNetBufferMs, value);
}

uint PlayerConfig::getNetPreBufferPercent() { return readOption(&Audio::GetNetPreBufferPercent); }

void PlayerConfig::setNetPreBufferPercent(uint value) {
    VORLYN_LOG(Logging::Info, "PlayerConfig")
        .setEventName(QStringLiteral("setNetPreBufferPercent"))
        .addMetadata(QStringLiteral("value"), value);
    writeOption(&Audio::SetNetPreBufferPercent, value);
}

QString makeEndpointUrl(const QString& url) {
    const int separator = url.indexOf(QLatin1String("://"));
    if (separator < 0) return QString();
    QString path = url;
    path.replace(separator, 3, QLatin1Char('/'));
    return QStringLiteral("fenx://setEndpoint/") + path;
}

void PlayerConfig::setFENXEndpoint(const QString& url) {
    // The result always carries the prefix when a separator was found, so empty means exactly that
    // there was none.
    const QString endpoint = makeEndpointUrl(url);
    if (endpoint.isEmpty()) {
        // Without "://" the browser side could not tell the scheme from the host.
        VORLYN_LOG(Logging::Warning, "PlayerConfig")
            .setEventName(QStringLiteral("endpointWithoutScheme"))
            .addMetadata(QStringLiteral("url"), url);
        return;
    }
    CefRefPtr<CefRequest> request = createCefRequest(CefString(endpoint.toUtf8().toStdString()), 0, CefString("GET"));
    createURLRequest(request, new NullRequestClient(), new NoRetryPolicy());
}

}  // namespace Api
}  // namespace Vorlyn
