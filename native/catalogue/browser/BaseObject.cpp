/*
 * Keeps a model's page sections in a map ordered by position and reports changes to the wrapper in
 * messages named after the object id. Announcing comes before filling: addSection sends a
 * section's id and type, and content follows through sendState, update or onRefreshObject.
 * Withdrawal sends its messages first and empties the map afterwards.
 */
#include "catalogue/browser/BaseObject.h"

#include "Util/src/LogStream.h"
#include "catalogue/ObjectMessageInterfaces.h"
#include "catalogue/browser/PageSection.h"

namespace Vorlyn {
namespace Nuvex {

BaseObject::BaseObject(const std::string& id, Catalog* catalog) : m_catalog(catalog), m_objectId(id) {}

BaseObject::~BaseObject() = default;

void BaseObject::addSection(int32_t index, const std::shared_ptr<PageSection>& section) {
    auto held = m_sections.find(index);
    if (held == m_sections.end()) {
        // A section for a free position must not be null: its id and type are read for the message
        // below.
        held = m_sections.emplace(index, section).first;
    } else {
        VORLYN_LOG(Logging::Warning, "Nuvex_BaseObject")
            .setEventName(QStringLiteral("addSectionCalledForExistingSection"))
            .addMetadata(QStringLiteral("sectionId"), section ? QString::fromStdWString(section->sectionId()) : QString())
            .addMetadata(QStringLiteral("index"), index);
    }
    // The wrapper is told of the section it will hear from, which is the held one.
    BaseObjectMessageInterface::sendAddSection(BaseObjectMessageInterface::addSectionMessageName(m_objectId), index,
                                               held->second->sectionId().toUtf8(),
                                               held->second->sectionType().toUtf8());
}

void BaseObject::addFilledSection(int32_t index, const std::shared_ptr<PageSection>& section) {
    addSection(index, section);
    // Goes through the map, not `section`, because a taken position keeps its earlier section. The
    // index is sure to exist after addSection, so operator[] inserts nothing.
    m_sections[index]->sendState();
}

void BaseObject::updateSection(int32_t index, const std::string& items, const StringImpl& title,
                               const StringImpl& subTitle, const StringImpl& categoryId) {
    // Looked up with find, since operator[] would leave a null section behind for an unknown
    // position.
    const auto held = m_sections.find(index);
    if (held == m_sections.end()) {
        VORLYN_LOG(Logging::Error, "Nuvex_BaseObject")
            .setEventName(QStringLiteral("updateSectionFailure"))
            .addMetadata(QStringLiteral("title"), QString::fromStdWString(title))
            .addMetadata(QStringLiteral("index"), index);
        return;
    }
    held->second->update(items, title, subTitle, categoryId);
}

void BaseObject::resendSections() {
    // A copy: addSection announces each again without changing the map.
    const auto held = m_sections;
    // The copy shares ownership, so each section outlives its own call even if that call changes
    // m_sections.
    for (const auto& section : held) {
        addSection(section.first, section.second);
        section.second->onRefreshObject();
    }
}

void BaseObject::removeAllSections() {
    const CefString name = BaseObjectMessageInterface::removeSectionMessageName(m_objectId);
    for (const auto& held : m_sections)
        BaseObjectMessageInterface::sendRemoveSection(name, held.first, held.second->sectionId().toUtf8());
    m_sections.clear();
}

// Scans in ascending position: with the same id at 2 and 5, the result is 2.
int32_t BaseObject::sectionIndexOf(const StringImpl& sectionId) const {
    for (const auto& held : m_sections) {
        if (held.second->sectionId() == sectionId)
            return held.first;
    }
    return -1;
}

}  // namespace Nuvex
}  // namespace Vorlyn
