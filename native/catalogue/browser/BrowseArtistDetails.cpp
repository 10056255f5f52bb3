/*
 * Pages through one artist's albums or tracks. sendRequest turns the base's count and offset into
 * a request for the one kind listed, and OnTamrelResponse passes the matching array on and lets
 * advance ask for the next page. An accepted answer, usable or not, ends in a state update.
 */
#include "catalogue/browser/BrowseArtistDetails.h"

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"

namespace Vorlyn {
namespace Nuvex {

BrowseArtistDetails::BrowseArtistDetails(const StringImpl& vuno, ItemType itemType, const StringImpl& title,
                                         const StringImpl& cacheKey, Catalog* catalog)
    : BrowseListOf(title, cacheKey, -1, catalog), m_vuno(vuno), m_itemType(itemType) {}

CefRefPtr<BrowseArtistDetails> BrowseArtistDetails::create(const StringImpl& vuno, const std::string& itemType,
                                                           const StringImpl& title, const StringImpl& cacheKey,
                                                           Catalog* catalog) {
    CefRefPtr<BrowseArtistDetails> list =
        new BrowseArtistDetails(vuno, itemTypeFromString(itemType), title, cacheKey, catalog);
    // Called on the finished object, not from a constructor, because start reaches virtual methods
    // such as sendRequest that the base constructor could not dispatch to this class.
    list->start(true);
    return list;
}

BrowseArtistDetails::~BrowseArtistDetails() { VORLYN_LOG(Logging::Trace, "Nuvex_BrowseArtistDetails"); }

std::wstring BrowseArtistDetails::sendRequest() {
    if (!m_client)
        return std::wstring();
    // The call takes a count and an offset for each kind, and the kind not listed gets 0 for both.
    // Albums at offset 24 with 24 requested give 24, 0, 24, 0.
    const bool albums = m_itemType == ALBUM;
    const bool tracks = m_itemType == TRACK;
    return m_client->artistDetailsWithDefaults(m_vuno.toUtf8(), albums ? m_requestedCount : 0,
                                               tracks ? m_requestedCount : 0, albums ? m_offset : 0,
                                               tracks ? m_offset : 0);
}

void BrowseArtistDetails::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                           HTTPStatus::Code httpStatus, int) {
    if (!takeAnswer(requestId))
        return;
    // Null stands for a wrong status, a missing list and a member that is no array alike, so one
    // test below covers them.
    const rapidjson::Value* list =
        httpStatus == HTTPStatus::OK ? arrayMember(document, itemListKey(m_itemType)) : nullptr;
    if (list) {
        m_state = LOADED;
        sendResults(JS::documentToString(*list));
        advance(list->Size());
    } else {
        logRefusedAnswer(requestId, document, httpStatus);
        endHere();
    }
    sendObjectUpdate();
}

void BrowseArtistDetails::writeMembers(JsonWriter& writer) {
    writeTextMember(writer, "itemType", StringImpl(itemTypeName(m_itemType)));
    writeOffset(writer);
}

}  // namespace Nuvex
}  // namespace Vorlyn
