/*
 * Checks how an extension, and for ".aac" the file's first bytes, select a parser and a media
 * kind. The tables hold the expected class as a type_index, and classOf turns the parser that was
 * made into the same form, with typeid(void) for none. Tests that give a path copy fixtures under
 * a chosen name, so name and content can disagree on purpose. The tests share no state.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <typeindex>
#include <typeinfo>

#include "LibraryTestSupport.h"
#include "library/FormatParsers.h"
#include "library/MediaParserRegistry.h"
#include "library/PDFMediaParser.h"

using namespace Vorlyn;

namespace {

// The class of the parser made; typeid(void) for none.
std::type_index classOf(const boost::shared_ptr<MediaParser>& parser) {
    if (!parser)
        return typeid(void);
    // typeid on a reference to a polymorphic object gives the class of the object itself, such as
    // MP3Parser, and not the declared MediaParser.
    const MediaParser& made = *parser;
    return typeid(made);
}

// One extension as a caller might write it, with the parser and kind expected. At most one of the
// three flags is set in a row, and none where no parser is expected.
struct RegistryCase {
    const wchar_t* extension;
    std::type_index parser;  // typeid(void) for none
    bool audio, video, document;
};

TEST(ParserRegistry, EachExtensionFindsItsParserClassAndKind) {
    const std::type_index none = typeid(void);
    const RegistryCase cases[] = {
        {L"mp3", typeid(MP3Parser), true, false, false},
        {L".mp3", typeid(MP3Parser), true, false, false},
        {L".MP3", typeid(MP3Parser), true, false, false},
        {L"m4a", typeid(M4AParser), true, false, false},
        {L"m4b", typeid(M4AParser), true, false, false},
        {L"aac", typeid(ADTSParser), true, false, false},
        {L"wma", typeid(WMAParser), true, false, false},
        {L"Flac", typeid(FLACParser), true, false, false},
        {L"ogg", typeid(OGGParser), true, false, false},
        {L"aiff", typeid(AIFFParser), true, false, false},
        {L"aif", typeid(AIFFParser), true, false, false},
        {L"wav", typeid(WAVParser), true, false, false},
        // Read by the same TagLib file as WMA, yet video.
        {L"wmv", typeid(WMVParser), false, true, false},
        {L"mp4", typeid(MP4Parser), false, true, false},
        {L"PDF", typeid(PDFMediaParser), false, false, true},
        // Only one leading dot is taken off.
        {L"..mp3", none, false, false, false},
        {L"", none, false, false, false},
        {L".", none, false, false, false},
        {L"mp3 ", none, false, false, false},
        {L"opus", none, false, false, false},
        {L"m3u", none, false, false, false},
    };
    for (const RegistryCase& c : cases) {
        const std::string name = "\"" + QString::fromWCharArray(c.extension).toStdString() + "\"";
        // No path is passed, so "aac" is decided by the extension alone and gets the ADTS parser.
        const boost::shared_ptr<MediaParser> parser = createMediaParser(c.extension);
        EXPECT_EQ(classOf(parser), c.parser) << name;
        EXPECT_EQ(isAudioExtension(c.extension), c.audio) << name;
        EXPECT_EQ(isVideoExtension(c.extension), c.video) << name;
        EXPECT_EQ(isDocumentExtension(c.extension), c.document) << name;
        // The supported set has to be the union of the three kinds: "wmv" counts through video
        // alone, while "opus" belongs to none and is refused.
        EXPECT_EQ(isSupportedMediaExtension(c.extension), c.audio || c.video || c.document) << name;
    }
}

TEST(ParserRegistry, AnAacFilesFirstBytesChooseBetweenADTSAndMP4) {
    QTemporaryDir dir;
    const struct {
        const char* fixture;  // null: no such file
        std::type_index parser;
    } cases[] = {
        {"aac.m4a", typeid(M4AParser)},
        {"tone.aac", typeid(ADTSParser)},
        {"untagged.mp3", typeid(ADTSParser)},  // no ftyp box: the ADTS parser refuses it
        {nullptr, typeid(ADTSParser)},
    };
    for (const auto& c : cases) {
        // Every fixture is copied to the same name, which leaves the bytes as the sole difference.
        // A file that cannot be read still gets a parser, the ADTS one.
        const QString path = c.fixture ? LibraryTest::copyFixture(c.fixture, dir.path(), "track.aac")
                                       : dir.filePath("missing.aac");
        const boost::shared_ptr<MediaParser> parser = createMediaParser(L".aac", path);
        ASSERT_TRUE(parser) << (c.fixture ? c.fixture : "missing");
        EXPECT_EQ(classOf(parser), c.parser) << (c.fixture ? c.fixture : "missing");
        // The next case copies to this name again, and QFile::copy fails when the target exists.
        QFile::remove(path);
    }
    // Only ".aac" names two formats: an MP4 file named ".mp3" still gets the MP3 parser.
    const QString mp4 = LibraryTest::copyFixture("aac.m4a", dir.path(), "track.mp3");
    const boost::shared_ptr<MediaParser> parser = createMediaParser(L"mp3", mp4);
    ASSERT_TRUE(parser);
    EXPECT_EQ(classOf(parser), std::type_index(typeid(MP3Parser)));
}

TEST(ParserRegistry, NormalisingTakesOffOneDotAndLowersTheCase) {
    EXPECT_EQ(normalizeExtension(L".FLAC"), L"flac");
    // One dot of two goes, and the ".mp3" left over matches no parser, which is why "..mp3" finds
    // none in the table above.
    EXPECT_EQ(normalizeExtension(L"..Mp3"), L".mp3");
    EXPECT_EQ(normalizeExtension(L"wav."), L"wav.");
    EXPECT_EQ(normalizeExtension(L""), L"");
}

TEST(ParserRegistry, EveryCallMakesANewParser) {
    const boost::shared_ptr<MediaParser> first = createMediaParser(L"mp3");
    const boost::shared_ptr<MediaParser> second = createMediaParser(L"mp3");
    ASSERT_TRUE(first && second);
    // Both parsers are alive here, so the second cannot have been given the first one's freed
    // address.
    EXPECT_NE(first.get(), second.get());
}

}  // namespace
