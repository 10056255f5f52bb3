#include "Json/JsonReplay.h"

#include <vector>

#include "Json/StateStackHandler.h"

namespace Vorlyn {
namespace JS {

namespace {

// An open container and how far the replay has come in it.
struct OpenContainer {
    const rapidjson::Value* container;
    rapidjson::SizeType next;
};

template <class Handler>
bool replayScalarOrOpen(const rapidjson::Value& value, Handler& handler, std::vector<OpenContainer>& open) {
    switch (value.GetType()) {
    case rapidjson::kNullType: return handler.Null();
    case rapidjson::kFalseType: return handler.Bool(false);
    case rapidjson::kTrueType: return handler.Bool(true);
    case rapidjson::kStringType: return handler.String(value.GetString(), value.GetStringLength(), true);
    case rapidjson::kObjectType:
        open.push_back({&value, 0});
        return handler.StartObject();
    case rapidjson::kArrayType:
        open.push_back({&value, 0});
        return handler.StartArray();
    case rapidjson::kNumberType: break;
    }
    if (value.IsDouble()) return handler.Double(value.GetDouble());
    if (value.IsInt()) return handler.Int(value.GetInt());
    if (value.IsUint()) return handler.Uint(value.GetUint());
    if (value.IsInt64()) return handler.Int64(value.GetInt64());
    return handler.Uint64(value.GetUint64());
}

template <class Handler>
bool replay(const rapidjson::Value& root, Handler& handler) {
    std::vector<OpenContainer> open;
    if (!replayScalarOrOpen(root, handler, open))
        return false;
    while (!open.empty()) {
        const rapidjson::Value& container = *open.back().container;
        const rapidjson::SizeType index = open.back().next++;
        if (container.IsObject()) {
            if (index == container.MemberCount()) {
                open.pop_back();
                if (!handler.EndObject(container.MemberCount()))
                    return false;
                continue;
            }
            const rapidjson::Value::Member& member = container.MemberBegin()[index];
            if (!handler.Key(member.name.GetString(), member.name.GetStringLength(), true) ||
                !replayScalarOrOpen(member.value, handler, open))
                return false;
        } else {
            if (index == container.Size()) {
                open.pop_back();
                if (!handler.EndArray(container.Size()))
                    return false;
                continue;
            }
            if (!replayScalarOrOpen(container[index], handler, open))
                return false;
        }
    }
    return true;
}

}  // namespace

bool replayJson(const rapidjson::Value& value, JSONCefV8Parser::CefV8Builder& handler) {
    return replay(value, handler);
}

bool replayJson(const rapidjson::Value& value, rapidjson::Writer<rapidjson::StringBuffer>& handler) {
    return replay(value, handler);
}

bool replayJson(const rapidjson::Value& value, rapidjson::Writer<JsonExcerptStream>& handler) {
    return replay(value, handler);
}

bool replayJson(const rapidjson::Value& value, StateStack& handler) { return replay(value, handler); }

}  // namespace JS
}  // namespace Vorlyn
