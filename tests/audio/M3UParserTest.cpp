// The playlist parser on whole texts and on the same texts fed one byte at a time, and the
// playlist's search by time.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "audio/M3UParser.h"

using namespace Vorlyn;

namespace {

struct Item {
    std::string url;
    double duration;
    double start;
    uint32_t bandwidth;
    uint32_t rangeLength;
    uint32_t rangeOffset;
    std::string title;
};

struct Case {
    const char* name;
    std::string text;
    bool complete;           // what finish answers
    std::vector<Item> items;  // checked when complete
    bool master = false;
    // A tag refuses a line: fed whole, the rest of the text is dropped with it; fed a byte at a
    // time, only that line is, and the text after it completes the playlist.
    bool refusesALine = false;
};

// Every texture of the format the parser reads, and the faults it must catch.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"two whole-second segments",
         "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttps://cdn.tarsek.com/s0.ts\n#EXTINF:9,\nhttps://cdn.tarsek.com/s1.ts\n#EXT-X-ENDLIST\n",
         true,
         {{"https://cdn.tarsek.com/s0.ts", 10, 0, 0, 0, 0, ""}, {"https://cdn.tarsek.com/s1.ts", 9, 10, 0, 0, 0, ""}}},
        {"no end-of-list tag", "#EXTM3U\n#EXTINF:10,\ns0.ts\n#EXTINF:9,\ns1.ts\n", false, {}},
        {"end-of-list tag without line end", "#EXTINF:10,\ns0.ts\n#EXT-X-ENDLIST", true, {{"s0.ts", 10, 0, 0, 0, 0, ""}}},
        {"fractions from version 3", "#EXT-X-VERSION:3\n#EXTINF:9.98, Tone A\ns0.ts\n#EXT-X-ENDLIST\n", true,
         {{"s0.ts", 9.98, 0, 0, 0, 0, "Tone A"}}},
        {"whole seconds before version 3", "#EXTINF:9.98, Tone A\ns0.ts\n#EXT-X-ENDLIST\n", true,
         {{"s0.ts", 9, 0, 0, 0, 0, "Tone A"}}},
        {"a late version tag changes no duration read before it",
         "#EXTINF:9.5,\ns0.ts\n#EXT-X-VERSION:3\n#EXTINF:9.5,\ns1.ts\n#EXT-X-ENDLIST\n", true,
         {{"s0.ts", 9, 0, 0, 0, 0, ""}, {"s1.ts", 9.5, 9, 0, 0, 0, ""}}},
        {"a bare comma ends the duration and gives no title", "#EXT-X-VERSION:4\n#EXTINF:9.9,Tone B\ns0.ts\n#EXT-X-ENDLIST\n",
         true, {{"s0.ts", 9.9, 0, 0, 0, 0, ""}}},
        // Line ends of a carriage return and a line feed, as Windows tools write them: the return
        // belongs to the line end, and only that one return.
        {"CRLF line ends and blank lines", "#EXTINF:10,\r\ns0.ts\r\n\r\n#EXT-X-ENDLIST\r\n", true,
         {{"s0.ts", 10, 0, 0, 0, 0, ""}}},
        {"CRLF with titles, versions and byte ranges",
         "#EXTM3U\r\n#EXT-X-VERSION:3\r\n#EXT-X-TARGETDURATION:5\r\n#EXTINF:4.5, Tone A\r\n#EXT-X-BYTERANGE:1000@0\r\n"
         "all.ts\r\n#EXTINF:4.5, Tone B\r\n#EXT-X-BYTERANGE:800\r\nall.ts\r\n#EXT-X-ENDLIST\r\n",
         true, {{"all.ts", 4.5, 0, 0, 1000, 0, "Tone A"}, {"all.ts", 4.5, 4.5, 0, 800, 1000, "Tone B"}}},
        {"CRLF in a master playlist, its last URI without line end",
         "#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=64000\r\nlow.m3u8\r\n#EXT-X-STREAM-INF:BANDWIDTH=128000\r\nhigh.m3u8\r", true,
         {{"low.m3u8", 0, 0, 64000, 0, 0, ""}, {"high.m3u8", 0, 0, 128000, 0, 0, ""}}, true},
        {"a return inside a line or a second one before its end stays",
         "#EXTINF:10,\ns\r0.ts\r\r\n#EXT-X-ENDLIST\n", true, {{"s\r0.ts\r", 10, 0, 0, 0, 0, ""}}},
        // A range without an offset goes on where the previous range of the same URI ended.
        {"byte ranges", "#EXT-X-BYTERANGE:1000@0\n#EXTINF:5,\nall.ts\n#EXTINF:5,\n#EXT-X-BYTERANGE:0x200\nall.ts\n#EXT-X-ENDLIST\n",
         true, {{"all.ts", 5, 0, 0, 1000, 0, ""}, {"all.ts", 5, 5, 0, 512, 1000, ""}}},
        {"a range without offset after another URI starts at 0",
         "#EXT-X-BYTERANGE:1000@200\n#EXTINF:5,\na.ts\n#EXT-X-BYTERANGE:300\n#EXTINF:5,\nb.ts\n#EXT-X-ENDLIST\n", true,
         {{"a.ts", 5, 0, 0, 1000, 200, ""}, {"b.ts", 5, 5, 0, 300, 0, ""}}},
        {"a continued range beyond 32 bits",
         "#EXT-X-BYTERANGE:4294967295@1\n#EXTINF:5,\na.ts\n#EXT-X-BYTERANGE:1\n#EXTINF:5,\na.ts\n#EXT-X-ENDLIST\n", false, {}},
        {"a byte range of length 0", "#EXTINF:5,\n#EXT-X-BYTERANGE:0@10\nall.ts\n#EXT-X-ENDLIST\n", false, {}, false, true},
        {"a byte range whose offset is no number", "#EXTINF:5,\n#EXT-X-BYTERANGE:100@x\nall.ts\n#EXT-X-ENDLIST\n", false, {}, false, true},
        {"a URI without its tag", "#EXTM3U\ns0.ts\n#EXT-X-ENDLIST\n", false, {}},
        {"a byte-order mark makes the first line a URI", "\xEF\xBB\xBF#EXTM3U\n#EXTINF:10,\ns0.ts\n#EXT-X-ENDLIST\n", false, {}},
        {"two segment tags before one URI", "#EXTINF:10,\n#EXTINF:10,\ns0.ts\n#EXT-X-ENDLIST\n", false, {}, false, true},
        {"the end-of-list tag with an item pending", "#EXTINF:10,\n#EXT-X-ENDLIST\n", false, {}},
        {"a master playlist needs no end-of-list tag",
         "#EXTM3U\n#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\nlow.m3u8\n", true,
         {{"low.m3u8", 0, 0, 64000, 0, 0, ""}}, true},
        {"a master playlist's last URI without line end", "#EXT-X-STREAM-INF:BANDWIDTH=64000\nlow.m3u8", true,
         {{"low.m3u8", 0, 0, 64000, 0, 0, ""}}, true},
        {"the first BANDWIDTH= counts, also inside another name",
         "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=1000,BANDWIDTH=2000\nlow.m3u8\n", true, {{"low.m3u8", 0, 0, 1000, 0, 0, ""}}, true},
        {"a blank line between a variant and its URI", "#EXT-X-STREAM-INF:BANDWIDTH=64000\n\nlow.m3u8\n", false, {}},
        {"a variant without bandwidth", "#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2\"\nlow.m3u8\n", false, {}},
        {"a variant of bandwidth 0", "#EXT-X-STREAM-INF:BANDWIDTH=0\nlow.m3u8\n", false, {}},
        {"an empty text", "", false, {}},
        // Durations a segment cannot have: the running start time would swallow what follows, and
        // a search by time could not find the next segment (inputs the playlist fuzz target once
        // stopped on). The refused line leaves its URI without an item, however the text is fed.
        {"longer than a day", "#EXT-X-VERSION:3\n#EXTINF:1e308,\na.ts\n#EXTINF:2,\nb.ts\n#EXT-X-ENDLIST\n", false, {}},
        {"a whole number of seconds beyond any integer",
         "#EXTINF:99999999999999999999,\na.ts\n#EXTINF:2,\nb.ts\n#EXT-X-ENDLIST\n", false, {}},
        {"just above a day", "#EXTINF:86401,\na.ts\n#EXT-X-ENDLIST\n", false, {}},
        {"too short to move a day on", "#EXT-X-VERSION:3\n#EXTINF:86400,\na.ts\n#EXTINF:1e-300,\nb.ts\n#EXT-X-ENDLIST\n",
         false, {}},
        {"a day", "#EXTINF:86400,\na.ts\n#EXTINF:2,\nb.ts\n#EXT-X-ENDLIST\n", true,
         {{"a.ts", 86400, 0, 0, 0, 0, ""}, {"b.ts", 2, 86400, 0, 0, 0, ""}}},
        {"a tiny first segment", "#EXT-X-VERSION:3\n#EXTINF:1e-300,\na.ts\n#EXTINF:2,\nb.ts\n#EXT-X-ENDLIST\n", true,
         {{"a.ts", 1e-300, 0, 0, 0, 0, ""}, {"b.ts", 2, 1e-300, 0, 0, 0, ""}}},
        // Malformed numbers: no NaN and no negative time reaches the start times.
        {"durations that are not finite or negative read as 0",
         "#EXT-X-VERSION:3\n#EXTINF:nan,\ns0.ts\n#EXTINF:-4,\ns1.ts\n#EXTINF:inf,\ns2.ts\n#EXTINF:2,\ns3.ts\n#EXT-X-ENDLIST\n", true,
         {{"s0.ts", 0, 0, 0, 0, 0, ""}, {"s1.ts", 0, 0, 0, 0, 0, ""}, {"s2.ts", 0, 0, 0, 0, 0, ""}, {"s3.ts", 2, 0, 0, 0, 0, ""}}},
    };
    return all;
}

