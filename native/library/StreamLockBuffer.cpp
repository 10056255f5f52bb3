#include "library/StreamLockBuffer.h"

#include <algorithm>

namespace Vorlyn {

int StreamLockBuffer::write(const char* data, unsigned length, unsigned* written) {
    QMutexLocker lock(&mMutex);
    *written = 0;
    if (mClosed)
        return 1;
    mBytes.insert(mBytes.end(), data, data + length);
    *written = length;
    return 0;
}

void StreamLockBuffer::close() {
    QMutexLocker lock(&mMutex);
    mClosed = true;
}

bool StreamLockBuffer::isClosed() {
    QMutexLocker lock(&mMutex);
    return mClosed;
}

int StreamLockBuffer::read(std::vector<char>& buffer, unsigned maxLength, unsigned* readLength) {
    QMutexLocker lock(&mMutex);
    *readLength = 0;
    const size_t count = std::min<size_t>(maxLength, mBytes.size());
    if (count != 0) {
        buffer.assign(mBytes.begin(), mBytes.begin() + static_cast<std::ptrdiff_t>(count));
        mBytes.erase(mBytes.begin(), mBytes.begin() + static_cast<std::ptrdiff_t>(count));
    }
    *readLength = static_cast<unsigned>(count);
    return 0;
}

void StreamLockBuffer::clear() {
    QMutexLocker lock(&mMutex);
    mBytes.clear();
}

size_t StreamLockBuffer::size() {
    QMutexLocker lock(&mMutex);
    return mBytes.size();
}

bool StreamLockBuffer::isEndOfStream() {
    QMutexLocker lock(&mMutex);
    return mClosed && mBytes.empty();
}

}  // namespace Vorlyn
