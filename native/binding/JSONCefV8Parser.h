#pragma once
// Turns a JSON value of the JSON library into a tree of script values for the page: null,
// booleans, 32-bit integers (signed and unsigned), doubles and strings as the matching script
// values, 64-bit integers as script strings of their decimal digits, arrays and objects as script
// arrays and plain objects with their elements and members.
//
// Members are kept as JSON.parse keeps them: an empty name is a name, and of two members of one
// name the later one stays. A value is refused as a whole, logged, and gives no result when an
// object's or an array's count at its end differs from the members or elements it received
// ("ObjectMissingMembers", "ArrayMissingElements"), when containers nest deeper than kMaxDepth
// ("JSONNestingTooDeep"; data from the network must not exhaust the renderer's stack), or when a
// member name is not well-formed UTF-8 ("IllFormedMemberName"; two such names could become one).
// Ill-formed UTF-8 in a string value becomes U+FFFD, as in the engine's own texts.
// Thread: the renderer thread (TID_RENDERER), inside an entered context; a builder serves one
// conversion and is not shared.

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cef/cef_v8.h"
#include "platform/cef/cef_v8_builder.h"

namespace Vorlyn {
namespace JS {

class JSONCefV8Parser {
public:
    // Receives the JSON library's events of one value in document order and builds its script value
    // in one step through the engine's tree builder, keeping the rules above as it goes. Each event
    // answers false to stop the walk.
    class CefV8Builder : public virtual CefBase {
    public:
        // The deepest nesting of containers a conversion builds.
        static constexpr int kMaxDepth = 512;

        CefV8Builder();

        bool Null();
        bool Bool(bool value);
        bool Int(int value);
        bool Uint(unsigned value);
        bool Int64(int64_t value);
        bool Uint64(uint64_t value);
        bool Double(double value);
        bool String(const char* text, rapidjson::SizeType length, bool copy);
        bool Key(const char* text, rapidjson::SizeType length, bool copy);
        bool StartObject();
        bool StartArray();
        bool EndObject(rapidjson::SizeType memberCount);
        bool EndArray(rapidjson::SizeType elementCount);

        // The finished value; null before the value is complete and after reset.
        CefRefPtr<CefV8Value> getValue() const { return m_value; }
        void reset();

    private:
        // A container the walk is inside of, with the values it received.
        struct Open {
            bool isObject = false;
            rapidjson::SizeType elements = 0;
        };

        // Counts a value just given to the tree builder; `added` is what the builder answered.
        bool added(bool added);
        bool startContainer(bool isObject);

        CefRefPtr<CefV8ValueBuilder> m_tree;
        // The open containers are m_open[0 .. m_depth); those past it are kept for reuse.
        std::vector<Open> m_open;
        size_t m_depth = 0;
        CefRefPtr<CefV8Value> m_value;

        IMPLEMENT_REFCOUNTING(CefV8Builder);
    };

    // The script value of `value`; null when the builder refused it (already logged), or outside
    // a script context.
    static CefRefPtr<CefV8Value> parse(const rapidjson::Value& value);
};

}  // namespace JS
}  // namespace Vorlyn
