#pragma once
// The one way of logging: build a record, stream text into a LogStream, and let the stream die at
// the end of the statement, which commits the record. Usable on any thread; never throws.
//
//   VORLYN_LOG(Logging::Error, "VorlynStorage").setEventName("x").addMetadata("path", p);
//   VORLYN_LOG(Logging::Debug, "LogFileManager") << "Path: " << path;

#include <QLatin1String>
#include <QString>

#include <string>
#include <type_traits>
#include <utility>

#include "Util/src/OpEvent.h"

namespace Vorlyn {

class Logging::LogStream {
public:
    explicit LogStream(OpEvent event) : m_event(std::move(event)) {}
    ~LogStream();
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    // Setters of the held record, so a call site can finish the record in the statement that logs it.
    LogStream& setEventName(const QString& name) { m_event.setEventName(name); return *this; }
    LogStream& addMetadata(const QString& key, const QVariant& value) { m_event.addMetadata(key, value); return *this; }
    LogStream& setComment(const QString& comment) { m_event.setComment(comment); return *this; }

    LogStream& operator<<(const QString& text) { m_text += text; return *this; }
    LogStream& operator<<(QLatin1String text) { m_text += text; return *this; }
    LogStream& operator<<(const char* text) { m_text += QString::fromUtf8(text); return *this; }
    LogStream& operator<<(const std::string& text) { m_text += QString::fromStdString(text); return *this; }
    LogStream& operator<<(QChar c) { m_text += c; return *this; }
    LogStream& operator<<(char c) { m_text += QLatin1Char(c); return *this; }
    LogStream& operator<<(bool value) { m_text += QString::number(value ? 1 : 0); return *this; }
    LogStream& operator<<(double value) { m_text += QString::number(value, 'g', 6); return *this; }
    LogStream& operator<<(const void* pointer);
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    LogStream& operator<<(T value) { m_text += QString::number(value); return *this; }

private:
    OpEvent m_event;
    QString m_text;
};

}  // namespace Vorlyn

// A record with the call site's level, component, line and function; the caller may chain setters.
// The function's name is worked out once per call site (each expansion's lambda keeps its own).
#define VORLYN_LOG_EVENT(level, component)                                                    \
    ::Vorlyn::Logging::OpEvent(false)                                                         \
        .setLevel(level)                                                                      \
        .setComponent(QStringLiteral(component))                                              \
        .setLine(__LINE__)                                                                    \
        .addMetadata(QStringLiteral("function"), [](const char* pretty) {                     \
            static const QString name = ::Vorlyn::qualifiedFunctionName(pretty);              \
            return name;                                                                      \
        }(__PRETTY_FUNCTION__))

#define VORLYN_LOG(level, component) ::Vorlyn::Logging::LogStream(VORLYN_LOG_EVENT(level, component))
