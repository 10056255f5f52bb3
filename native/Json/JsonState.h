#pragma once
// The event-driven JSON parse states that turn the compartment service's answers (and the stored
// copies of them) into the program's own records. A format is a family of states: each knows one
// JSON container and the record it fills, answers the scalar events of that container, and hands
// out the state that reads a nested one. Any state can refuse an event by answering false, which
// fails the whole parse. A plain State accepts and discards everything, nested containers
// included: it is how unknown or unwanted values are skipped.
//
// Texts reach records as wide text, converted from the UTF-8 bytes. A member name, or a text bound
// for a record, that is not well-formed UTF-8 is refused (logged, and the parse fails): with its
// bad bytes left out or replaced, "k\xff" and "k\xfe" would both name the record "k", and the
// second would fill in the first. Every scalar a mapped member holds becomes its text: booleans
// "true" or "false", numbers their decimal form (a double in the general notation with six
// significant digits, so 0.1 is "0.1" and 2.0 is "2").
// Thread: a state, its handler and its record belong to the thread that runs the parse.

#include <boost/container/small_vector.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <rapidjson/rapidjson.h>

#include <algorithm>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Util/src/StringImpl.h"

namespace Vorlyn {
namespace JS {

struct State {
    virtual ~State();
    // `text` holds `length` UTF-8 bytes, not terminated; `copy` is the JSON library's flag and
    // means nothing here.
    virtual bool onKey(const char* text, rapidjson::SizeType length, bool copy);
    virtual bool onString(const char* text, rapidjson::SizeType length, bool copy);
    virtual bool onBool(bool value);
    virtual bool onInt(int32_t value);
    virtual bool onUint(uint32_t value);
    virtual bool onInt64(int64_t value);
    virtual bool onUint64(uint64_t value);
    virtual bool onDouble(double value);
    // The state that reads a nested container; an empty pointer refuses it.
    virtual boost::shared_ptr<State> startObject();
    virtual boost::shared_ptr<State> startArray();
    // The counts include null members and elements, which reach no state.
    virtual bool endObject(rapidjson::SizeType memberCount);
    virtual bool endArray(rapidjson::SizeType elementCount);
};

// A new state, from the memory of the parse under way (states live only as long as their parse,
// and an answer makes thousands of them), or from the heap outside a parse.
std::pmr::memory_resource* stateMemory();
template <class T, class... Args>
boost::shared_ptr<State> newState(Args&&... args) {
    return boost::allocate_shared<T>(std::pmr::polymorphic_allocator<T>(stateMemory()), std::forward<Args>(args)...);
}

// `state` itself, owned by its parent state and reused for each container it reads (an answer has
// thousands of a kind, one after another): the pointer owns nothing and counts no references. The
// parent lies below it on the stack, so it outlives its use.
inline boost::shared_ptr<State> heldState(State& state) { return boost::shared_ptr<State>(boost::shared_ptr<State>(), &state); }

// A state that accepts and discards one value, nested containers included.
inline boost::shared_ptr<State> skipState() { return newState<State>(); }

// While it lives, newState takes its memory from `memory` (on this thread).
class StateMemoryScope {
public:
    explicit StateMemoryScope(std::pmr::memory_resource* memory);
    ~StateMemoryScope();
    StateMemoryScope(const StateMemoryScope&) = delete;
    StateMemoryScope& operator=(const StateMemoryScope&) = delete;

private:
    std::pmr::memory_resource* m_previous;
};

// Wide text of `length` UTF-8 bytes; nullopt when they are not well-formed UTF-8.
std::optional<Foundation::WString> wideText(const char* text, rapidjson::SizeType length);
bool isAsciiText(const char* text, size_t length);
// The same into `into` (any wide string), which keeps its storage where it can: a parse sets a
// member name and a field for every member, and most are ASCII. False, with `into` unchanged,
// for ill-formed text.
template <class Wide>
bool assignWideText(Wide& into, const char* text, rapidjson::SizeType length) {
    if (!isAsciiText(text, length)) {
        std::optional<Foundation::WString> wide = wideText(text, length);
        if (!wide)
            return false;
        if constexpr (std::is_same_v<Wide, Foundation::WString>)
            into = std::move(*wide);
        else
            into.assign(wide->data(), wide->size());
        return true;
    }
    // Widened in place where it fits (a member name in its reused buffer); otherwise built at its
    // size in one pass, rather than grown, zero-filled and then overwritten (assigning a range of
    // another character type would build a new string and copy it again).
    if (length <= into.capacity()) {
        into.resize(length);
        std::copy(text, text + length, into.begin());
        return true;
    }
    typedef std::basic_string<typename Wide::value_type, typename Wide::traits_type, typename Wide::allocator_type> Base;
    static_cast<Base&>(into) = Base(text, text + length, into.get_allocator());
    return true;
}
// Logs the refusal of an ill-formed text and answers false, the refusal itself.
enum class TextRole { MemberName, Value };
bool refuseIllFormedText(TextRole role, const char* text, rapidjson::SizeType length);
// `value` as a default narrow text stream writes it, whatever the user's locale.
std::wstring doubleText(double value);

// A state over a record it fills but does not own; the record outlives the state.
template <class T>
struct BaseState : State {
    typedef T Target;
    explicit BaseState(T* target) : target(target) {}
    T* target;
};

// A state of a JSON object: it remembers the name of the member whose value comes next.
template <class T>
struct ObjectState : BaseState<T> {
    // The name lives in the state's own memory, with room for the usual member names at once.
    explicit ObjectState(T* target) : BaseState<T>(target), currentKey(stateMemory()) { currentKey.reserve(24); }
    bool onKey(const char* text, rapidjson::SizeType length, bool) override {
        return assignWideText(currentKey, text, length) || refuseIllFormedText(TextRole::MemberName, text, length);
    }
    // Only a root state can meet the other kind of container: an answer of the wrong shape.
    bool endArray(rapidjson::SizeType) override { return false; }
    std::pmr::wstring currentKey;
};

// The text fields of a record by member name, in the order they were added; a name added again
// keeps its first field. A state has a handful: they are looked through one by one, each name
// compared with the wide member name as its conversion from UTF-8 would be.
class FieldMap {
public:
    // `name` outlives the map (the states' names are literals).
    void add(std::string_view name, Foundation::WString* field);
    // The field of the member `key`, or null.
    Foundation::WString* find(std::wstring_view key) const;

private:
    struct Field {
        std::string_view name;
        bool ascii;  // then compared character by character, without a conversion
        Foundation::WString* field;
    };
    // Held in place: a state is made for every object of an answer, and none maps more than this.
    boost::container::small_vector<Field, 6> m_fields;
};

// Scalar members of a JSON object become texts of a record. The concrete state's constructor maps
// member names to the record's text fields with addKey; a mapped member that holds an object or
// an array is skipped and leaves its field as it was, and so does an unmapped member.
template <class T>
struct StringMapState : ObjectState<T> {
    using ObjectState<T>::ObjectState;

