#pragma once
// Runs a parse through a stack of parse states (JsonState.h): the handler of the JSON library's
// events for one parse. The first container makes the root state over the result record, of
// whatever kind it is; each nested container is read by the state its parent hands out; each
// scalar, member name and end goes to the innermost open state. A JSON null reaches no state but
// counts in its container's counts. The first false answer ends the parse with false: a refusal of
// any state, a top-level scalar or anything else arriving with no state open, or containers nested
// deeper than kMaxDepth (data from the network or the store must not grow the parse without end).
//
// Numbers reach the states as the first of Int, Uint, Int64, Uint64 that holds them, else as
// Double, whether a document is replayed (replayJson, Json/JsonReplay.h) or a text is read
// (readJson), so 5 arrives as Int either way.
// Thread: one handler serves one parse, on the thread that runs it.

#include <boost/shared_ptr.hpp>
#include <rapidjson/document.h>

#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "Json/JsonState.h"

namespace Vorlyn {
namespace JS {

// The handler's work, whatever its root state.
class StateStack {
public:
    // The deepest nesting of containers a parse takes; the page bridge's script values stop at the
    // same depth.
    static constexpr size_t kMaxDepth = 512;

    virtual ~StateStack();

    bool Null();
    bool Bool(bool value);
    bool Int(int value);
    bool Uint(unsigned value);
    bool Int64(int64_t value);
    bool Uint64(uint64_t value);
    bool Double(double value);
    // Numbers are never read as text here; the reader never asks.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy);
    bool String(const char* text, rapidjson::SizeType length, bool copy);
    bool Key(const char* text, rapidjson::SizeType length, bool copy);
    bool StartObject();
    bool StartArray();
    bool EndObject(rapidjson::SizeType memberCount);
    bool EndArray(rapidjson::SizeType elementCount);

protected:
    // The root state over the result, made when the first container starts.
    virtual boost::shared_ptr<State> makeRoot() = 0;

private:
    State* top() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    bool pushState(boost::shared_ptr<State> (State::*start)());
    bool popState(bool (State::*end)(rapidjson::SizeType), rapidjson::SizeType count);

    // Where the states of this parse live, the memory of a closed container's state reused by the
    // next; it goes after them.
    std::pmr::unsynchronized_pool_resource m_memory;
    // The open containers' states, innermost last.
    std::vector<boost::shared_ptr<State>> m_stack;
};

template <class Root>
class StateStackHandler : public StateStack {
public:
    typedef typename Root::Target Result;

    explicit StateStackHandler(Result* result) : result(result) {}

    // Not owned; filled by the root state.
    Result* result;

protected:
    boost::shared_ptr<State> makeRoot() override { return newState<Root>(result); }
};

// Reads the UTF-8 `text` straight into `handler`, without building a document and without
// recursion. The reader's result: no error when the parse was taken, kParseErrorTermination when
// the handler refused an event, any other code (with its offset) when the text is not JSON.
rapidjson::ParseResult readJson(const std::string& text, StateStack& handler);

// True for a result of readJson that says the text is not JSON (rather than taken or refused).
bool isSyntaxError(const rapidjson::ParseResult& result);

}  // namespace JS
}  // namespace Vorlyn
