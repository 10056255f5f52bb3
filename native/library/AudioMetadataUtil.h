#pragma once
// Readers of single named fields of the five kinds of tag TagLib exposes (ID3v2 frames, Xiph
// comment fields, MP4 items, ASF attributes, APE items) into toolkit types, and the reading of a
// disc-number text. The format parsers read album artists, disc numbers and pictures with them.
// Every reader takes the field's name (a frame id, item key or attribute name), the tag (either may
// be null) and its outputs, and answers whether it found the field; a false answer leaves the
// outputs as they were, except that the picture readers always reset the type text first and
// answer whether their bytes are non-empty (callers pass empty bytes).
// Thread: any; no state. Nothing here throws or logs a failure; the picture reader of ID3v2 tags
// logs TRACE records of its choice (component "AudioMetadataUtil").

#include <QByteArray>
#include <QString>

#include <taglib/tstring.h>

namespace TagLib {
namespace APE {
class Tag;
}
namespace ASF {
class Tag;
}
namespace ID3v2 {
class Tag;
}
namespace MP4 {
class Tag;
}
namespace Ogg {
class XiphComment;
}
}  // namespace TagLib

namespace Vorlyn {

// A TagLib text as the toolkit's, through its UTF-8 form.
QString fromTagLibString(const TagLib::String& text);

// The text of the first frame with the id.
bool ReadTextFromID3v2Tag(const char* frameId, TagLib::ID3v2::Tag* tag, QString& text);
// The first value of the field.
bool ReadFieldFromXiphComment(const char* name, TagLib::Ogg::XiphComment* comment, QString& text);
// The first text of the item.
bool ReadTextFromMP4Tag(const char* key, TagLib::MP4::Tag* tag, QString& text);
// The integer of the item; for an integer pair such as "disk", its first number.
bool ReadIntFromMP4Tag(const char* key, TagLib::MP4::Tag* tag, int& value);
// The text of the first attribute of the name.
bool ReadTextFromASFTag(const char* name, TagLib::ASF::Tag* tag, QString& text);
// The first text of the item; the key in any case, as APE keys are read. A binary item (a picture)
// or a locator holds no text.
bool ReadTextFromAPETag(const char* key, TagLib::APE::Tag* tag, QString& text);

// The first front cover (picture type 3) among the frames of the id, else the last picture; type
// "png" for the MIME type image/png, "jpeg" for any other.
bool ReadAlbumArtFromID3v2Tag(const char* frameId, TagLib::ID3v2::Tag* tag, QByteArray& bytes, QString& type);
// The first cover of the item; type "jpeg" or "png", empty for any other image format.
bool ReadCoverArtFromMP4Tag(const char* key, TagLib::MP4::Tag* tag, QByteArray& bytes, QString& type);
// The picture of the first attribute of the name; type "png" for image/png, "jpeg" for any other.
bool ReadPictureFromASFTag(const char* name, TagLib::ASF::Tag* tag, QByteArray& bytes, QString& type);

// "2/3" gives 2 and true: the decimal number before the first "/", or of the whole text without
// one. A text that is no number there, or a negative one, gives 0 and false: the disc is unknown.
// A track number's text ("3/12") reads the same way.
bool DiscNumberFromText(const QString& text, int& number);

}  // namespace Vorlyn
