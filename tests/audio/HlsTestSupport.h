#pragma once
// What the HLS client's tests share: the stand-in service and the engine's threads in this
// process (tests/net's service fixture), the HLS objects living on TID_FILE as they live on the
// renderer thread in the program, the stand-in's scripted answers, the reference audio of the
// stand-in's tone segments, and an inbox that collects what callbacks report on any thread.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/MediaPlaylist.h"
#include "platform/cef/cef_types.h"

namespace HlsTest {

// The thread the HLS objects of these tests live on.
constexpr CefThreadId kThread = TID_FILE;

// Runs `work` on kThread and waits for it.
bool onHlsThread(const std::function<void()>& work);
// Asks `done` until it holds, for what no inbox hears of (log records); false on the deadline.
bool waitFor(const std::function<bool()>& done, int deadlineMs = 20000);
// "https://www.tarsek.com/standin/scripted/<name>?answer=<a>&answer=<b>...".
std::string scripted(const std::string& name, const std::vector<std::string>& answers);
int hits(const std::string& name);
// The stand-in's bytes of tone segment `index`, and the ADTS audio our demultiplexer makes of them.
std::string segmentBytes(int index);
std::vector<uint8_t> referenceAudio(int index);
// The ADTS audio of a transport stream, as our demultiplexer makes it.
std::vector<uint8_t> demultiplexed(const std::string& transportStream);
// The audio of every segment of the stand-in's playlist at `url` (https://www.tarsek.com/...),
// each segment fetched on its own, a byte range cut from its file, and demultiplexed.
std::vector<uint8_t> playlistAudio(const std::string& url);
// The stand-in's tone playlist on www.tarsek.com, parsed.
Vorlyn::MediaPlaylist tonePlaylist();

// What callbacks reported, in order, from any thread.
class Inbox {
public:
    void add(const std::string& item);
    std::vector<std::string> items() const;
    size_t count(const std::string& item) const;
    // Waits until `done` holds over the items; false on the deadline.
    bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& done, int deadlineMs = 20000) const;
    bool waitForCount(const std::string& item, size_t count, int deadlineMs = 20000) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable mChanged;
    std::vector<std::string> m_items;
};

}  // namespace HlsTest
