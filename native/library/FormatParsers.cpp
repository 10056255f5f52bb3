/*
 * Gives each audio and video format its own way to open a file with TagLib and to read what
 * differs between tag formats: album artist, disc number, cover art, and for some formats a store
 * track id, the kind or the length. A parser's createTagLibFile() picks the concrete TagLib class,
 * and its other methods cast the file back to that class to reach the tag. Overloads of
 * albumArtistOf, discNumberOf and pictureOf then choose the key by the tag's type. MP3 and ADTS
 * files are also checked for real audio by following frame headers, since a header-like pattern
 * alone proves little.
 */
#include "library/FormatParsers.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <climits>
#include <cstdint>
#include <iterator>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegheader.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include "library/AudioMetadataUtil.h"
#include "library/TagLibCalls.h"

namespace Vorlyn {

namespace {

// The keys each kind of tag holds the three shared fields under.

bool albumArtistOf(TagLib::ID3v2::Tag* tag, QString& albumArtist) {
    // TPE2 is formally the band or orchestra, but taggers commonly keep the album artist there.
    return ReadTextFromID3v2Tag("TPE2", tag, albumArtist);
}

// Whether the frame exists in `found`; the answer is the reading of its text.
bool discNumberOf(TagLib::ID3v2::Tag* tag, int& discNumber, bool& found) {
    QString text;
    found = ReadTextFromID3v2Tag("TPOS", tag, text);
    // found stays true when the frame exists but its text gives no number. Callers with a second
    // tag rely on this to tell a missing frame from an unreadable one.
    return found && DiscNumberFromText(text, discNumber);
}

bool discNumberOf(TagLib::ID3v2::Tag* tag, int& discNumber) {
    bool found = false;
    return discNumberOf(tag, discNumber, found);
}

bool pictureOf(TagLib::ID3v2::Tag* tag, QByteArray& bytes, QString& type) {
    return ReadAlbumArtFromID3v2Tag("APIC", tag, bytes, type);
}

// An MP3 file's APE tag, as taggers that write one name the fields ("Album Artist", "Disc").
bool albumArtistOf(TagLib::APE::Tag* tag, QString& albumArtist) {
    return ReadTextFromAPETag("ALBUM ARTIST", tag, albumArtist) || ReadTextFromAPETag("ALBUMARTIST", tag, albumArtist);
}

bool discNumberOf(TagLib::APE::Tag* tag, int& discNumber) {
    QString text;
    return ReadTextFromAPETag("DISC", tag, text) && DiscNumberFromText(text, discNumber);
}

bool albumArtistOf(TagLib::Ogg::XiphComment* comment, QString& albumArtist) {
    // The second spelling is tried only when the first gives nothing, so a file with both answers
    // with the one without a space.
    return ReadFieldFromXiphComment("ALBUMARTIST", comment, albumArtist) ||
           ReadFieldFromXiphComment("ALBUM ARTIST", comment, albumArtist);
}

bool discNumberOf(TagLib::Ogg::XiphComment* comment, int& discNumber) {
    QString text;
    if (!ReadFieldFromXiphComment("DISCNUMBER", comment, text) &&
        !ReadFieldFromXiphComment("DISC NUMBER", comment, text))
        return false;
    return DiscNumberFromText(text, discNumber);
}

bool albumArtistOf(TagLib::MP4::Tag* tag, QString& albumArtist) { return ReadTextFromMP4Tag("aART", tag, albumArtist); }

bool pictureOf(TagLib::MP4::Tag* tag, QByteArray& bytes, QString& type) {
    return ReadCoverArtFromMP4Tag("covr", tag, bytes, type);
}

bool albumArtistOf(TagLib::ASF::Tag* tag, QString& albumArtist) {
    return ReadTextFromASFTag("WM/AlbumArtist", tag, albumArtist);
}

bool pictureOf(TagLib::ASF::Tag* tag, QByteArray& bytes, QString& type) {
    return ReadPictureFromASFTag("WM/Picture", tag, bytes, type);
}

// How many frames from the first must chain before a file counts as audio: one frame-like header
// turns up in any large file; three in a row, each where the one before it ends, do not.
constexpr int kFramesChecked = 3;
// How far past its tag an ADTS stream may begin (padding).
constexpr long kMaxAdtsLead = 4096;
// Samples per AAC raw data block.
constexpr uint64_t kSamplesPerBlock = 1024;
// Indexed by the header's four-bit rate field, so the order is fixed by the format. The 13 entries
// leave indexes 13 to 15 without a rate, and adtsFrameAt() rejects those.
constexpr uint32_t kAdtsSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                         16000, 12000, 11025, 8000, 7350};

// One ADTS frame header: its length in bytes (0: no header there), sample rate and blocks.
struct AdtsFrame {
    uint32_t length = 0;
    uint32_t sampleRate = 0;
    uint32_t blocks = 0;
};

// Decodes the header at the given offset and leaves length at 0 for anything that is not one,
// including fewer than 7 remaining bytes. The mask 0xF6 on the second byte skips the MPEG version
// bit and the checksum bit, so 0xF0, 0xF1, 0xF8 and 0xF9 all pass.
AdtsFrame adtsFrameAt(const TagLib::ByteVector& bytes, unsigned at) {
    AdtsFrame frame;
    if (bytes.size() < at + 7)
        return frame;
    const auto b = [&](unsigned i) { return static_cast<uint8_t>(bytes[at + i]); };
    // A third byte of 0x50 gives 0x14 after the shift and 4 after the mask, which is 44100 Hz.
    const uint32_t rateIndex = (b(2) >> 2) & 0x0F;
    // The sync word, layer 0, a sample rate the format has, and a frame at least as long as its header.
    if (b(0) != 0xFF || (b(1) & 0xF6) != 0xF0 || rateIndex >= std::size(kAdtsSampleRates))
        return frame;
    // The 13-bit length is spread over three bytes: the low 2 bits of the fourth, all of the fifth
    // and the top 3 of the sixth. Bytes 0x80, 0x2E, 0x7F give 0 + 368 + 3 = 371, header included.
    const uint32_t length = (static_cast<uint32_t>(b(3) & 0x03) << 11) | (static_cast<uint32_t>(b(4)) << 3) | (b(5) >> 5);
    // The low bit of the second byte is set when there is no checksum: the header then has 7
    // bytes, otherwise 9. Refusing shorter lengths also guarantees that walkAdts() moves forward
    // with every frame.
    if (length < ((b(1) & 0x01) ? 7u : 9u))
        return frame;
    frame.length = length;
    frame.sampleRate = kAdtsSampleRates[rateIndex];
    // The field stores the number of blocks less one, so 0 means one block of 1024 samples.
    frame.blocks = (b(6) & 0x03) + 1u;
    return frame;
}

// Where the audio of an MPEG-framed file begins: after the ID3v2 tag at its start, if any.
long audioStart(TagLib::MPEG::File* file) {
    file->seek(0);
    // The first three bytes are read as well as the tag being asked for, because only a tag at the
    // very start pushes the audio back.
    if (file->readBlock(3) != TagLib::ByteVector("ID3", 3) || !file->ID3v2Tag())
        return 0;
    // The complete size includes the tag's own header, so this is the offset of the first byte
    // after the tag.
    return static_cast<long>(file->ID3v2Tag()->header()->completeTagSize());
}

// Walks the ADTS frames from the first within kMaxAdtsLead of the audio's start: how many chain
// from it (up to `limit`), the samples they hold, and whether the last of them ends exactly where
// the file does. No frames when there is no first one.
struct AdtsRun {
    int frames = 0;
    uint64_t samples = 0;
    uint32_t sampleRate = 0;
    bool reachedEnd = false;
};

AdtsRun walkAdts(TagLib::MPEG::File* file, int limit) {
    AdtsRun run;
    long offset = audioStart(file);
    file->seek(offset);
    // The 7 extra bytes let a header that begins at the last permitted offset, 4096, still be read
    // whole.
    const TagLib::ByteVector lead = file->readBlock(kMaxAdtsLead + 7);
    unsigned at = 0;
    // Tries every byte offset, as padding need not have a particular length. Near the end of a
    // short file the incomplete headers count as none, so the search simply runs out.
    while (at < lead.size() && adtsFrameAt(lead, at).length == 0)
        ++at;
    if (at >= lead.size())
        return run;
    offset += at;
    const long length = file->length();
    // The limit is tested before the end of the file, so a run that stops at the limit leaves
    // reachedEnd false even if its last frame ends the file. holdsAudio() therefore looks at the
    // frame count first.
    while (run.frames < limit) {
        if (offset >= length) {
            // A last frame that is cut short puts the offset beyond the length. In a file of 1000
            // bytes with frames of 371, the offsets run 371, 742, 1113, and reachedEnd stays
            // false.
            run.reachedEnd = offset == length;
            break;
        }
        file->seek(offset);
        const AdtsFrame frame = adtsFrameAt(file->readBlock(7), 0);
        // A rate of 0 means that no frame has been taken yet; after the first, a different rate
        // ends the run, as readLength() divides all samples by a single rate.
        if (frame.length == 0 || (run.sampleRate != 0 && frame.sampleRate != run.sampleRate))
            break;
        run.sampleRate = frame.sampleRate;
        run.samples += frame.blocks * kSamplesPerBlock;
        ++run.frames;
        offset += frame.length;
    }
    return run;
}

// The tag of each file class; a parser receives the file its createTagLibFile made.

TagLib::ID3v2::Tag* aiffTag(TagLib::File* file) { return static_cast<TagLib::RIFF::AIFF::File*>(file)->tag(); }
TagLib::ID3v2::Tag* wavTag(TagLib::File* file) { return static_cast<TagLib::RIFF::WAV::File*>(file)->tag(); }
// Passing false tells TagLib not to create a tag the file lacks, so this and the other accessors
// with that argument can return null, which goes on to the reading helpers.
TagLib::ID3v2::Tag* flacId3v2Tag(TagLib::File* file) { return static_cast<TagLib::FLAC::File*>(file)->ID3v2Tag(false); }
TagLib::ID3v2::Tag* mpegId3v2Tag(TagLib::File* file) { return static_cast<TagLib::MPEG::File*>(file)->ID3v2Tag(false); }
TagLib::APE::Tag* mpegApeTag(TagLib::File* file) { return static_cast<TagLib::MPEG::File*>(file)->APETag(false); }
TagLib::Ogg::XiphComment* flacXiphComment(TagLib::File* file) {
    return static_cast<TagLib::FLAC::File*>(file)->xiphComment(false);
}
TagLib::Ogg::XiphComment* vorbisComment(TagLib::File* file) { return static_cast<TagLib::Ogg::Vorbis::File*>(file)->tag(); }
TagLib::MP4::Tag* mp4Tag(TagLib::File* file) { return static_cast<TagLib::MP4::File*>(file)->tag(); }
TagLib::ASF::Tag* asfTag(TagLib::File* file) { return static_cast<TagLib::ASF::File*>(file)->tag(); }

const QRegularExpression& storeTrackIdExpression() {
    // Matches a 2 and the eight digits after it. It is not anchored, so the nine digits may stand
    // anywhere in a text, even inside a longer number. Built on the first call and shared
    // afterwards.
    static const QRegularExpression expression(QStringLiteral("(2\\d{8})"));
    return expression;
}

// readKind() looks at the 150 bytes from offset 350 to 499.
constexpr qint64 kKindOffset = 350;
constexpr qint64 kKindLength = 150;

}  // namespace

