#pragma once
// A parsed HLS playlist: the segments of a media playlist with their durations, or the variant
// streams of a master playlist with their bandwidths, in playlist order. Each item starts where
// the one before it ends, so a time finds its segment by a binary search.
// Thread: a value; no shared state.

#include <QString>

#include <cstdint>
#include <vector>

namespace Vorlyn {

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

    // The URI line as read: neither trimmed nor resolved, each byte one Latin-1 character.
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

    void setMaster() { mIsMaster = true; }
    void setTargetDuration(double seconds) { mTargetDuration = seconds; }

private:
    double mTotalDuration = 0.0;
    bool mIsMaster = false;
    double mTargetDuration = 0.0;
    Items mItems;
};

}  // namespace Vorlyn
