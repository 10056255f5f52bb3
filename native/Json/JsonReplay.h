#pragma once
// Replays a JSON value into a handler of the JSON library's event interface, event for event as
// the library's own walk (Accept) does: null, booleans, a number as the first of double, int,
// unsigned, 64-bit int and unsigned 64-bit that its kind allows, strings; for an object its start,
// then per member the name and the value, then its end with the member count; for an array its
// start, the elements, then its end with the element count. Unlike that walk it keeps the open
// containers on the heap, so a value nested to any depth cannot exhaust the thread's stack.
// Stops at the first event the handler refuses and answers false then.
// Thread: any, as the handler allows.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <vector>

#include "Json/JsonExcerptStream.h"

namespace Vorlyn {
namespace JS {

class StateStack;

namespace ReplayDetail {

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

}  // namespace ReplayDetail

// The replay into any handler, for a handler of a folder above this one (the binding kit's
// script-value builder); the handlers of this folder and below have the overloads that follow.
template <class Handler>
bool replayJsonEvents(const rapidjson::Value& root, Handler& handler) {
    using ReplayDetail::replayScalarOrOpen;
    std::vector<ReplayDetail::OpenContainer> open;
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

bool replayJson(const rapidjson::Value& value, rapidjson::Writer<rapidjson::StringBuffer>& handler);
bool replayJson(const rapidjson::Value& value, rapidjson::Writer<JsonExcerptStream>& handler);
// Into parse states (Json/StateStackHandler.h).
bool replayJson(const rapidjson::Value& value, StateStack& handler);

}  // namespace JS
}  // namespace Vorlyn
