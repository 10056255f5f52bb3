// The data of engine values: a tree of lists, dictionaries and binary blobs shared by the value
// objects that show parts of it. Copying and releasing a tree walk it with a work list, never by
// recursion, so a tree of any depth is copied and freed without exhausting the stack.
// Thread: one thread at a time per tree.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cef/cef_string.h"
#include "cef/cef_types.h"

namespace cef_engine {

struct ListData;
struct DictData;
typedef std::vector<uint8_t> BinaryData;

// One stored value; the variant's index + 1 is its cef_value_type_t. Binary data never changes once
// made, so every value and copy holding the same bytes shares them.
typedef std::variant<std::monostate, bool, int, double, CefString, std::shared_ptr<const BinaryData>,
                     std::shared_ptr<DictData>, std::shared_ptr<ListData>>
    Value;

struct ListData {
    ListData() = default;
    ListData(const ListData&) = delete;
    ListData& operator=(const ListData&) = delete;
    ~ListData();
    std::vector<Value> items;
};

// Keys as UTF-8 bytes, so iteration is the byte order the client expects.
struct DictData {
    DictData() = default;
    DictData(const DictData&) = delete;
    DictData& operator=(const DictData&) = delete;
    ~DictData();
    std::map<std::string, Value> items;
};

CefValueType typeOf(const Value& value);
// A deep copy. With `excludeEmpty`, empty dictionaries and lists are left out of every
// dictionary, at every depth; a child emptied that way is left out too. Lists keep their items.
std::shared_ptr<ListData> copyList(const ListData& list, bool excludeEmpty);
std::shared_ptr<DictData> copyDict(const DictData& dict, bool excludeEmpty);

}  // namespace cef_engine
