/*
 * Ties a landing page's message registration to its lifetime and writes its state as JSON.
 * attach() starts the answering, close() or the destructor ends it, and m_registered keeps the
 * second of these from unregistering again.
 */
#include "catalogue/browser/LandingPage.h"

#include <rapidjson/stringbuffer.h>

#include "catalogue/browser/CatalogWriters.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

LandingPage::LandingPage(const std::string& id, const std::string& title, Catalog* catalog)
    : BaseObject(id, catalog), BaseObjectMessageInterface(id), m_title(title) {}

LandingPage::~LandingPage() {
    if (m_registered)
        ProcessMessageRouter::instance().UnregisterMessageHandler(this);
}

void LandingPage::attach() { m_registered = ProcessMessageRouter::instance().RegisterMessageHandler(this); }

void LandingPage::close() {
    if (m_registered)
        ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    m_registered = false;
    m_sections.clear();
}

// The flags combine: 3 resends the sections first and then sends the title and state, 1 resends
// the sections alone.
void LandingPage::sendObjectUpdate(uint32_t flags) {
    if (flags & 1)
        resendSections();
    if (!(flags & 2))
        return;
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeTextMember(writer, "title", StringImpl(m_title));
    writeTextMember(writer, "state", StringImpl(loadStateName(m_loadState)));
    writer.EndObject();
    sendUpdate(buffer.GetString());
}

}  // namespace Nuvex
}  // namespace Vorlyn
