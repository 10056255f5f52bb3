/*
 * Strings and numbers all leave through the sized text(), which loops until the bytes are out or
 * ok_ turns false. Numbers are built from the last digit backwards in stack buffers.
 */
#include "breakpad/DumpWriter.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace breakpad {

void DumpWriter::text(const char* text) {
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    this->text(text, length);
}

void DumpWriter::text(const char* text, size_t length) {
    while (ok_ && length > 0) {
        const ssize_t written = is_socket_ ? ::send(fd_, text, length, MSG_NOSIGNAL) : ::write(fd_, text, length);
        // Interrupted before any byte went out: the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok_ = false;
            return;
        }
        // A call may take only part: 3 of 10 bytes leaves 7 for the next round.
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void DumpWriter::decimal(long long value) {
    char digits[24];
    size_t at = sizeof digits;
    // Negated digit by digit, so the most negative value needs no wider type.
    const bool negative = value < 0;
    do {
        // For -42 the remainders are -2 and -4, giving '2', then '4' before it.
        const int digit = static_cast<int>(value % 10);
        digits[--at] = static_cast<char>('0' + (negative ? -digit : digit));
        value /= 10;
    } while (value != 0);
    if (negative)
        digits[--at] = '-';
    text(digits + at, sizeof digits - at);
}

void DumpWriter::hex(uintptr_t value) {
    // The largest value fills this exactly, leaving no terminator.
    char digits[2 + 2 * sizeof(uintptr_t)];
    size_t at = sizeof digits;
    do {
        digits[--at] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    digits[--at] = 'x';
    digits[--at] = '0';
    text(digits + at, sizeof digits - at);
}

}  // namespace breakpad
