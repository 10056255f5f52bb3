/*
 * Keeps downloaded bytes in arrival order between a writer and a reader, with one mutex guarding
 * both the bytes and the closed flag.
 */
#include "library/StreamLockBuffer.h"

#include <algorithm>

namespace Vorlyn {

int StreamLockBuffer::write(const char* data, unsigned length, unsigned* written) {
    QMutexLocker lock(&m_mutex);
    *written = 0;
    if (m_closed)
        return 1;
    m_bytes.insert(m_bytes.end(), data, data + length);
    *written = length;
    return 0;
}

void StreamLockBuffer::close() {
    QMutexLocker lock(&m_mutex);
    m_closed = true;
}

bool StreamLockBuffer::isClosed() {
    QMutexLocker lock(&m_mutex);
    return m_closed;
}

// With 25000 bytes queued and a maxLength of 10240, successive reads give 10240, 10240, 4520 and
// then 0. The last leaves the old block in `buffer`, so callers must go by `readLength`, not by
// the buffer's size.
int StreamLockBuffer::read(std::vector<char>& buffer, unsigned maxLength, unsigned* readLength) {
    QMutexLocker lock(&m_mutex);
    *readLength = 0;
    const size_t count = std::min<size_t>(maxLength, m_bytes.size());
    if (count != 0) {
        buffer.assign(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(count));
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(count));
    }
    *readLength = static_cast<unsigned>(count);
    return 0;
}

void StreamLockBuffer::clear() {
    QMutexLocker lock(&m_mutex);
    m_bytes.clear();
}

size_t StreamLockBuffer::size() {
    QMutexLocker lock(&m_mutex);
    return m_bytes.size();
}

bool StreamLockBuffer::isEndOfStream() {
    QMutexLocker lock(&m_mutex);
    return m_closed && m_bytes.empty();
}

}  // namespace Vorlyn
