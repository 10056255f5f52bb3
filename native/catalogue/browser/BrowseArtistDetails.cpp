#include "catalogue/browser/BrowseArtistDetails.h"

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"

namespace Vorlyn {
namespace Nuvex {

BrowseArtistDetails::BrowseArtistDetails(const StringImpl& vuno, ItemType itemType, const StringImpl& title,
                                         const StringImpl& cacheKey, Catalog* catalog)
    : BrowseListOf(title, cacheKey, -1, catalog), vuno(vuno), itemType(itemType) {}

CefRefPtr<BrowseArtistDetails> BrowseArtistDetails::create(const StringImpl& vuno, const std::string& itemType,
                                                           const StringImpl& title, const StringImpl& cacheKey,
                                                           Catalog* catalog) {
    CefRefPtr<BrowseArtistDetails> list =
        new BrowseArtistDetails(vuno, itemTypeFromString(itemType), title, cacheKey, catalog);
    list->start(true);
    return list;
}

BrowseArtistDetails::~BrowseArtistDetails() { VORLYN_LOG(Logging::Trace, "Nuvex_BrowseArtistDetails"); }

std::wstring BrowseArtistDetails::sendRequest() {
    if (!client)
        return std::wstring();
    const bool albums = itemType == ALBUM;
    const bool tracks = itemType == TRACK;
    return client->artistDetailsWithDefaults(vuno.toUtf8(), albums ? requestedCount : 0, tracks ? requestedCount : 0,
                                             albums ? offset : 0, tracks ? offset : 0);
}

void BrowseArtistDetails::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                           HTTPStatus::Code httpStatus, int) {
    if (!takeAnswer(requestId))
        return;
    const rapidjson::Value* list = httpStatus == HTTPStatus::OK ? arrayMember(document, itemListKey(itemType)) : nullptr;
    if (list) {
        state = LOADED;
        sendResults(JS::documentToString(*list));
        advance(list->Size());
    } else {
        logRefusedAnswer(requestId, document, httpStatus);
        endHere();
    }
    sendObjectUpdate();
}

void BrowseArtistDetails::writeMembers(JsonWriter& writer) {
    writeTextMember(writer, "itemType", StringImpl(itemTypeName(itemType)));
    writeOffset(writer);
}

}  // namespace Nuvex
}  // namespace Vorlyn
