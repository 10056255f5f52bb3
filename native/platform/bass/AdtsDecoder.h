#pragma once
// Decodes AAC in ADTS frames read through user-file procs: an own frame reader (no probing, which
// could seek to the end of a file still arriving) feeds FFmpeg's AAC decoder. A read answering 0
// means "nothing yet": the partial frame stays and the next read asks again. Seeks map the frame
// proportionally to a file offset; the reader then finds the next frame header itself.
// Thread: one caller at a time; the procs run on the caller's thread.

#include <memory>
#include <string>
#include <vector>

#include "bass/AdtsReader.h"
#include "bass/PcmDecoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace bass {

class AdtsDecoder : public PcmDecoder {
public:
    struct Opened {
        std::unique_ptr<AdtsDecoder> decoder;
        int error = 0;
        std::string reason;   // why it failed, for the log   // BASS_ERROR_FILEFORM: no complete frame without waiting; BASS_ERROR_FILEOPEN: a refused seek
    };

    // Reads until the first frame's format is known and never waits. With `prescan` it reads the whole
    // file for an exact length (stopping early where a read answers 0) and seeks back to 0; else the
    // length is estimated from the length proc and the mean frame size.
    static Opened open(std::shared_ptr<UserFile> file, bool prescan);
    ~AdtsDecoder() override;

private:
    AdtsDecoder(std::unique_ptr<AdtsReader> reader, AVCodecContext* codec, const AVFrame* first);

    Step decodeMore() override;
    bool seekSource(uint64_t frame, bool& exact) override;
    // Frames and bytes read so far: the prescan's count, or the first frame alone.
    void findLength(uint64_t packets, uint64_t bytes, bool exact);

    std::unique_ptr<AdtsReader> reader_;
    AVCodecContext* codec_;
    AVFrame* frame_;
    AVPacket* packet_;
    std::vector<uint8_t> current_;
    uint32_t framesPerPacket_;
    uint64_t fileLength_ = 0;
    bool draining_ = false;
};

}  // namespace bass
