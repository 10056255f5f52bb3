#include "library/TagLibCalls.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>

namespace Vorlyn::TagLibCalls {

int lengthInSeconds(const TagLib::AudioProperties& properties) { return properties.lengthInSeconds(); }

const TagLib::MP4::ItemMap& items(const TagLib::MP4::Tag& tag) { return tag.itemMap(); }

std::unique_ptr<TagLib::ID3v2::Frame> createFrameWithPlainSize(const TagLib::ByteVector& data) {
    // The factory reads sizes as the tag header's version says: 3 reads them plain.
    TagLib::ID3v2::Header version3;
    version3.setMajorVersion(3);
    const TagLib::ID3v2::Header* header = &version3;
    return std::unique_ptr<TagLib::ID3v2::Frame>(TagLib::ID3v2::FrameFactory::instance()->createFrame(data, header));
}

}  // namespace Vorlyn::TagLibCalls
