#include "library/AudioMetadataUtil.h"

#include <taglib/apetag.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <memory>

#include "Util/src/LogStream.h"
#include "library/TagLibCalls.h"

namespace Vorlyn {

namespace {

constexpr int kFrontCover = TagLib::ID3v2::AttachedPictureFrame::FrontCover;

QString pictureType(const TagLib::String& mimeType) {
    return mimeType == "image/png" ? QStringLiteral("png") : QStringLiteral("jpeg");
}

QByteArray toBytes(const TagLib::ByteVector& data) {
    return QByteArray(data.data(), static_cast<int>(data.size()));
}

// The frames of the id, or null; looked up without adding an empty list to the tag.
const TagLib::ID3v2::FrameList* framesOf(const char* frameId, TagLib::ID3v2::Tag* tag) {
    if (!frameId || !tag)
        return nullptr;
    const TagLib::ID3v2::FrameListMap& frames = tag->frameListMap();
    const auto found = frames.find(TagLib::ByteVector(frameId));
    return found == frames.end() || found->second.isEmpty() ? nullptr : &found->second;
}

// The item of the key, or null.
const TagLib::MP4::Item* mp4Item(const char* key, TagLib::MP4::Tag* tag) {
    if (!key || !tag)
        return nullptr;
    const TagLib::MP4::ItemMap& items = TagLibCalls::items(*tag);
    const auto found = items.find(key);
    return found == items.end() ? nullptr : &found->second;
}

// The attributes of the name, or null when there are none.
const TagLib::ASF::AttributeList* asfAttributes(const char* name, TagLib::ASF::Tag* tag) {
    if (!name || !tag)
        return nullptr;
    const TagLib::ASF::AttributeListMap& attributes = static_cast<const TagLib::ASF::Tag*>(tag)->attributeListMap();
    const auto found = attributes.find(name);
    return found == attributes.end() || found->second.isEmpty() ? nullptr : &found->second;
}

// The picture frame read again from a frame's bytes: first with ID3v2.3 sizes, then as ID3v2.4
// writes them. The factory answers an unknown frame for bytes it will not decode (an encrypted
// picture), so only an attached picture is taken from it.
std::unique_ptr<TagLib::ID3v2::AttachedPictureFrame> rereadPicture(const TagLib::ByteVector& data) {
    std::unique_ptr<TagLib::ID3v2::Frame> frame = TagLibCalls::createFrameWithPlainSize(data);
    if (frame) {
        VORLYN_LOG(Logging::Trace, "AudioMetadataUtil") << "id3AlbumArtUsingSyncSafe";
        if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame.get())) {
            frame.release();
            return std::unique_ptr<TagLib::ID3v2::AttachedPictureFrame>(picture);
        }
    } else {
        VORLYN_LOG(Logging::Trace, "AudioMetadataUtil") << "id3AlbumArtIgnoredSyncSafe";
    }
    return std::make_unique<TagLib::ID3v2::AttachedPictureFrame>(data);
}

}  // namespace

QString fromTagLibString(const TagLib::String& text) { return QString::fromStdString(text.to8Bit(true)); }

bool ReadTextFromID3v2Tag(const char* frameId, TagLib::ID3v2::Tag* tag, QString& text) {
    const TagLib::ID3v2::FrameList* frames = framesOf(frameId, tag);
    if (!frames || !frames->front())
        return false;
    // A text frame is read as it is. Read again from its rendered bytes, a text of 256 bytes or more
    // from an ID3v2.3 tag would be cut: the bytes carry a plain size, which the frame's constructor
    // reads as a sync-safe one.
    if (const auto* textFrame = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frames->front())) {
        text = fromTagLibString(textFrame->toString());
        return true;
    }
    const TagLib::ID3v2::TextIdentificationFrame frame(frames->front()->render());
    text = fromTagLibString(frame.toString());
    return true;
}

bool ReadFieldFromXiphComment(const char* name, TagLib::Ogg::XiphComment* comment, QString& text) {
    if (!name || !comment)
        return false;
    const TagLib::Ogg::FieldListMap& fields = comment->fieldListMap();
    const auto found = fields.find(name);
    if (found == fields.end() || found->second.isEmpty())
        return false;
    text = fromTagLibString(found->second.front());
    return true;
}

