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

    const QString& url() const { return mUrl; }
    const QString& title() const { return mTitle; }
    uint32_t byteRangeLength() const { return mByteRangeLength; }
    uint32_t byteRangeOffset() const { return mByteRangeOffset; }
    uint32_t bandwidth() const { return mBandwidth; }
    double duration() const { return mDuration; }
    double startTime() const { return mStartTime; }
    double endTime() const { return mStartTime + mDuration; }
    ByteRange byteRange() const { return {mByteRangeOffset, mByteRangeLength}; }

    // The URI line as read (each byte one Latin-1 character) until the playlist's URLs are
    // resolved against the playlist's own URL.
    QString mUrl;
    QString mTitle;
    uint32_t mByteRangeLength = 0;
    uint32_t mByteRangeOffset = 0;
    uint32_t mBandwidth = 0;
    double mDuration = 0.0;
    // Set by MediaPlaylist::addItem.
    double mStartTime = 0.0;
};

class MediaPlaylist {
public:
    using Items = std::vector<PlaylistItem>;

    virtual ~MediaPlaylist() = default;

    double totalDuration() const { return mTotalDuration; }
    bool isMaster() const { return mIsMaster; }
    double targetDuration() const { return mTargetDuration; }
    const Items& items() const { return mItems; }

    // Appends a copy that starts where the playlist ended.
    void addItem(const PlaylistItem& item);
    // The item whose [start, end) holds `seconds`, or items().end().
    Items::const_iterator findItem(double seconds) const;
    // Makes each relative item URI absolute against `playlistUrl`, the URL the playlist came from
    // (after redirects), as RFC 3986 resolves references; absolute URIs stay as written.
    void resolveItemUrls(const QString& playlistUrl);

    void setMaster() { mIsMaster = true; }
    void setTargetDuration(double seconds) { mTargetDuration = seconds; }

private:
    double mTotalDuration = 0.0;
    bool mIsMaster = false;
    double mTargetDuration = 0.0;
    Items mItems;
};

}  // namespace Vorlyn
