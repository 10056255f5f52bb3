#include "Util/src/LogStream.h"

namespace Vorlyn {

Logging::LogStream::~LogStream() {
    try {
        if (!m_text.isEmpty())
            m_event.setComment(m_text);
        Logging::instance().logEvent(m_event);
    } catch (...) {
        // A log statement must never take its caller down.
    }
}

Logging::LogStream& Logging::LogStream::operator<<(const void* pointer) {
    m_text += QLatin1String("0x") + QString::number(reinterpret_cast<quintptr>(pointer), 16);
    return *this;
}

}  // namespace Vorlyn
