#include "catalogue/browser/LandingPage.h"

#include <rapidjson/stringbuffer.h>

#include "catalogue/browser/CatalogWriters.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

LandingPage::LandingPage(const std::string& id, const std::string& title, Catalog* catalog)
    : BaseObject(id, catalog), BaseObjectMessageInterface(id), title(title) {}

LandingPage::~LandingPage() {
    if (registered)
        ProcessMessageRouter::instance().UnregisterMessageHandler(this);
}

void LandingPage::attach() { registered = ProcessMessageRouter::instance().RegisterMessageHandler(this); }

void LandingPage::close() {
    if (registered)
        ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    registered = false;
    sections.clear();
}

void LandingPage::sendObjectUpdate(uint32_t flags) {
    if (flags & 1)
        resendSections();
    if (!(flags & 2))
        return;
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeTextMember(writer, "title", StringImpl(title));
    writeTextMember(writer, "state", StringImpl(loadStateName(loadState)));
    writer.EndObject();
    sendUpdate(buffer.GetString());
}

}  // namespace Nuvex
}  // namespace Vorlyn