void expectPlaylist(const Case& c, M3UParser& parser, bool finished) {
    EXPECT_EQ(finished, c.complete);
    EXPECT_EQ(parser.state(), c.complete ? M3UParser::Complete : M3UParser::Failed);
    if (!c.complete)
        return;
    const MediaPlaylist& playlist = parser.playlist();
    EXPECT_EQ(playlist.isMaster(), c.master);
    ASSERT_EQ(playlist.items().size(), c.items.size());
    double end = 0;
    for (size_t i = 0; i < c.items.size(); ++i) {
        const PlaylistItem& item = playlist.items()[i];
        const Item& want = c.items[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(item.url().toLatin1().toStdString(), want.url);
        EXPECT_DOUBLE_EQ(item.duration(), want.duration);
        EXPECT_DOUBLE_EQ(item.startTime(), want.start);
        EXPECT_EQ(item.bandwidth(), want.bandwidth);
        EXPECT_EQ(item.byteRangeLength(), want.rangeLength);
        EXPECT_EQ(item.byteRangeOffset(), want.rangeOffset);
        EXPECT_EQ(item.title().toStdString(), want.title);
        end = item.endTime();
        // Every segment that lasts starts later than the one before and is found at its start.
        if (item.duration() > 0) {
            EXPECT_TRUE(playlist.findItem(item.startTime()) == playlist.items().begin() + i);
        }
    }
    EXPECT_DOUBLE_EQ(playlist.totalDuration(), end);
}

TEST(M3UParser, ReadsEachTextAlikeWholeAndOneByteAtATime) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        M3UParser whole;
        whole.parse(c.text);
        expectPlaylist(c, whole, whole.finish());
        M3UParser bytes;
        for (char b : c.text)
            bytes.parse(&b, 1);
        if (c.refusesALine)
            EXPECT_TRUE(bytes.finish());
        else
            expectPlaylist(c, bytes, bytes.finish());
    }
}

