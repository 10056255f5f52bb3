#pragma once
// The decoder of the fingerprinting path: it opens a local audio file as a decode-only stream of
// the audio library, hands out its PCM one second at a time until the end, and frees it again.
// A decoder holds at most one open file and may decode any number of files one after another:
// StartDecode, StepDecode until it returns false, EndDecode (also after a failed start or step;
// harmless when nothing is open). It also lists, as a fixed table, the extensions it offers for
// fingerprinting; it never checks a path against them.
// The audio library must be initialised in the process (the audio system's set-up does that); a
// decoder never initialises it nor changes its configuration.
// Thread: one thread at a time per decoder; decoders on different threads each hold their own
// stream. Failures are logged (component "Decoder") and reported by false; nothing is thrown.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/bass/bass.h"

namespace Vorlyn {

// The decoded PCM: interleaved integer samples, 2 bytes each unless the stream says 8-bit.
struct AudioFormat {
    int32_t channels = 0;
    int32_t bytesPerSample = 0;
    int32_t sampleRate = 0;

    bool isValid() const { return channels > 0 && bytesPerSample > 0 && sampleRate > 0; }
};

}  // namespace Vorlyn

class IDecoder {
public:
    virtual ~IDecoder();

    // Opens `path` and decodes and discards its first `startSeconds` seconds (a negative value is
    // logged and taken as 0); `format` is zeroed first and set on success. Refused while a file is
    // open, which stays open.
    virtual bool StartDecode(const std::wstring& path, int32_t startSeconds, Vorlyn::AudioFormat& format) = 0;
    // Replaces `buffer` with the next chunk (at most one second). True: a chunk, more to come.
    // False with `finished`: the end; `buffer` holds the last chunk when this call decoded it, or
    // is empty. False without `finished`: a failure, `buffer` empty.
    virtual bool StepDecode(std::vector<unsigned char>& buffer, bool& finished) = 0;
    // Frees the open stream; false when none is open (not logged) or the audio library refused
    // (the stream stays open and a later call tries again).
    virtual bool EndDecode() = 0;

    // ".aac", ".aif", ".aiff", ".flac", ".m4a", ".mp3", ".ogg", ".wav", ".wma".
    virtual std::set<std::string> getSupportedExtensions() const = 0;
    // Whether `extension` (with its dot) is one of those, exactly, case included. The first
    // argument is not read.
    virtual bool isSupportedExtension(int unused, const std::string& extension) const = 0;

    // Opens `path` decode-only and reads its channel information. On success the caller owns
    // `stream` and frees it with BASS_StreamFree. When the stream opened but its information could
    // not be read the result is false and `stream` is still handed out, to be freed as well; when
    // it did not open `stream` is 0.
    static bool openAndGetInfo(const std::wstring& path, HSTREAM& stream, BASS_CHANNELINFO& info);
};

// A new decoder over the audio library; creating one touches no library state.
boost::shared_ptr<IDecoder> createDecoder();