// The class opened here and the cast in aiffTag() must name the same type, because static_cast
// checks nothing at run time. The same pairing holds for every parser below and its accessors.
std::unique_ptr<TagLib::File> AIFFParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::RIFF::AIFF::File>(path);
}
bool AIFFParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(aiffTag(file), albumArtist);
}
bool AIFFParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    return discNumberOf(aiffTag(file), discNumber);
}
bool AIFFParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(aiffTag(file), bytes, type);
}

std::unique_ptr<TagLib::File> WAVParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::RIFF::WAV::File>(path);
}
bool WAVParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(wavTag(file), albumArtist);
}
bool WAVParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    return discNumberOf(wavTag(file), discNumber);
}
bool WAVParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(wavTag(file), bytes, type);
}

std::unique_ptr<TagLib::File> FLACParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::FLAC::File>(path);
}
// The order is the order of preference: the Xiph comment, FLAC's native tag, comes before the two
// ID3 tags.
FileTags FLACParser::tagsOf(TagLib::File* file) {
    auto* flac = static_cast<TagLib::FLAC::File*>(file);
    return {flac->xiphComment(false), flac->ID3v2Tag(false), flac->ID3v1Tag(false)};
}
bool FLACParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    // Here the ID3v2 tag is asked first, and the Xiph comment only when TPE2 yields nothing.
    return albumArtistOf(flacId3v2Tag(file), albumArtist) ||
           albumArtistOf(flacXiphComment(file), albumArtist);
}
bool FLACParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    bool found = false;
    const bool read = discNumberOf(flacId3v2Tag(file), discNumber, found);
    // The Xiph comment is used only when the ID3v2 tag has no TPOS frame. A TPOS that cannot be
    // read as a number ends the search with false, even if DISCNUMBER holds one.
    return found ? read : discNumberOf(flacXiphComment(file), discNumber);
}
bool FLACParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(flacId3v2Tag(file), bytes, type);
}

