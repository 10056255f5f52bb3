#pragma once
// Reads the stream-manifest service's reply with rapidjson's event-driven reader and takes out
// the manifest of one bit rate: the string member "manifest" of the object at
// "bitRateManifestPayloadMap.<bitRate>". A "statusCode" string in that object, or a "__type"
// string outside it (the service's error shape), marks the reply as failed. Numbers, booleans,
// null and arrays change nothing. A reply that is not well-formed JSON is judged by what was
// read before the fault. Any depth of nesting is read in bounded stack and in memory that grows by
// a small constant per level.
// Thread: any; one reader per reply.

#include <cstddef>
#include <string>
#include <vector>

namespace Vorlyn {

class ManifestPayloadReader {
public:
    // The manifest text is written to `manifest` (replacing what it held).
    ManifestPayloadReader(std::string* manifest, const std::string& bitRate);

    // True when a manifest was found and nothing marked the reply as failed.
    static bool read(const std::string& reply, const std::string& bitRate, std::string* manifest);

    // rapidjson's reader handler; every event lets it go on.
    bool Null() { return true; }
    bool Bool(bool) { return true; }
    bool Int(int) { return true; }
    bool Uint(unsigned) { return true; }
    bool Int64(int64_t) { return true; }
    bool Uint64(uint64_t) { return true; }
    bool Double(double) { return true; }
    bool RawNumber(const char*, size_t, bool) { return true; }
    bool String(const char* text, size_t length, bool copy);
    bool StartObject();
    bool Key(const char* text, size_t length, bool copy);
    bool EndObject(size_t memberCount);
    bool StartArray() { return true; }
    bool EndArray(size_t) { return true; }

    bool succeeded() const { return m_success && !m_manifest->empty(); }

private:
    std::string* const m_manifest;
    std::string m_currentName;
    const std::string m_wantedPath;
    bool m_success = true;
    std::vector<std::string> m_paths;
};

}  // namespace Vorlyn
