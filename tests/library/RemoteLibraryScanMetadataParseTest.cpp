// Remote library listings into track maps, chunk by chunk: the header's columns as keys, records
// split between chunks, the last line at the end of the stream, and the chunk statuses that stop
// a scan.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <string>
#include <vector>

#include "library/RemoteLibraryScanMetadataParse.h"

using namespace Vorlyn;
using Parse = RemoteLibraryScanMetadataParse;

namespace {

// The chunks' statuses, and the maps as compact JSON, one per line.
struct Result {
    std::vector<int> statuses;
    std::string maps;
};

Result parseChunks(const std::vector<std::string>& chunks, bool lastIsEndOfStream = true) {
    Parse parse;
    Result result;
    QVariantList maps;
    for (size_t i = 0; i < chunks.size(); ++i) {
        std::vector<char> chunk(chunks[i].begin(), chunks[i].end());
        // A chunk as the coordinator reuses it: longer than the bytes read into it.
        chunk.resize(chunk.size() + 5, 'Z');
        result.statuses.push_back(parse.parseChunk(chunk, static_cast<int>(chunks[i].size()), &maps,
                                                   lastIsEndOfStream && i + 1 == chunks.size()));
    }
    for (const QVariant& map : maps)
        result.maps += QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact).toStdString() + "\n";
    return result;
}

}  // namespace

TEST(RemoteLibraryScanMetadataParse, MakesOneMapPerRecordKeyedByTheHeader) {
    const struct {
        const char* name;
        std::vector<std::string> chunks;  // the last one is parsed as the end of the stream
        std::string maps;
        std::vector<int> statuses;
    } cases[] = {
        {"LF", {"a,b\nx,y\n"}, "{\"a\":\"x\",\"b\":\"y\"}\n", {Parse::Complete}},
        {"CR LF", {"a,b\r\nx,y\r\n"}, "{\"a\":\"x\",\"b\":\"y\"}\n", {Parse::Complete}},
        {"a lone CR joins the lines: a header of three columns", {"a,b\rx,y\n"}, "", {Parse::Complete}},
        {"blanks", {"a,b\n  x  ,\"  y  \"\n"}, "{\"a\":\"x\",\"b\":\"  y  \"}\n", {Parse::Complete}},
        {"quotes", {"a,b,c\n\"a\"\"b\",\"a,b\",\"q\"junk\n"}, "{\"a\":\"a\\\"b\",\"b\":\"a,b\",\"c\":\"q\"}\n", {Parse::Complete}},
        {"empty fields", {"a,b\nx,\n,\n"}, "{\"a\":\"x\",\"b\":\"\"}\n{\"a\":\"\",\"b\":\"\"}\n", {Parse::Complete}},
        {"blank lines are no records", {"a\n\n   \nx\n"}, "{\"a\":\"x\"}\n", {Parse::Complete}},
        {"fewer fields leave keys out", {"a,b,c\nx\n"}, "{\"a\":\"x\"}\n", {Parse::Complete}},
        {"the later of two columns of one name", {"a,b,a\n1,2,3\n"}, "{\"a\":\"3\",\"b\":\"2\"}\n", {Parse::Complete}},
        {"UTF-8", {"t\nCaf\xc3\xa9 \xe2\x99\xab\n"}, "{\"t\":\"Caf\xc3\xa9 \xe2\x99\xab\"}\n", {Parse::Complete}},
        {"a record split between chunks counts once, whole", {"a,b\nx1,y1\nx2,", "y2\nx3,y3\n"},
         "{\"a\":\"x1\",\"b\":\"y1\"}\n{\"a\":\"x2\",\"b\":\"y2\"}\n{\"a\":\"x3\",\"b\":\"y3\"}\n",
         {Parse::Unfinished, Parse::Complete}},
        {"a CR LF pair split between chunks", {"a,b\r\nx,y\r", "\nz,w\r\n"},
         "{\"a\":\"x\",\"b\":\"y\"}\n{\"a\":\"z\",\"b\":\"w\"}\n", {Parse::Unfinished, Parse::Complete}},
        {"a header split between chunks", {"al", "pha,beta\nx,y\n"}, "{\"alpha\":\"x\",\"beta\":\"y\"}\n",
         {Parse::Unfinished, Parse::Complete}},
        {"a quoted field split between chunks", {"a\n\"x,", "y\"\n"}, "{\"a\":\"x,y\"}\n", {Parse::Unfinished, Parse::Complete}},
        {"a doubled quote split between chunks", {"a,b\nx,\"q\"", "\"r\"\n"}, "{\"a\":\"x\",\"b\":\"q\\\"r\"}\n",
         {Parse::Unfinished, Parse::Complete}},
        // The chunk's last quote looks like a closing one, making a field too many until the rest comes.
        {"a quote never closed where a field too many would be", {"a\nx,\"q\"", "\"r"}, "",
         {Parse::Unfinished, Parse::Unfinished}},
        {"a last line without a line end counts at the end of the stream", {"a,b\nx,y"}, "{\"a\":\"x\",\"b\":\"y\"}\n",
         {Parse::Complete}},
        {"and when the end comes as an empty chunk", {"a,b\nx,y", ""}, "{\"a\":\"x\",\"b\":\"y\"}\n",
         {Parse::Unfinished, Parse::Complete}},
        // Every record came whole before the end: nothing is unfinished, whatever the line ends.
        {"a CR LF listing whose end comes as an empty chunk", {"a,b\r\nx,y\r\n", ""}, "{\"a\":\"x\",\"b\":\"y\"}\n",
         {Parse::Complete, Parse::Complete}},
        {"an LF listing whose end comes as an empty chunk", {"a,b\nx,y\n", ""}, "{\"a\":\"x\",\"b\":\"y\"}\n",
         {Parse::Complete, Parse::Complete}},
        {"a short last line without a line end is dropped", {"a,b\nx"}, "", {Parse::Unfinished}},
        {"an open quote at the end of the stream is dropped", {"a\nx\n\"y"}, "{\"a\":\"x\"}\n", {Parse::Unfinished}},
        {"a header alone", {"a,b\n"}, "", {Parse::Complete}},
    };
    for (const auto& c : cases) {
        const Result result = parseChunks(c.chunks);
        EXPECT_EQ(result.maps, c.maps) << c.name;
        EXPECT_EQ(result.statuses, c.statuses) << c.name;
    }
}

