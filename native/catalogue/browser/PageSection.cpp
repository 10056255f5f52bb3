/*
 * Keeps the content of one page section, sends it as JSON and stores its item list in the broker's
 * cache. New content enters through store, which compares each field with what is held; update
 * adds the sending when something differed. The state is written by sendState, with the "seeAll"
 * part left to the subclass. The cache key is made with the first stored list, reused for later
 * ones, and its entry removed with the section.
 */
#include "catalogue/browser/PageSection.h"

#include <rapidjson/stringbuffer.h>

#include <cwctype>

#include "Util/src/SignalTask.h"
#include "catalogue/browser/Catalog.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// Section lists serve the browse lists opened from them for an hour.
const uint32_t kItemsLifetime = 3600;

// Takes its text by value, so the caller's string stays as it was.
StringImpl lowerCase(StringImpl text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

}  // namespace

PageSection::PageSection(const StringImpl& id, const StringImpl& type, Catalog* catalog)
    : BaseObjectMessageInterface(id.toUtf8()),
      m_catalog(catalog),
      m_id(id),
      m_type(lowerCase(type)),
      m_categoryId(L"0") {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

PageSection::~PageSection() {
    // Unregistered before anything is torn down, so the router keeps no pointer to a dead section.
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    // No one can open the section's list any more: each section that came and went would
    // otherwise leave its list behind.
    if (!m_cacheKey.empty())
        m_catalog->cache.remove(m_cacheKey.toUtf8());
}

void PageSection::update(const std::string& newItems, const StringImpl& newTitle, const StringImpl& newSubTitle,
                         const StringImpl& newCategoryId) {
    if (store(newItems, newTitle, newSubTitle, newCategoryId))
        sendState();
}

bool PageSection::store(const std::string& newItems, const StringImpl& newTitle, const StringImpl& newSubTitle,
                        const StringImpl& newCategoryId) {
    bool changed = false;
    // Lists are compared as text, so the same items written with other spacing or member order
    // count as new. An unchanged list is not put in the cache again, and its hour is not renewed:
    // a new title alone returns true but leaves the entry as it is.
    if (newItems != m_items) {
        m_items = newItems;
        saveItemsToCache();
        changed = true;
    }
    if (newTitle != m_title) {
        m_title = newTitle;
        changed = true;
    }
    if (newSubTitle != m_subTitle) {
        m_subTitle = newSubTitle;
        changed = true;
    }
    // The id starts as "0", so a first store with "0" is no change by itself.
    if (newCategoryId != m_categoryId) {
        m_categoryId = newCategoryId;
        changed = true;
    }
    return changed;
}

void PageSection::sendState() {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeTextMember(writer, "title", m_title);
    writeTextMember(writer, "subTitle", m_subTitle);
    writeSeeAll(writer);
    if (const int32_t count = seeAllCount()) {
        writer.Key("seeAllCount");
        writer.Int(count);
    }
    if (!m_items.empty()) {
        writer.Key("items");
        // RawValue copies the text without checking it, so m_items must be one complete JSON array
        // or the whole state becomes unreadable.
        writer.RawValue(m_items.data(), m_items.size(), rapidjson::kArrayType);
    }
    writer.EndObject();
    sendUpdate(buffer.GetString());
}

void PageSection::saveItemsToCache() {
    // The key is kept for the section's life, so a "seeAll" sent earlier still names the entry
    // after the list is replaced.
    if (m_cacheKey.empty())
        m_cacheKey = generateUuidString();
    m_catalog->cache.put(m_cacheKey.toUtf8(), m_items, kItemsLifetime);
}

GetTopPageSection::GetTopPageSection(const StringImpl& id, ItemType itemType, RankType rankType, Catalog* catalog)
    : PageSection(id, StringImpl(itemTypeName(itemType)), catalog), m_rankType(rankType) {}

// Writes one complete member, since sendState goes on in the same open object. The type is the
// lower-case one, and the cache key is empty until a first list has been stored.
void GetTopPageSection::writeSeeAll(JsonWriter& writer) {
    writer.Key("seeAll");
    writer.StartObject();
    writeTextMember(writer, "browseType", L"getTop");
    writeTextMember(writer, "title", m_title);
    writeTextMember(writer, "subTitle", m_subTitle);
    writeTextMember(writer, "itemType", m_type);
    writeTextMember(writer, "rankType", StringImpl(rankTypeName(m_rankType)));
    writeTextMember(writer, "categoryId", m_categoryId);
    writeTextMember(writer, "cacheKey", m_cacheKey);
    writer.EndObject();
}

// The rank type keeps two lists of one item type apart: playlists by popularity and newly released
// playlists of the same object get different ids. The item type name is used as it comes, not in
// the section's lower case.
StringImpl topSectionId(const StringImpl& objectId, ItemType itemType, RankType rankType) {
    return StringImpl(objectId + L"_Section_" + StringImpl(rankTypeName(rankType)) + L"_" +
                      StringImpl(itemTypeName(itemType)));
}

}  // namespace Nuvex
}  // namespace Vorlyn
