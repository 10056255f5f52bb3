/*
 * Turns each console message of the page into one log event, whose name and level depend on
 * whether a source is given and what the text holds.
 */
#include "app/DisplayHandler.h"

#include "Util/src/LogStream.h"
#include "ipc/TextConversion.h"

namespace Vorlyn {

bool DisplayHandler::OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString& message, const CefString& source,
                                      int line) {
    const QString text = toQString(message);
    const QString file = toQString(source);
    Logging::OpEvent event = VORLYN_LOG_EVENT(Logging::Info, "JSUnknown").setComment(text);
    if (file.isEmpty()) {
        event.setEventName(QStringLiteral("JSMessage")).setLine(line);
    } else {
        // The text alone decides, case included: "TypeError: x" is logged as an error, "error: x"
        // as information.
        const bool error = text.contains(QLatin1String("Error"));
        event.setFile(file)
            .setLevel(error ? Logging::Error : Logging::Info)
            .setEventName(error ? QStringLiteral("JsError") : QStringLiteral("JsConsole"))
            .addMetadata(QStringLiteral("line"), line);
    }
    Logging::LogStream(std::move(event));
    // True keeps the engine from also writing the message to its own console output.
    return true;
}

}  // namespace Vorlyn
