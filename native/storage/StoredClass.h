#pragma once
// One class of a stored boost binary archive, for readers that take its objects out of the archive
// without the library's object tables (which follow stored references unchecked): where the
// archive first meets the class it holds the class's preamble (tracking flag, class version), and,
// when the class is tracked, every object of it is preceded by its object id.
// The class must be met for the first time by this reader: a preamble the library read already is
// not in the bytes again.
// Thread: a plain value, used with one archive. Failures: the archive's own, thrown by its loads.

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/throw_exception.hpp>

#include <cstdint>
#include <optional>

namespace Vorlyn {

// Refuses a stored value whose structure these readers find broken (a reference to nothing, a
// null where an object must be), as the library refuses its own: other_exception.
[[noreturn]] inline void refuseStoredStructure() {
    boost::throw_exception(boost::archive::archive_exception(boost::archive::archive_exception::other_exception));
}

class StoredClass {
public:
    // Reads what precedes the next object of the class: the preamble the first time, then the
    // object's id when the class is tracked (none when not).
    template <class Archive>
    std::optional<uint32_t> readObject(Archive& archive) {
        if (!m_seen) {
            boost::archive::tracking_type tracking(false);
            boost::archive::version_type version(0);
            archive >> tracking >> version;
            m_tracked = tracking;
            m_version = version;
            m_seen = true;
        }
        if (!m_tracked)
            return std::nullopt;
        boost::archive::object_id_type id(0);
        archive >> id;
        return static_cast<uint32_t>(id);
    }

    // The class version the preamble gave; 0 before it was read.
    unsigned int version() const { return m_version; }

private:
    bool m_seen = false;
    bool m_tracked = false;
    unsigned int m_version = 0;
};

}  // namespace Vorlyn
