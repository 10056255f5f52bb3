#pragma once
// Writes a sine tone as an audio file through FFmpeg's encoders and muxers: 440 Hz on the first
// channel and 660 Hz on the second, at half of full scale, so a test can tell the channels apart
// and find the tone in what a decoder gives back. The benchmark's longer files add harmonics and
// noise, so the codecs have real work to do, or are music-like throughout, for work that looks at
// how the sound changes (fingerprints).

#include <string>

namespace ToneFile {

struct Spec {
    const char* muxer;     // FFmpeg's output format name ("mp3", "adts", "ipod", ...)
    const char* encoder;   // FFmpeg's encoder name ("libmp3lame", "aac", ...)
    int rate;
    int channels;
    double seconds;
    int bitRate;           // 0 for the encoder's default
    bool rich = false;     // harmonics and noise beside the tone
    const char* muxerOptions = nullptr;  // FFmpeg muxer options, "key=value:key=value"
    bool music = false;    // musicSample in place of the tone
    const char* tags = nullptr;  // the file's tags, "title=...:artist=...:album=..."
};

// Empty on success, else what failed.
std::string write(const std::string& path, const Spec& spec);

// The sample value of channel `channel` at frame `frame`, in -1..1 (before encoding).
double toneSample(int channel, long frame, int rate, bool rich);

// A music-like piece in -1..1 that never repeats exactly: drums, a bass line, chords and a melody
// at 120 beats a minute, with a new melody every eight bars; the channels differ in their mix. The
// same on every call (random access, no state).
double musicSample(int channel, long frame, int rate);

constexpr double kLeftHz = 440.0;
constexpr double kRightHz = 660.0;
constexpr double kAmplitude = 0.5;

}  // namespace ToneFile
