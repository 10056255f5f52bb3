#pragma once
// What the audio library's user-file procedures read an HLS stream through: bytes as they are
// available, a fixed length and a move of the read position.
// Thread: the audio library's threads; implementations guard their own state.

#include <QtPlugin>

#include <cstdint>

namespace Vorlyn {
namespace Audio {

class CustomStreamFile {
public:
    // Bytes copied; 0 when nothing is available yet, -1 at the end of the stream.
    virtual int32_t read(void* buffer, uint32_t length) = 0;
    virtual uint64_t getLength() = 0;
    virtual bool seek(uint64_t offset) = 0;

protected:
    // Never deleted through this interface: its owners hold the implementing object.
    ~CustomStreamFile() = default;
};

}  // namespace Audio
}  // namespace Vorlyn

Q_DECLARE_INTERFACE(Vorlyn::Audio::CustomStreamFile, "CustomStreamFile")