std::unique_ptr<TagLib::File> MP3Parser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::MPEG::File>(path);
}
FileTags MP3Parser::tagsOf(TagLib::File* file) {
    auto* mpeg = static_cast<TagLib::MPEG::File*>(file);
    // ID3v1 comes last: its fields have fixed short lengths, so names there may be cut off.
    return {mpeg->ID3v2Tag(false), mpeg->APETag(false), mpeg->ID3v1Tag(false)};
}
// The names and the track number come from the first of the file's tags that holds them; so do
// these two, of the tags that have them.
bool MP3Parser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(mpegId3v2Tag(file), albumArtist) || albumArtistOf(mpegApeTag(file), albumArtist);
}
bool MP3Parser::readDiscNumber(TagLib::File* file, int& discNumber) {
    bool found = false;
    const bool read = discNumberOf(mpegId3v2Tag(file), discNumber, found);
    // As for FLAC, the APE tag is a fallback for a missing frame and not for one that cannot be
    // read.
    return found ? read : discNumberOf(mpegApeTag(file), discNumber);
}
bool MP3Parser::readStoreTrackId(TagLib::File* file, QString& storeTrackId) {
    const TagLib::Tag* tag = file->tag();
    if (!tag || tag->comment().isEmpty())
        return false;
    // to8Bit(false) gives Latin-1 bytes, which suits a search for digits. The temporary string
    // lives until the end of the statement, by which time fromLatin1() has copied it.
    const QString comment = QString::fromLatin1(tag->comment().to8Bit(false).c_str());
    const QRegularExpressionMatch match = storeTrackIdExpression().match(comment);
    if (!match.hasMatch())
        return false;
    // A comment of "id 212345678 x" yields "212345678".
    storeTrackId = match.captured(0);
    return true;
}
bool MP3Parser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(mpegId3v2Tag(file), bytes, type);
}
bool MP3Parser::holdsAudio(TagLib::File* file) {
    auto* mpeg = static_cast<TagLib::MPEG::File*>(file);
    long offset = mpeg->firstFrameOffset();
    if (offset < 0)
        return false;
    const long length = mpeg->length();
    // The false turns off TagLib's own check for a following header. The loop does that work
    // itself, so that it can also accept a short file whose last frame has nothing behind it.
    const TagLib::MPEG::Header first(mpeg, offset, false);
    for (int frame = 0; frame < kFramesChecked; ++frame) {
        // Fewer frames count only where they end exactly at the file's end.
        if (offset >= length)
            return frame > 0 && offset == length;
        const TagLib::MPEG::Header header = frame == 0 ? first : TagLib::MPEG::Header(mpeg, offset, false);
        // Version, layer and sample rate stay the same throughout a stream, so a difference means
        // a chance match. The bit rate is not compared, because it may change from frame to frame.
        if (!header.isValid() || header.frameLength() <= 0 || header.version() != first.version() ||
            header.layer() != first.layer() || header.sampleRate() != first.sampleRate())
            return false;
        // With the first frame at 166, frames of 417 bytes and a length of 1000, the offset goes
        // to 583 and then 1000, and the next round accepts the file with two frames. At a length
        // of 999 it would be refused.
        offset += header.frameLength();
    }
    return true;
}

