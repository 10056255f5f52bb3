#include "Json/StateStackHandler.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <limits>

namespace Vorlyn {
namespace JS {

StateStack::~StateStack() = default;

bool StateStack::pushState(boost::shared_ptr<State> (State::*start)()) {
    if (m_stack.size() >= kMaxDepth)
        return false;
    const StateMemoryScope scope(&m_memory);
    boost::shared_ptr<State> state = m_stack.empty() ? makeRoot() : (m_stack.back().get()->*start)();
    const bool taken = state != nullptr;
    m_stack.push_back(std::move(state));
    return taken;
}

bool StateStack::popState(bool (State::*end)(rapidjson::SizeType), rapidjson::SizeType count) {
    if (m_stack.empty())
        return false;
    const boost::shared_ptr<State> state = std::move(m_stack.back());
    m_stack.pop_back();
    return (state.get()->*end)(count);
}

bool StateStack::Null() { return true; }

bool StateStack::Bool(bool value) { return top() && top()->onBool(value); }

bool StateStack::Int(int value) { return top() && top()->onInt(value); }

bool StateStack::Uint(unsigned value) {
    if (value <= static_cast<unsigned>(std::numeric_limits<int32_t>::max()))
        return Int(static_cast<int32_t>(value));
    return top() && top()->onUint(value);
}

bool StateStack::Int64(int64_t value) {
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<uint32_t>::max())
        return value < 0 ? Int(static_cast<int32_t>(value)) : Uint(static_cast<uint32_t>(value));
    return top() && top()->onInt64(value);
}

bool StateStack::Uint64(uint64_t value) {
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Int64(static_cast<int64_t>(value));
    return top() && top()->onUint64(value);
}

bool StateStack::Double(double value) { return top() && top()->onDouble(value); }

bool StateStack::RawNumber(const char*, rapidjson::SizeType, bool) { return false; }

bool StateStack::String(const char* text, rapidjson::SizeType length, bool copy) {
    return top() && top()->onString(text, length, copy);
}

bool StateStack::Key(const char* text, rapidjson::SizeType length, bool copy) {
    return top() && top()->onKey(text, length, copy);
}

bool StateStack::StartObject() { return pushState(&State::startObject); }

bool StateStack::StartArray() { return pushState(&State::startArray); }

bool StateStack::EndObject(rapidjson::SizeType memberCount) { return popState(&State::endObject, memberCount); }

bool StateStack::EndArray(rapidjson::SizeType elementCount) { return popState(&State::endArray, elementCount); }

namespace {

template <class Handler>
rapidjson::ParseResult read(const std::string& text, Handler& handler) {
    rapidjson::Reader reader;
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(bytes);
    return reader.Parse<rapidjson::kParseIterativeFlag>(input, handler);
}

}  // namespace

rapidjson::ParseResult readJson(const std::string& text, StateStack& handler) {
    // Read in place from a copy: texts reach the states without being copied again one by one. A
    // string's copy is terminated already; a vector grown by its terminator would copy it twice.
    std::string buffer(text);
    rapidjson::InsituStringStream bytes(&buffer[0]);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseInsituFlag>(bytes, handler);
    if (result.Code() != rapidjson::kParseErrorTermination)
        return result;
    // A refusal stops the read where it happened: the rest of the text is still looked at, so a
    // text that is not JSON is told so wherever its fault lies, as a parse into a document would.
    rapidjson::BaseReaderHandler<> syntaxOnly;
    const rapidjson::ParseResult syntax = read(text, syntaxOnly);
    return syntax.IsError() ? syntax : result;
}

bool isSyntaxError(const rapidjson::ParseResult& result) {
    return result.IsError() && result.Code() != rapidjson::kParseErrorTermination;
}

}  // namespace JS
}  // namespace Vorlyn
