#pragma once
// Reads an HLS playlist text (media or master) into a MediaPlaylist, in chunks of any size: an
// unfinished last line waits for the next chunk or for finish(). Six tags are read (target
// duration, version, stream information, segment information, byte range, end of list); every
// other "#" line is passed over. The text is bytes: no character set is decoded. A media playlist
// is complete only through its end-of-list tag; a master playlist also at the end of the input.
// A segment longer than a day, or too short to move the playlist's running length on, is refused,
// so that every segment starts later than the one before it and can be found by its time. A byte
// range without an offset continues the previous item's range of the same URI (RFC 8216).
// A parser serves one playlist text. It logs nothing: its owner reports a playlist that fails.
// Thread: any, one at a time.

#include <cstddef>
#include <string>

#include "audio/MediaPlaylist.h"

namespace Vorlyn {

class M3UParser {
public:
    enum State { New = 0, Parsing = 1, Complete = 2, Failed = 3 };

    M3UParser() = default;
    virtual ~M3UParser() = default;

    // Feeds one chunk. False when the chunk failed the playlist or one of its lines was refused
    // (the lines after that one in the chunk are then dropped); true otherwise, also while the
    // playlist is not yet complete.
    bool parse(const char* data, size_t length);
    bool parse(const std::string& chunk) { return parse(chunk.data(), chunk.size()); }
    // No more text comes: true exactly when the playlist is complete.
    bool finish();

    // Meaningful once finish() returned true.
    const MediaPlaylist& playlist() const { return m_playlist; }
    State state() const { return static_cast<State>(m_parseState); }

private:
    // False when the line was refused.
    bool takeUri(const std::string& line);
    bool takeStreamInformation(const std::string& line);
    bool takeSegmentInformation(const std::string& line);
    bool takeByteRange(const std::string& line);
    // The pending item's byte range takes its offset from the item before it; false when there is
    // no such offset within 32 bits.
    bool continueByteRange();
    void takeTargetDuration(const std::string& line);
    void takeVersion(const std::string& line);
    void endOfList();
    // False when the line was refused by a tag: the chunk's later lines are dropped.
    bool takeLine(const std::string& line);

    MediaPlaylist m_playlist;
    std::string m_lineBuffer;
    PlaylistItem m_currentItem;
    bool m_itemPending = false;
    // The pending item's byte range was given without an offset.
    bool m_byteRangeContinues = false;
    int m_parseState = New;
    int m_version = 0;
};

}  // namespace Vorlyn
