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

#include "binding/JSONCefV8Parser.h"
#include "Json/JsonExcerptStream.h"

namespace Vorlyn {
namespace JS {

class StateStack;

bool replayJson(const rapidjson::Value& value, JSONCefV8Parser::CefV8Builder& handler);
bool replayJson(const rapidjson::Value& value, rapidjson::Writer<rapidjson::StringBuffer>& handler);
bool replayJson(const rapidjson::Value& value, rapidjson::Writer<JsonExcerptStream>& handler);
// Into parse states (Json/StateStackHandler.h).
bool replayJson(const rapidjson::Value& value, StateStack& handler);

}  // namespace JS
}  // namespace Vorlyn
