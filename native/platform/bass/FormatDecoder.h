#pragma once
// Decodes a container FFmpeg recognises in the content (MP3, AAC in ADTS or MP4, ALAC, FLAC, Ogg
// Vorbis and Opus, WMA and MP3 in ASF, WAV, AIFF) into 16-bit PCM at the source's rate, reading
// through a byte source. A seek to the start opens the stream afresh, so replaying gives the very
// samples of the first play; other seeks start a little before the target and cut what precedes it,
// which is sample-exact where the container's timestamps are (ASF's are milliseconds).
// Thread: one caller at a time.

#include <memory>
#include <string>
#include <optional>

#include "bass/ByteSource.h"
#include "bass/Formats.h"
#include "bass/PcmDecoder.h"
#include "bass/bass.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace bass {

class Container;

class FormatDecoder : public PcmDecoder {
public:
    struct Opened {
        std::unique_ptr<FormatDecoder> decoder;
        const Format* format = nullptr;
        HPLUGIN plugin = 0;
        int error = 0;
        std::string reason;   // why it failed, for the log   // BASS_ERROR_FILEOPEN, BASS_ERROR_FILEFORM or BASS_ERROR_CODEC without a decoder
    };

    // How much the length is worth at creation. The container's own figure is taken where it states
    // one; else Scan counts the packets over a second reader of the source (quick: no decoding), and
    // Exact also decodes where packets do not tell (ASF); else the length is an estimate.
    enum class Length { Estimate, Scan, Exact };

    // Probes and opens `source`. A format whose plug-in is not loaded is BASS_ERROR_FILEFORM.
    static Opened open(std::unique_ptr<ByteSource> source, Length length);
    ~FormatDecoder() override;

    // The stream's bit rate as the container gives or estimates it, 0 when unknown.
    int64_t bitRate() const;
    // Bytes of the source the decoder has consumed so far.
    int64_t sourceOffset() const;

private:
    FormatDecoder(std::unique_ptr<Container> container, AVCodecContext* codec, int stream, uint32_t rate, uint32_t channels);

    Step decodeMore() override;
    bool seekSource(uint64_t frame, bool& exact) override;
    bool restart();
    void adopt(std::unique_ptr<Container> container, AVCodecContext* codec);
    int64_t frameNumber(const AVFrame* frame) const;
    void findLength(Length length);
    std::optional<uint64_t> packetScan() const;
    std::optional<uint64_t> decodeScan() const;

    std::unique_ptr<Container> container_;
    AVCodecContext* codec_ = nullptr;
    int stream_;
    AVStream* st_ = nullptr;
    int64_t startPts_ = 0;
    AVFrame* frame_;
    AVPacket* packet_;
    bool draining_ = false;
};

}  // namespace bass
