// Feeds arbitrary bytes to the local peer's frame reader, as a connection would deliver them, and
// each frame's payload to the reading of its text. The frames read must not depend on how the
// bytes are split, frames written again must read back the same, what the reader says it holds
// must add up, and a payload's text never holds more characters than the payload has bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QByteArray>

#include "Util/src/QtLocalPeer.h"

namespace {

struct Read {
    std::vector<std::pair<bool, QByteArray>> frames;
    bool refused = false;
};

Read readAll(const std::vector<QByteArray>& parts) {
    QtLocalPeer::ReceiveBuffer buffer;
    Read read;
    for (const QByteArray& part : parts) {
        int offset = 0;
        while (offset < part.size()) {
            bool ack = false;
            QByteArray payload;
            quint32 length = 0;
            const int before = offset;
            const qint64 heldBefore = buffer.heldBytes();
            const auto step = buffer.take(part, offset, ack, payload, length);
            if (offset < before || offset > part.size()) abort();
            // Unfinished bytes are held, never more than came in; a frame's size covers what is held.
            if (step == QtLocalPeer::ReceiveBuffer::Step::NeedMore &&
                (buffer.heldBytes() > heldBefore + (offset - before) || !buffer.partial()))
                abort();
            if (buffer.expectedBytes() >= 0 && buffer.expectedBytes() < buffer.heldBytes()) abort();
            if (step == QtLocalPeer::ReceiveBuffer::Step::TooLong) {
                if (length <= QtLocalPeer::kMaxMessageBytes)
                    abort();
                read.refused = true;
                return read;
            }
            if (step == QtLocalPeer::ReceiveBuffer::Step::Frame) {
                if (QtLocalPeer::decodePayload(payload).size() > payload.size()) abort();
                read.frames.emplace_back(ack, payload);
            }
        }
    }
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes choose where the rest is split.
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 2, int(size - 2));
    const int first = bytes.isEmpty() ? 0 : data[0] % (bytes.size() + 1);
    const int second = first + (bytes.size() - first == 0 ? 0 : data[1] % (bytes.size() - first + 1));

    const Read whole = readAll({bytes});
    const Read split = readAll({bytes.left(first), bytes.mid(first, second - first), bytes.mid(second)});
    if (whole.frames != split.frames || whole.refused != split.refused)
        abort();

    QByteArray again;
    for (const auto& [ack, payload] : whole.frames)
        again += QtLocalPeer::encodeFrame(ack, payload);
    if (readAll({again}).frames != whole.frames)
        abort();
    return 0;
}
