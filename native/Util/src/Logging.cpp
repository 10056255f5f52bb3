#include "Util/src/Logging.h"

#include "Util/src/OpEvent.h"

#include <cstring>

namespace Vorlyn {

std::mutex Logging::s_tagMutex;
QString Logging::s_processTag = QStringLiteral("Helper");

Logging::Logging() = default;

Logging& Logging::instance() {
    static Logging logging;
    return logging;
}

void Logging::logEvent(const OpEvent& event) {
    if (!event.force() && event.level() < minLogLevel())
        return;
    emit log(event.format());
}

bool Logging::setMinLogLevel(const QString& level) {
    static const char* const names[] = {"trace", "debug", "info", "warning", "error"};
    const QString wanted = level.trimmed().toLower();
    for (int i = 0; i < 5; ++i) {
        if (wanted == QLatin1String(names[i])) {
            m_minLevel.store(i, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

void Logging::setProcessName(const QString& name) {
    QString tag = name;
    if (!tag.isEmpty())
        tag[0] = tag[0].toUpper();
    setProcessTag(tag);
    m_logFileManager.setSuffix(name);
}

void Logging::setProcessTag(const QString& tag) {
    std::lock_guard<std::mutex> lock(s_tagMutex);
    s_processTag = tag;
}

QString Logging::processTag() {
    std::lock_guard<std::mutex> lock(s_tagMutex);
    return s_processTag;
}

QString qualifiedFunctionName(const char* prettyFunction) {
    // "bool Vorlyn::Storage::InitStorageLocations()" or "void Ns::C<T>::f(int) [with T = int]":
    // the name ends at the parameter list's opening parenthesis and starts after the last blank
    // outside template brackets before it.
    const char* text = prettyFunction;
    const size_t length = std::strlen(text);
    size_t open = 0;
    int depth = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '<') ++depth;
        else if (c == '>' && depth > 0) --depth;
        else if (c == '(' && depth == 0) {
            // "operator()" has its own parentheses before the parameter list.
            if (i >= 8 && std::strncmp(text + i - 8, "operator", 8) == 0 && i + 1 < length && text[i + 1] == ')')
                continue;
            // "(anonymous namespace)" or "{anonymous}" are part of the qualified name.
            if (std::strncmp(text + i, "(anonymous namespace)", 21) == 0) {
                i += 20;
                continue;
            }
            open = i;
            break;
        }
    }
    if (open == 0)
        return QString::fromUtf8(text);
    size_t start = open;
    depth = 0;
    while (start > 0) {
        const char c = text[start - 1];
        if (c == '>') ++depth;
        else if (c == '<') --depth;
        else if ((c == ' ' || c == '*' || c == '&') && depth == 0) {
            // A blank inside "(anonymous namespace)" does not end the name.
            if (start >= 10 && std::strncmp(text + start - 10, "(anonymous", 10) == 0) {
                start -= 10;
                continue;
            }
            break;
        }
        --start;
    }
    return QString::fromUtf8(text + start, int(open - start));
}

}  // namespace Vorlyn