    // Maps the member `name` (UTF-8, a literal or another text that outlives the state) to `field`;
    // a name mapped before keeps its first field.
    void addKey(std::string_view name, Foundation::WString* field) { fields.add(name, field); }

    // A text bound for no field is not looked at.
    bool onString(const char* text, rapidjson::SizeType length, bool) override {
        Foundation::WString* field = fields.find(this->currentKey);
        return !field || assignWideText(*field, text, length) || refuseIllFormedText(TextRole::Value, text, length);
    }
    bool onBool(bool value) override { return setText(value ? L"true" : L"false"); }
    bool onInt(int32_t value) override { return setNumber(value); }
    bool onUint(uint32_t value) override { return setNumber(value); }
    bool onInt64(int64_t value) override { return setNumber(value); }
    bool onUint64(uint64_t value) override { return setNumber(value); }
    bool onDouble(double value) override {
        if (Foundation::WString* field = fields.find(this->currentKey))
            *field = doubleText(value);
        return true;
    }

    FieldMap fields;

private:
    bool setText(const wchar_t* text) {
        if (Foundation::WString* field = fields.find(this->currentKey))
            *field = text;
        return true;
    }
    template <class Integer>
    bool setNumber(Integer value) {
        if (Foundation::WString* field = fields.find(this->currentKey))
            *field = std::to_wstring(value);
        return true;
    }
};

// A JSON array of objects read into a vector of records: the concrete state's startObject appends
// a record and answers a state over it. The array is taken only when every element added a
// record: its element count must equal the vector's size at its end.
template <class Vector>
struct ArrayState : BaseState<Vector> {
    using BaseState<Vector>::BaseState;
    bool onKey(const char*, rapidjson::SizeType, bool) override { return false; }
    bool endObject(rapidjson::SizeType) override { return false; }
    bool endArray(rapidjson::SizeType elementCount) override { return elementCount == this->target->size(); }

protected:
    // A record appended to the vector, for the state that reads the element into it.
    typename Vector::value_type* newElement() {
        this->target->emplace_back();
        return &this->target->back();
    }
};

// A JSON array of texts, appended to the vector. Any other element is not stored, which fails
// the count check (and so does a vector that held texts before).
struct KeyArrayState : ArrayState<std::vector<Foundation::WString>> {
    using ArrayState::ArrayState;
    bool onString(const char* text, rapidjson::SizeType length, bool copy) override;
};

}  // namespace JS
}  // namespace Vorlyn