std::unique_ptr<TagLib::File> ADTSParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::MPEG::File>(path, false);
}
// Answers without looking at the file, so no ADTS file gets a store track id.
bool ADTSParser::readStoreTrackId(TagLib::File*, QString&) { return false; }
bool ADTSParser::holdsAudio(TagLib::File* file) {
    const AdtsRun run = walkAdts(static_cast<TagLib::MPEG::File*>(file), kFramesChecked);
    // Either three frames chain, or the file is shorter than that and its one or two frames end
    // exactly at its end.
    return run.frames == kFramesChecked || (run.frames > 0 && run.reachedEnd);
}
bool ADTSParser::readLength(TagLib::File* file, int& seconds) {
    // Without a practical limit the walk visits every frame, with a seek and a 7-byte read for
    // each, so the time taken grows with the file.
    const AdtsRun run = walkAdts(static_cast<TagLib::MPEG::File*>(file), INT_MAX);
    if (run.sampleRate == 0)
        return false;
    // Whole seconds, rounded down: 431 frames of one block at 44100 Hz hold 441344 samples and
    // give 10.
    seconds = static_cast<int>(run.samples / run.sampleRate);
    return true;
}

std::unique_ptr<TagLib::File> M4AParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::MP4::File>(path);
}
bool M4AParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(mp4Tag(file), albumArtist);
}
bool M4AParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    // The disc number is a number in this tag, so no text has to be converted.
    return ReadIntFromMP4Tag("disk", mp4Tag(file), discNumber);
}
bool M4AParser::readKind(const QString& path, QString& kind) {
    // The suffix test comes first, so files with another one are not opened at all.
    if (QFileInfo(path).suffix().toLower() != QLatin1String("m4a"))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(kKindOffset))
        return false;
    const QByteArray head = file.read(kKindLength);
    // A file of fewer than 500 bytes gives a short read and no kind. The marker must lie wholly
    // inside the window: at offset 496 it is found, at 497 its last byte is missed.
    if (head.size() != kKindLength || !head.contains("alac"))
        return false;
    kind = QStringLiteral("Apple Lossless audio file");
    return true;
}
bool M4AParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(mp4Tag(file), bytes, type);
}

