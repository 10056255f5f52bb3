#pragma once
// Stored values for tests, written by boost's own binary_oarchive: real objects, and forgeries
// whose fields stand where a real object's length or count would stand.

#include <boost/archive/binary_oarchive.hpp>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace Vorlyn::Fixture {

// The bytes boost's binary_oarchive writes for what `write` saves into it, header included.
inline std::vector<char> archiveBytes(const std::function<void(boost::archive::binary_oarchive&)>& write) {
    std::ostringstream out;
    {
        boost::archive::binary_oarchive archive(out);
        write(archive);
    }
    const std::string text = out.str();
    return std::vector<char>(text.begin(), text.end());
}

template <class T>
std::vector<char> archiveOf(const T& object) {
    return archiveBytes([&](boost::archive::binary_oarchive& archive) { archive << object; });
}

// Saved as one object of a class, so what `write` saves stands where a class's members (a
// collection's count and items, a record's fields) stand.
struct Fields {
    std::function<void(boost::archive::binary_oarchive&)> write;

    template <class Archive>
    void serialize(Archive& archive, const unsigned int) {
        write(archive);
    }
};

}  // namespace Vorlyn::Fixture
