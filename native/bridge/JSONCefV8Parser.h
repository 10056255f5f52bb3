#pragma once
// Turns a JSON value of the JSON library into a tree of script values for the page: null,
// booleans, 32-bit integers (signed and unsigned), doubles and strings as the matching script
// values, 64-bit integers as script strings of their decimal digits, arrays and objects as script
// arrays and plain objects with their elements and members.
//
// Members are kept as JSON.parse keeps them: an empty name is a name, and of two members of one
// name the later one stays. A value is refused as a whole, logged, and gives no result when an
// object's or an array's count at its end differs from the members or elements it received
// ("ObjectMissingMembers", "ArrayMissingElements"), or when containers nest deeper than kMaxDepth
// ("JSONNestingTooDeep"; data from the network must not exhaust the renderer's stack).
// Thread: the renderer thread (TID_RENDERER), inside an entered context; a builder serves one
// conversion and is not shared.

#include <rapidjson/document.h>

#include <cstdint>
#include <deque>
#include <string>

#include "platform/cef/cef_v8.h"

namespace Vorlyn {
namespace JS {

class JSONCefV8Parser {
public:
    // Receives the JSON library's events of one value in document order and builds its script value.
    // A chain of builders linked through their child is the stack of open containers: each holds
    // one container, the last one the innermost. Each event answers false to stop the walk.
    class CefV8Builder : public virtual CefBase {
    public:
        enum Mode { TopLevel = 0, BuildingObject = 1, BuildingArray = 2 };
        // The deepest nesting of containers a conversion builds.
        static constexpr int kMaxDepth = 512;

        // A builder of a whole value starts at TopLevel.
        explicit CefV8Builder(int mode);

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

        // The finished value of a top-level builder; null before the value is complete and after reset.
        CefRefPtr<CefV8Value> getValue() const { return m_done ? m_value : nullptr; }
        void reset();

    private:
        CefV8Builder(int mode, int depth);

        void addValue(CefRefPtr<CefV8Value> value);
        void setKey(const std::string& name);
        bool startContainer(Mode mode);
        CefRefPtr<CefV8Value> finishObject(rapidjson::SizeType count);
        CefRefPtr<CefV8Value> finishArray(rapidjson::SizeType count);
        CefRefPtr<CefV8Value> finishInChild(CefRefPtr<CefV8Value> (CefV8Builder::*finish)(rapidjson::SizeType),
                                            rapidjson::SizeType count);
        bool holdsContainer() const;

        int m_mode;
        bool m_done = false;
        CefRefPtr<CefV8Builder> m_child;
        std::string m_key;
        bool m_hasKey = false;
        // The members this builder's object received.
        rapidjson::SizeType m_members = 0;
        CefRefPtr<CefV8Value> m_value;
        std::deque<CefRefPtr<CefV8Value>> m_elements;
        // The nesting level of the container this builder opens: 1 for a top-level builder.
        const int m_depth;

        IMPLEMENT_REFCOUNTING(CefV8Builder);
    };

    // The script value of `value`; null when the builder refused it (already logged).
    static CefRefPtr<CefV8Value> parse(const rapidjson::Value& value);
};

}  // namespace JS
}  // namespace Vorlyn