std::unique_ptr<TagLib::File> MP4Parser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::MP4::File>(path);
}
// Shares mp4Tag() and the key with M4AParser, so a change to either affects both formats.
bool MP4Parser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(mp4Tag(file), albumArtist);
}
bool MP4Parser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(mp4Tag(file), bytes, type);
}

std::unique_ptr<TagLib::File> OGGParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::Ogg::Vorbis::File>(path);
}
bool OGGParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(vorbisComment(file), albumArtist);
}
bool OGGParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    return discNumberOf(vorbisComment(file), discNumber);
}

std::unique_ptr<TagLib::File> WMAParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::ASF::File>(path);
}
bool WMAParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(asfTag(file), albumArtist);
}
bool WMAParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    QString text;
    // The conversion runs only when the attribute was read, so text is never used unset.
    return ReadTextFromASFTag("WM/PartOfSet", asfTag(file), text) && DiscNumberFromText(text, discNumber);
}
bool WMAParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(asfTag(file), bytes, type);
}

std::unique_ptr<TagLib::File> WMVParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::ASF::File>(path);
}
// Uses the same accessor and keys as WMAParser; a change in those helpers reaches both.
bool WMVParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(asfTag(file), albumArtist);
}
bool WMVParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(asfTag(file), bytes, type);
}

}  // namespace Vorlyn