TEST(RemoteLibraryScanMetadataParse, ExtraFieldsFailTheChunkWhateverFollowsInIt) {
    const struct {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<int> statuses;
    } cases[] = {
        {"one field too many", {"a,b\nx,y,z\n"}, {Parse::ExtraFields}},
        // The open quote at the chunk's end would report a later error that must not hide the first.
        {"followed by a record the chunk cuts inside quotes", {"a,b\nx,y,z\n\"open"}, {Parse::ExtraFields}},
        {"in a record completed by the next chunk", {"a,b\nx,", "y,z\n"}, {Parse::Unfinished, Parse::ExtraFields}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseChunks(c.chunks, false).statuses, c.statuses) << c.name;
}

TEST(RemoteLibraryScanMetadataParse, ARecordOutgrowingTheLimitFailsInsteadOfBeingScannedAgainAndAgain) {
    Parse parse;
    QVariantList maps;
    std::vector<char> header = {'a', '\n', 'x', '\n'};
    ASSERT_EQ(parse.parseChunk(header, 4, &maps, false), Parse::Complete);
    std::vector<char> chunk(10240, 'y');
    int status = Parse::Unfinished;
    size_t fed = 0;
    while (status == Parse::Unfinished && fed <= Parse::kMaxPendingBytes + chunk.size()) {
        status = parse.parseChunk(chunk, static_cast<int>(chunk.size()), &maps, false);
        fed += chunk.size();
    }
    EXPECT_EQ(status, Parse::ExtraFields);
    EXPECT_GT(fed, Parse::kMaxPendingBytes);
    EXPECT_LE(fed, Parse::kMaxPendingBytes + chunk.size());
    EXPECT_EQ(maps.size(), 1);
}

// Counts the fields the scanner reports, each scan of a kept record reporting its fields again.
class CountingParse : public Parse {
public:
    void onField(const char* text, int length, int offset, int fieldIndex) override {
        ++fields;
        Parse::onField(text, length, offset, fieldIndex);
    }
    int fields = 0;
};

// A long line came in blocks without a line end: each block made a scan of all that came before,
// and a decode of its growing field, so a line of a megabyte took the scan of fifty (tens of
// seconds of a sanitized build on a busy machine).
TEST(RemoteLibraryScanMetadataParse, ARecordCutOverManyChunksIsScannedOnceItsLineEnds) {
    CountingParse parse;
    QVariantList maps;
    std::vector<char> header = {'a', ',', 'b', '\n'};
    ASSERT_EQ(parse.parseChunk(header, 4, &maps, false), Parse::Complete);
    parse.fields = 0;
    std::vector<char> chunk(10240, 'y');
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(parse.parseChunk(chunk, static_cast<int>(chunk.size()), &maps, false), Parse::Unfinished);
    std::vector<char> end = {',', 'z', '\r', '\n'};
    EXPECT_EQ(parse.parseChunk(end, 4, &maps, false), Parse::Complete);
    EXPECT_EQ(parse.fields, 2) << "the record's two fields, reported once";
    ASSERT_EQ(maps.size(), 1);
    EXPECT_EQ(maps[0].toMap().value("a").toString().size(), 50 * 10240);
    EXPECT_EQ(maps[0].toMap().value("b").toString(), "z");
}

TEST(RemoteLibraryScanMetadataParse, AnyChunkingGivesTheMapsOfTheWholeText) {
    const std::string text =
        "id,title,artist\r\n1,\"Song, \"\"one\"\"\",A\r\n2,  Two  ,\"B\r\nC\"\r\n\r\n3,Three,D\r\n4,Four,E";
    const Result whole = parseChunks({text});
    ASSERT_EQ(std::count(whole.maps.begin(), whole.maps.end(), '\n'), 4) << whole.maps;
    for (size_t size = 1; size <= text.size(); ++size) {
        std::vector<std::string> chunks;
        for (size_t at = 0; at < text.size(); at += size)
            chunks.push_back(text.substr(at, size));
        chunks.push_back("");
        EXPECT_EQ(parseChunks(chunks).maps, whole.maps) << "chunks of " << size;
    }
}
