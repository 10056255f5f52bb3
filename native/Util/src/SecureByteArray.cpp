#include "Util/src/SecureByteArray.h"

namespace Vorlyn {

SecureByteArray::SecureByteArray(const char* text) : QByteArray(text) {}

SecureByteArray::SecureByteArray(const char* data, int size) : QByteArray(data, size) {}

SecureByteArray::~SecureByteArray() { wipe(); }

void SecureByteArray::wipe() {
    overwriteWithZeros();
    clear();
}

void SecureByteArray::overwriteWithZeros() {
    if (isEmpty())
        return;
    // Another holder's bytes, or raw data this array only points at, are not ours to zero.
    detach();
    // Through a volatile pointer, so the stores are not dropped as dead before the release.
    volatile char* bytes = data();
    for (int i = 0; i < size(); ++i)
        bytes[i] = 0;
}

}  // namespace Vorlyn
