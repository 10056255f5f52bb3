// Reads arbitrary bytes as a value from the local store, the way storage objects read theirs, as
// a few of the types the program keeps there. Whatever the bytes, a read must either give a value
// or throw, never crash or allocate more than the bytes could hold.
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "storage/StorageItem.h"
#include "Util/src/StringImpl.h"

namespace {

template <class T>
void readAs(const Vorlyn::StorageItem& item) {
    T object{};
    try {
        item.readObject(object);
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Vorlyn::StorageItem item(Vorlyn::StorageKey("*", "fuzz", "value", "obj"),
                                   std::vector<char>(data, data + size));
    readAs<std::string>(item);
    readAs<Foundation::WString>(item);
    readAs<std::vector<int32_t>>(item);
    readAs<std::vector<std::string>>(item);
    readAs<std::map<std::string, Foundation::WString>>(item);
    readAs<std::map<std::string, std::vector<Foundation::WString>>>(item);
    return 0;
}
