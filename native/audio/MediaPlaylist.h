#pragma once
// A parsed HLS playlist: the segments of a media playlist with their durations, or the variant
// streams of a master playlist with their bandwidths, in playlist order. Each item starts where
// the one before it ends, so a time finds its segment by a binary search.
// Thread: a value; no shared state.

#include <QString>

#include <cstdint>
#include <tuple>
#include <vector>

namespace Vorlyn {

// The bytes of a resource that one segment occupies: `length` bytes from `offset`, or the whole
// resource when `length` is 0.
struct ByteRange {
    uint32_t offset = 0;
    uint32_t length = 0;

    bool whole() const { return length == 0; }
    // The index of the range's last byte, beyond 32 bits when the range ends there.
    uint64_t last() const { return static_cast<uint64_t>(offset) + length - 1; }
    bool operator<(const ByteRange& other) const {
        return std::tie(offset, length) < std::tie(other.offset, other.length);
    }
};

class PlaylistItem {
public:
    virtual ~PlaylistItem() = default;

    const QString& url() const { return m_url; }
    const QString& title() const { return m_title; }
    uint32_t byteRangeLength() const { return m_byteRangeLength; }
    uint32_t byteRangeOffset() const { return m_byteRangeOffset; }
    uint32_t bandwidth() const { return m_bandwidth; }
    double duration() const { return m_duration; }
    double startTime() const { return m_startTime; }
    double endTime() const { return m_startTime + m_duration; }
    ByteRange byteRange() const { return {m_byteRangeOffset, m_byteRangeLength}; }

    // The URI line as read (each byte one Latin-1 character) until the playlist's URLs are
    // resolved against the playlist's own URL.
    QString m_url;
    QString m_title;
    uint32_t m_byteRangeLength = 0;
    uint32_t m_byteRangeOffset = 0;
    uint32_t m_bandwidth = 0;
    double m_duration = 0.0;
    // Set by MediaPlaylist::addItem.
    double m_startTime = 0.0;
};

class MediaPlaylist {
public:
    using Items = std::vector<PlaylistItem>;

    virtual ~MediaPlaylist() = default;

    double totalDuration() const { return m_totalDuration; }
    bool isMaster() const { return m_isMaster; }
    double targetDuration() const { return m_targetDuration; }
    const Items& items() const { return m_items; }

    // Appends a copy that starts where the playlist ended.
    void addItem(const PlaylistItem& item);
    // The item whose [start, end) holds `seconds`, or items().end().
    Items::const_iterator findItem(double seconds) const;
    // Makes each relative item URI absolute against `playlistUrl`, the URL the playlist came from
    // (after redirects), as RFC 3986 resolves references; absolute URIs stay as written.
    void resolveItemUrls(const QString& playlistUrl);

    void setMaster() { m_isMaster = true; }
    void setTargetDuration(double seconds) { m_targetDuration = seconds; }

private:
    double m_totalDuration = 0.0;
    bool m_isMaster = false;
    double m_targetDuration = 0.0;
    Items m_items;
};

}  // namespace Vorlyn
