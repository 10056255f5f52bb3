#pragma once
// The base of the wrappers of a page made of sections (a landing page, the search results):
// "sections" (an array, empty at first), and from the model's updates "currentCategory",
// "categories", "title" and "state", with the text members a kind of page adds. Section wrappers
// are made as the model announces its sections. `Messages` is the page's message interface; the
// wrapper is registered for its messages while it lives, and the model hears of its end.
// Thread: the renderer thread (TID_RENDERER).

#include <initializer_list>
#include <string>
#include <vector>

#include "binding/V8ContextScope.h"
#include "catalogue/renderer/BaseJSObject.h"
#include "catalogue/renderer/PageSections.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogProxyInterface;

template <class Messages>
class JSSectionPage : public BaseJSObject, public Messages {
public:
    const CefString& getId() override { return m_objectId; }
    void refresh() override { this->sendRefresh(); }

    void onUpdateObject(const std::string& json) override {
        rapidjson::Document document;
        if (!readUpdate(json, document) || !document.IsObject())
            return;
        JS::V8ContextScope scope(m_context);
        applyMembers(document, m_members);
    }
    void onAddSection(int32_t index, const std::string& sectionId, const std::string& sectionType) override {
        m_sections.add(m_scriptObject, m_context, m_proxyInterface, index, sectionId, sectionType,
                       PageSections::NegativeIndex::Last);
    }
    void onRemoveSection(int32_t index, const std::string& sectionId) override {
        m_sections.remove(m_context, index, sectionId);
    }

protected:
    // Registers for the page's messages and makes the script object with its "sections"; the
    // kind then sets its own properties and asks for the model. `moreTexts` are the text members
    // of an update the kind takes besides the page's, each set when it changed.
    JSSectionPage(CefRefPtr<CefDictionaryValue> descriptor, CefRefPtr<CefV8Context> context,
                  CatalogProxyInterface* proxyInterface, std::initializer_list<const char*> moreTexts)
        : BaseJSObject(context),
          Messages(descriptor->GetString("id").ToString()),
          m_proxyInterface(proxyInterface),
          m_objectId(descriptor->GetString("id")),
          m_members{{"currentCategory", Apply::ScriptValue},
                    {"categories", Apply::ScriptValue},
                    {"title", Apply::Text},
                    {"state", Apply::TextIfChanged}} {
        for (const char* name : moreTexts)
            m_members.push_back({name, Apply::TextIfChanged});
        ProcessMessageRouter::instance().RegisterMessageHandler(this);
        JS::V8ContextScope scope(context);
        makeScriptObject(m_objectId);
        m_sections.makeArray(m_scriptObject);
    }
    ~JSSectionPage() override {
        ProcessMessageRouter::instance().UnregisterMessageHandler(this);
        this->sendDestroy();
    }

private:
    CatalogProxyInterface* m_proxyInterface;
    PageSections m_sections;
    CefString m_objectId;
    std::vector<Member> m_members;
};

}  // namespace Nuvex
}  // namespace Vorlyn
