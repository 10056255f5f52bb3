// Feeds arbitrary bytes to the HLS playlist parser as a server's answer arrives: the first byte
// sets the size of the chunks the rest is cut into. Whatever the text, the parser ends in a final
// state, and a complete playlist keeps its items in order: each starts where the one before ends,
// the total is the last one's end, and a search by time finds the item whose interval holds it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/M3UParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t chunk = data[0] % 32 + 1;
    Vorlyn::M3UParser parser;
    for (size_t at = 1; at < size; at += chunk)
        parser.parse(reinterpret_cast<const char*>(data + at), std::min(chunk, size - at));
    const bool complete = parser.finish();
    if (complete != (parser.state() == Vorlyn::M3UParser::Complete) || parser.state() < Vorlyn::M3UParser::Complete)
        abort();
    if (!complete)
        return 0;
    const Vorlyn::MediaPlaylist& playlist = parser.playlist();
    double end = 0;
    for (const Vorlyn::PlaylistItem& item : playlist.items()) {
        if (item.startTime() != end || !(item.duration() >= 0) || !std::isfinite(item.duration()))
            abort();
        end = item.endTime();
        const auto found = playlist.findItem(item.startTime());
        if (item.duration() > 0 && (found == playlist.items().end() || found->startTime() > item.startTime() ||
                                    !(item.startTime() < found->endTime())))
            abort();
    }
    if (playlist.totalDuration() != end || playlist.findItem(end) != playlist.items().end() ||
        playlist.findItem(-1) != playlist.items().end())
        abort();
    return 0;
}
