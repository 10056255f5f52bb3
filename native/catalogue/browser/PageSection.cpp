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

StringImpl lowerCase(StringImpl text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

}  // namespace

PageSection::PageSection(const StringImpl& id, const StringImpl& type, Catalog* catalog)
    : BaseObjectMessageInterface(id.toUtf8()), catalog(catalog), id(id), type(lowerCase(type)), categoryId(L"0") {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

PageSection::~PageSection() {
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    // No one can open the section's list any more: each section that came and went would
    // otherwise leave its list behind.
    if (!cacheKey.empty())
        catalog->cache.remove(cacheKey.toUtf8());
}

void PageSection::update(const std::string& newItems, const StringImpl& newTitle, const StringImpl& newSubTitle,
                         const StringImpl& newCategoryId) {
    bool changed = false;
    if (newItems != items) {
        items = newItems;
        saveItemsToCache();
        changed = true;
    }
    if (newTitle != title) {
        title = newTitle;
        changed = true;
    }
    if (newSubTitle != subTitle) {
        subTitle = newSubTitle;
        changed = true;
    }
    if (newCategoryId != categoryId) {
        categoryId = newCategoryId;
        changed = true;
    }
    if (changed)
        sendState();
}

void PageSection::sendState() {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeTextMember(writer, "title", title);
    writeTextMember(writer, "subTitle", subTitle);
    writeSeeAll(writer);
    if (const int32_t count = seeAllCount()) {
        writer.Key("seeAllCount");
        writer.Int(count);
    }
    if (!items.empty()) {
        writer.Key("items");
        writer.RawValue(items.data(), items.size(), rapidjson::kArrayType);
    }
    writer.EndObject();
    sendUpdate(buffer.GetString());
}

void PageSection::saveItemsToCache() {
    if (cacheKey.empty())
        cacheKey = generateUuidString();
    catalog->cache.put(cacheKey.toUtf8(), items, kItemsLifetime);
}

GetTopPageSection::GetTopPageSection(const StringImpl& id, ItemType itemType, RankType rankType, Catalog* catalog)
    : PageSection(id, StringImpl(itemTypeName(itemType)), catalog), rankType(rankType) {}

void GetTopPageSection::writeSeeAll(JsonWriter& writer) {
    writer.Key("seeAll");
    writer.StartObject();
    writeTextMember(writer, "browseType", L"getTop");
    writeTextMember(writer, "title", title);
    writeTextMember(writer, "subTitle", subTitle);
    writeTextMember(writer, "itemType", type);
    writeTextMember(writer, "rankType", StringImpl(rankTypeName(rankType)));
    writeTextMember(writer, "categoryId", categoryId);
    writeTextMember(writer, "cacheKey", cacheKey);
    writer.EndObject();
}

StringImpl topSectionId(const StringImpl& objectId, ItemType itemType, RankType rankType) {
    return StringImpl(objectId + L"_Section_" + StringImpl(rankTypeName(rankType)) + L"_" +
                      StringImpl(itemTypeName(itemType)));
}

}  // namespace Nuvex
}  // namespace Vorlyn
