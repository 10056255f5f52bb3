#pragma once
// What the cloud library service is told of one local track: its tags by the service's attribute
// names ("localFilePath", "title", "artistName", ...), ordered byte-wise by name, and beside them
// the scanned "dmid", which no request sends. A value type, copied into jobs and tasks.
// Thread: a copy belongs to one thread at a time.

#include <QVariantMap>

#include <map>
#include <string>

#include "Util/src/StringImpl.h"

namespace Vorlyn {
namespace Wendax {

class TrackMetadata {
public:
    using TagMap = std::map<std::string, Foundation::WString>;

    TrackMetadata() = default;
    // From the media library's scanned map of the file at `filePath`: "localFilePath" always; a
    // text tag whenever its scanned key is there (also when empty); "discNum" and "trackNum" only
    // above 0; "duration" in whole seconds from the scanned milliseconds.
    TrackMetadata(const Foundation::WString& filePath, const QVariantMap& scanned);

    const TagMap& getMetadata() const { return m_tags; }
    // Sets or replaces one tag, as the upload queue does for the service's own attributes
    // ("objectId", ...).
    void setTag(const std::string& name, const Foundation::WString& value) { m_tags[name] = value; }

    const Foundation::WString& dmid() const { return m_dmid; }

private:
    TagMap m_tags;
    Foundation::WString m_dmid;
};

}  // namespace Wendax
}  // namespace Vorlyn