// An empty answer's body may come without bytes behind its pointer.
TEST(M3UParser, AnEmptyBodyIsNoPlaylist) {
    M3UParser parser;
    EXPECT_TRUE(parser.parse(nullptr, 0));
    EXPECT_FALSE(parser.finish());
    EXPECT_EQ(parser.state(), M3UParser::Failed);
}

TEST(M3UParser, ARefusedLineDropsTheRestOfItsChunkButNotLaterChunks) {
    M3UParser parser;
    // The second segment tag is refused: the URI after it in the chunk is dropped, so the item
    // stays pending ...
    EXPECT_FALSE(parser.parse("#EXTINF:10,\n#EXTINF:10,\ns0.ts\n"));
    EXPECT_EQ(parser.state(), M3UParser::Parsing);
    // ... and the next chunk's URI is still taken.
    EXPECT_TRUE(parser.parse("s0.ts\n#EXT-X-ENDLIST\n"));
    EXPECT_TRUE(parser.finish());
    ASSERT_EQ(parser.playlist().items().size(), 1u);
    EXPECT_EQ(parser.playlist().items()[0].url(), QStringLiteral("s0.ts"));
}

TEST(M3UParser, TheDecimalPointDoesNotDependOnTheUsersLocale) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    M3UParser parser;
    parser.parse("#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2.5\n#EXTINF:1.25,\ns0.ts\n#EXT-X-ENDLIST\n");
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_TRUE(parser.finish());
    EXPECT_DOUBLE_EQ(parser.playlist().items()[0].duration(), 1.25);
    EXPECT_DOUBLE_EQ(parser.playlist().targetDuration(), 2.5);
}