bool ReadTextFromMP4Tag(const char* key, TagLib::MP4::Tag* tag, QString& text) {
    const TagLib::MP4::Item* item = mp4Item(key, tag);
    if (!item)
        return false;
    const TagLib::StringList texts = item->toStringList();
    if (texts.isEmpty())
        return false;
    text = fromTagLibString(texts.front());
    return true;
}

bool ReadIntFromMP4Tag(const char* key, TagLib::MP4::Tag* tag, int& value) {
    const TagLib::MP4::Item* item = mp4Item(key, tag);
    if (!item)
        return false;
    value = item->toInt();
    return true;
}

bool ReadTextFromASFTag(const char* name, TagLib::ASF::Tag* tag, QString& text) {
    const TagLib::ASF::AttributeList* attributes = asfAttributes(name, tag);
    if (!attributes)
        return false;
    text = fromTagLibString(attributes->front().toString());
    return true;
}

bool ReadTextFromAPETag(const char* key, TagLib::APE::Tag* tag, QString& text) {
    if (!key || !tag)
        return false;
    // TagLib keeps the keys in upper case.
    const TagLib::APE::ItemListMap& items = tag->itemListMap();
    const auto found = items.find(TagLib::String(key).upper());
    if (found == items.end() || found->second.type() != TagLib::APE::Item::Text || found->second.values().isEmpty())
        return false;
    text = fromTagLibString(found->second.values().front());
    return true;
}

bool ReadAlbumArtFromID3v2Tag(const char* frameId, TagLib::ID3v2::Tag* tag, QByteArray& bytes, QString& type) {
    type.clear();
    int chosenType = -1;
    if (const TagLib::ID3v2::FrameList* frames = framesOf(frameId, tag)) {
        for (const TagLib::ID3v2::Frame* frame : *frames) {
            if (!frame)
                continue;
            const std::unique_ptr<TagLib::ID3v2::AttachedPictureFrame> picture = rereadPicture(frame->render());
            type = pictureType(picture->mimeType());
            bytes = toBytes(picture->picture());
            chosenType = picture->type();
            if (chosenType == kFrontCover)
                break;
        }
    }
    if (!bytes.isEmpty())
        VORLYN_LOG(Logging::Trace, "AudioMetadataUtil") << "id3AlbumArtType: type=" << chosenType;
    return !bytes.isEmpty();
}

bool ReadCoverArtFromMP4Tag(const char* key, TagLib::MP4::Tag* tag, QByteArray& bytes, QString& type) {
    type.clear();
    if (const TagLib::MP4::Item* item = mp4Item(key, tag)) {
        const TagLib::MP4::CoverArtList covers = item->toCoverArtList();
        if (!covers.isEmpty()) {
            const TagLib::MP4::CoverArt& cover = covers.front();
            bytes = toBytes(cover.data());
            if (cover.format() == TagLib::MP4::CoverArt::JPEG)
                type = QStringLiteral("jpeg");
            else if (cover.format() == TagLib::MP4::CoverArt::PNG)
                type = QStringLiteral("png");
        }
    }
    return !bytes.isEmpty();
}

bool ReadPictureFromASFTag(const char* name, TagLib::ASF::Tag* tag, QByteArray& bytes, QString& type) {
    type.clear();
    if (const TagLib::ASF::AttributeList* attributes = asfAttributes(name, tag)) {
        const TagLib::ASF::Picture picture = attributes->front().toPicture();
        bytes = toBytes(picture.picture());
        type = pictureType(picture.mimeType());
    }
    return !bytes.isEmpty();
}

bool DiscNumberFromText(const QString& text, int& number) {
    const int slash = text.indexOf(QLatin1Char('/'));
    bool ok = false;
    const int read = (slash < 0 ? text : text.left(slash)).toInt(&ok);
    // A negative number is no disc: kept, it would become an unsigned one of four billion.
    ok = ok && read >= 0;
    number = ok ? read : 0;
    return ok;
}

}  // namespace Vorlyn
