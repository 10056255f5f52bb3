#include "HlsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "audio/M3UParser.h"
#include "audio/MPEG2TSFilter.h"
#include "net/ServiceFixture.h"

namespace HlsTest {

bool onHlsThread(const std::function<void()>& work) { return NetTest::runOn(kThread, work); }

// `done` runs on the calling thread and is tried before the deadline, so a condition that already
// holds succeeds at once. False means the time ran out or the HLS thread could not run the work.
bool waitFor(const std::function<bool()>& done, int deadlineMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Each turn waits for the HLS thread to have run what was posted to it meanwhile.
        if (!onHlsThread([] {})) return false;
        std::this_thread::yield();
    }
    return true;
}

// Answers {"404", "200~hls1"} end the URL in "?answer=404&answer=200~hls1". They are inserted as
// they are, so the caller must escape reserved characters.
std::string scripted(const std::string& name, const std::vector<std::string>& answers) {
    std::string url = "https://www.tarsek.com/standin/scripted/" + name;
    for (size_t i = 0; i < answers.size(); ++i)
        url += (i == 0 ? "?answer=" : "&answer=") + answers[i];
    return url;
}

int hits(const std::string& name) { return NetTest::standinHits(name); }

std::string segmentBytes(int index) { return NetTest::standinGet("/standin/hls/tone" + std::to_string(index) + ".ts"); }

std::vector<uint8_t> demultiplexed(const std::string& transportStream) {
    auto builder = std::make_shared<Vorlyn::Audio::SegmentBufferBuilder>();
    auto buffer = std::make_shared<Vorlyn::Audio::SegmentBuffer>(0, 0);
    // The builder needs its buffer before the filter writes, as the audio is collected there.
    builder->setSegmentBuffer(buffer);
    Vorlyn::Audio::MPEG2TSFilter filter(builder);
    unsigned written = 0;
    filter.write(transportStream.data(), static_cast<unsigned>(transportStream.size()), &written);
    std::vector<uint8_t> audio(buffer->size());
    buffer->read(audio.data(), buffer->size(), 0);
    return audio;
}

std::vector<uint8_t> referenceAudio(int index) { return demultiplexed(segmentBytes(index)); }

// `url` must start with the host below, which is cut off by length alone. It should be the address
// a redirect leads to, because relative segment names are resolved against it.
std::vector<uint8_t> playlistAudio(const std::string& url) {
    const std::string host = "https://www.tarsek.com";
    Vorlyn::M3UParser parser;
    const std::string text = NetTest::standinGet(url.substr(host.size()));
    EXPECT_TRUE(parser.parse(text) && parser.finish()) << text;
    Vorlyn::MediaPlaylist playlist = parser.playlist();
    playlist.resolveItemUrls(QString::fromStdString(url));
    std::vector<uint8_t> audio;
    for (const Vorlyn::PlaylistItem& item : playlist.items()) {
        std::string bytes = NetTest::standinGet(item.url().toStdString().substr(host.size()));
        if (!item.byteRange().whole()) bytes = bytes.substr(item.byteRangeOffset(), item.byteRangeLength());
        const std::vector<uint8_t> part = demultiplexed(bytes);
        audio.insert(audio.end(), part.begin(), part.end());
    }
    return audio;
}

Vorlyn::MediaPlaylist tonePlaylist() {
    Vorlyn::M3UParser parser;
    const std::string text = NetTest::standinGet("/standin/scripted/playlist-text?answer=200~tone.m3u8");
    EXPECT_TRUE(parser.parse(text) && parser.finish()) << text;
    return parser.playlist();
}

void Inbox::add(const std::string& item) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_items.push_back(item);
    mChanged.notify_all();
}

std::vector<std::string> Inbox::items() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_items;
}

size_t Inbox::count(const std::string& item) const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return static_cast<size_t>(std::count(m_items.begin(), m_items.end(), item));
}

// `done` runs with the mutex held, so it must look only at the list it is given: calling items()
// or count() from it would lock the same mutex again.
bool Inbox::waitUntil(const std::function<bool(const std::vector<std::string>&)>& done, int deadlineMs) const {
    std::unique_lock<std::mutex> hold(m_mutex);
    return mChanged.wait_for(hold, std::chrono::milliseconds(deadlineMs), [&] { return done(m_items); });
}

// Satisfied by `count` or more, so items that arrive in a burst cannot be missed.
bool Inbox::waitForCount(const std::string& item, size_t count, int deadlineMs) const {
    return waitUntil(
        [&](const std::vector<std::string>& items) {
            return static_cast<size_t>(std::count(items.begin(), items.end(), item)) >= count;
        },
        deadlineMs);
}

}  // namespace HlsTest