TEST(MediaPlaylist, RelativeItemUrisResolveAgainstThePlaylistsUrl) {
    const QString base = QStringLiteral("https://www.tarsek.com/hls/tone/list.m3u8?token=1");
    const struct {
        const char* uri;
        const char* resolved;
    } rows[] = {
        {"tone0.ts", "https://www.tarsek.com/hls/tone/tone0.ts"},
        {"parts/tone1.ts?n=1", "https://www.tarsek.com/hls/tone/parts/tone1.ts?n=1"},
        {"../tone2.ts", "https://www.tarsek.com/hls/tone2.ts"},
        {"/tone3.ts", "https://www.tarsek.com/tone3.ts"},
        {"//cdn.tarsek.com/tone4.ts", "https://cdn.tarsek.com/tone4.ts"},
        {"tone 5.ts", "https://www.tarsek.com/hls/tone/tone%205.ts"},
        // Absolute URIs stay exactly as written.
        {"https://cdn.tarsek.com/a%2Fb.ts?x=%41", "https://cdn.tarsek.com/a%2Fb.ts?x=%41"},
        {"tavik://cdn.tarsek.com/other.ts", "tavik://cdn.tarsek.com/other.ts"},
    };
    MediaPlaylist playlist;
    for (const auto& row : rows) {
        PlaylistItem item;
        item.m_url = QString::fromLatin1(row.uri);
        item.m_duration = 1;
        playlist.addItem(item);
    }
    playlist.resolveItemUrls(base);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(playlist.items()[i].url().toStdString(), rows[i].resolved) << rows[i].uri;
}

TEST(MediaPlaylist, FindsTheItemWhoseIntervalHoldsTheTime) {
    MediaPlaylist playlist;
    for (double duration : {10.0, 9.0, 0.0, 1.5}) {
        PlaylistItem item;
        item.m_duration = duration;
        playlist.addItem(item);
    }
    const struct {
        double time;
        int index;  // -1: the end
    } rows[] = {{-0.1, -1}, {0, 0}, {9.999, 0}, {10, 1}, {18.9, 1}, {19, 3}, {20.49, 3}, {20.5, -1}, {1e300, -1}};
    for (const auto& row : rows) {
        const auto found = playlist.findItem(row.time);
        const int index = found == playlist.items().end() ? -1 : static_cast<int>(found - playlist.items().begin());
        EXPECT_EQ(index, row.index) << row.time;
    }
    const MediaPlaylist empty;
    EXPECT_TRUE(empty.findItem(0) == empty.items().end());
}

}  // namespace
