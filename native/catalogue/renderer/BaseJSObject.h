#pragma once
// The base of the renderer's catalogue wrappers: a native object that owns one script object of
// the page's context and keeps it up to date from what the browser-side model sends. Properties
// the page reads are set without attributes; "_id" and "_observable" are read-only and hidden
// from the object's keys.
// Thread: the renderer thread (TID_RENDERER); only the reference count is atomic.

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "platform/cef/cef_v8.h"
#include "platform/cef/cef_values.h"

namespace Vorlyn {
namespace Nuvex {

class BaseJSObject : public virtual CefBase {
public:
    explicit BaseJSObject(CefRefPtr<CefV8Context> context);
    ~BaseJSObject() override;

    // The script object the page holds.
    virtual CefRefPtr<CefV8Value> getV8Object();
    virtual const CefString& getId() = 0;
    // Asks the model for its data again.
    virtual void refresh() = 0;

    // "_id" = `id`, read-only and not enumerable.
    void setId(const CefString& id);
    // Sets the property `name` to the text of `value` unless it already holds that text, so that
    // an observer sees no change for an equal text; nothing when `value` is not a string.
    void updateStringProperty(const std::string& name, const rapidjson::Value& value);

protected:
    // The script object with "_id" and "_observable": `shared` when it is given and holds one
    // (an item and its detail sections show on one object), else a new one.
    // REQUIRES: the context is entered.
    void makeScriptObject(const CefString& id, const CefRefPtr<CefV8Value>* shared = nullptr);
    // Sets "type" of `descriptor` and sends it to the browser, which makes or finds the model.
    static void askForModel(CefRefPtr<CefDictionaryValue> descriptor, int32_t type);

    // False when the wrapper's context is gone, and the update is to be dropped; otherwise the
    // update's JSON text parsed into `document` (a text that does not parse is logged and leaves
    // a null document).
    bool readUpdate(const std::string& json, rapidjson::Document& document);

    // How a member of a model's update becomes a property. Each takes only a value of the type it
    // reads and leaves the property as it was for any other (a model that sends another shape is
    // not believed).
    enum class Apply {
        ScriptValue,    // the member's value of any type as script values
        Text,           // a string, set every time
        TextIfChanged,  // a string, by updateStringProperty
        Unsigned,       // an integer in the unsigned 32-bit range, as that number
        DecimalText,    // an integer, as the text of its decimal digits
    };
    struct Member {
        const char* name;
        Apply apply;
    };
    // Applies the members of the object `document` that `members` lists, in the document's order.
    // REQUIRES: `document` is an object; the context is entered.
    void applyMembers(const rapidjson::Value& document, const std::vector<Member>& members);
    // Sets the property `name` to the script value of `value`; leaves it when the value cannot be
    // converted (already logged). REQUIRES: the context is entered.
    void setScriptValue(const std::string& name, const rapidjson::Value& value);

    CefRefPtr<CefV8Context> m_context;
    CefRefPtr<CefV8Value> m_scriptObject;

private:
    IMPLEMENT_REFCOUNTING(BaseJSObject);
};

}  // namespace Nuvex
}  // namespace Vorlyn
