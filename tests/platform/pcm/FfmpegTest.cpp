// FFmpeg is loaded when the layers first need it, not with the program that links them: a web
// process or a start before any playback never pays for its libraries.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "pcm/Ffmpeg.h"
#include "pcm/Resampler.h"
#include "support/UnboundFunctions.h"

namespace {

bool loaded(const std::string& soname) {
    void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

const std::vector<std::string>& ffmpegLibraries() {
    static const std::vector<std::string> names{
        "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR), "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
        "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR),
        "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR)};
    return names;
}

TEST(Ffmpeg, IsLoadedAtItsFirstUseAndNotBefore) {
    for (const std::string& name : ffmpegLibraries()) EXPECT_FALSE(loaded(name)) << name << " was loaded with the program";

    std::string error = "unchanged";
    ASSERT_TRUE(pcm::loadFfmpeg(&error));
    EXPECT_EQ(error, "");
    for (const std::string& name : ffmpegLibraries()) EXPECT_TRUE(loaded(name)) << name;
    EXPECT_NE(pcm::ff().avcodec_find_decoder(AV_CODEC_ID_FLAC), nullptr);

    // The loaded functions do the work: a second of 48 kHz stereo becomes 44.1 kHz mono.
    pcm::Resampler resampler(pcm::SampleSpec::s16(44100, 1));
    std::vector<int16_t> stereo(2 * 48000, 1000);
    const uint8_t* planes[] = {reinterpret_cast<const uint8_t*>(stereo.data())};
    std::vector<uint8_t> out;
    ASSERT_TRUE(resampler.convert(planes, 48000, pcm::SampleSpec::s16(48000, 2), out));
    resampler.drain(out);
    EXPECT_NEAR(static_cast<double>(out.size()) / 2, 44100, 2);
}

TEST(Ffmpeg, ALoadBindsEveryFunctionOfTheTable) {
    ASSERT_TRUE(pcm::loadFfmpeg());
    EXPECT_EQ(TestSupport::unboundFunctions(pcm::ff()), "") << "the members left null, by position";
}

}  // namespace
