#pragma once
// The event-driven JSON parse states that turn the compartment service's answers (and the stored
// copies of them) into the program's own records. A format is a family of states: each knows one
// JSON container and the record it fills, answers the scalar events of that container, and hands
// out the state that reads a nested one. Any state can refuse an event by answering false, which
// fails the whole parse. A plain State accepts and discards everything, nested containers
// included: it is how unknown or unwanted values are skipped.
//
// Texts reach records as wide text, converted from the UTF-8 bytes with the shared conversion
// (ill-formed spans are left out). Every scalar a mapped member holds becomes its text: booleans
// "true" or "false", numbers their decimal form (a double in the general notation with six
// significant digits, so 0.1 is "0.1" and 2.0 is "2").
// Thread: a state, its handler and its record belong to the thread that runs the parse.

#include <boost/shared_ptr.hpp>
#include <rapidjson/rapidjson.h>

#include <cstdint>
#include <map>
#include <string>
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

// Wide text of `length` UTF-8 bytes.
Foundation::WString wideText(const char* text, rapidjson::SizeType length);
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
    using BaseState<T>::BaseState;
    bool onKey(const char* text, rapidjson::SizeType length, bool) override {
        currentKey = wideText(text, length);
        return true;
    }
    Foundation::WString currentKey;
};

// Scalar members of a JSON object become texts of a record. The concrete state's constructor maps
// member names to the record's text fields with addKey; a mapped member that holds an object or
// an array is skipped and leaves its field as it was, and so does an unmapped member.
template <class T>
struct StringMapState : ObjectState<T> {
    using ObjectState<T>::ObjectState;

    // Maps the member `name` (UTF-8) to `field`; a name mapped before keeps its first field.
    void addKey(const std::string& name, Foundation::WString* field) { fields.emplace(Foundation::WString(name), field); }

    bool onString(const char* text, rapidjson::SizeType length, bool) override {
        if (Foundation::WString* field = currentField())
            *field = wideText(text, length);
        return true;
    }
    bool onBool(bool value) override { return setText(value ? L"true" : L"false"); }
    bool onInt(int32_t value) override { return setText(std::to_wstring(value)); }
    bool onUint(uint32_t value) override { return setText(std::to_wstring(value)); }
    bool onInt64(int64_t value) override { return setText(std::to_wstring(value)); }
    bool onUint64(uint64_t value) override { return setText(std::to_wstring(value)); }
    bool onDouble(double value) override { return setText(doubleText(value)); }

    std::map<Foundation::WString, Foundation::WString*> fields;

private:
    Foundation::WString* currentField() const {
        const auto found = fields.find(this->currentKey);
        return found == fields.end() ? nullptr : found->second;
    }
    bool setText(const std::wstring& text) {
        if (Foundation::WString* field = currentField())
            *field = text;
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
    bool endArray(rapidjson::SizeType elementCount) override { return elementCount == this->target->size(); }
};

// A JSON array of texts, appended to the vector. Any other element is not stored, which fails
// the count check (and so does a vector that held texts before).
struct KeyArrayState : ArrayState<std::vector<Foundation::WString>> {
    using ArrayState::ArrayState;
    bool onString(const char* text, rapidjson::SizeType length, bool copy) override;
};

}  // namespace JS
}  // namespace Vorlyn
