/*
 * Turns the renderer's create requests into catalogue models and keeps hold of them until they are
 * released. onCreateObject sorts a request by type: items and details go through obtainPage into
 * the map of pages, and a landing request goes on to createLandingPage, which fills a slot. The
 * four landing pages are reused while held, whereas the search results and the browse list are
 * replaced by each request. The models keep a plain pointer to this broker, so the destructor
 * takes them down in a fixed order while the members they use still exist.
 */
#include "catalogue/browser/Catalog.h"

#include "Util/src/LogStream.h"
#include "catalogue/browser/BrowseArtistDetails.h"
#include "catalogue/browser/BrowseGetBrowseRecs.h"
#include "catalogue/browser/BrowseGetTop.h"
#include "catalogue/browser/BrowsePlaylistSearch.h"
#include "catalogue/browser/BrowseSearch.h"
#include "catalogue/CatalogObjectType.h"
#include "catalogue/browser/SearchResultsPageSection.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// Makes the landing page into its empty slot, or has the held one send everything again.
template <class Page>
bool openLanding(CefRefPtr<Page>& slot, Catalog* catalog) {
    if (slot)
        slot->sendObjectUpdate(0xffff);
    else
        slot = Page::create(catalog);
    // The slot is null here only when create() gave nothing; the request is then answered with
    // success false and the next one tries again.
    return slot != nullptr;
}

// Empties the slot, then lets the page go: its destruction may reach the broker.
template <class Page>
void releaseLanding(CefRefPtr<Page>& slot) {
    // The local reference keeps the page alive until the slot is null, so a call back into the
    // broker from the page's destructor finds an empty slot and not a half-destroyed page.
    CefRefPtr<Page> held = slot;
    slot = nullptr;
}

// Ends the held page's calls, then lets it go.
template <class Page>
void closeLanding(CefRefPtr<Page>& slot) {
    if (slot)
        slot->close();
    slot = nullptr;
}

// "totalCount" of a browse search: the page sends a number as an integer, anything else as text.
int32_t totalCountOf(CefRefPtr<CefDictionaryValue> payload) {
    // A missing key, or a number that arrives as a double, takes the default branch and counts as
    // 0.
    switch (payload->GetType("totalCount")) {
    case VTYPE_INT: return payload->GetInt("totalCount");
    case VTYPE_STRING: return totalFromText(StringImpl(payload->GetString("totalCount").ToString()));
    default: return 0;
    }
}

// A missing key reads as an empty string, so a caller cannot tell it from a key sent empty.
StringImpl textOf(CefRefPtr<CefDictionaryValue> payload, const char* key) {
    return StringImpl(payload->GetString(key).ToString());
}

// Empties `slot` when it holds `caller`: an object the broker replaced leaves its successor held.
template <class Model>
void releaseSlot(CefRefPtr<Model>& slot, Model* caller, const char* what) {
    // Compares identity, not kind. If list A was replaced by B and A's release arrives late, the
    // slot holds B, A is not equal to it, and B stays held.
    if (slot.get() != caller) {
        VORLYN_LOG(Logging::Warning, "Nuvex_Catalog").setEventName(QStringLiteral("releaseOfObjectNotHeld")) << what;
        return;
    }
    slot = nullptr;
}

}  // namespace

// The hierarchy receives `this` during construction. The pages, the cache and the last
// top-playlists answer are declared before m_hierarchy and so exist already; the landing, search
// and browse slots are declared after it and do not, so its constructor must not reach them.
Catalog::Catalog() : m_hierarchy(new GenreHierarchy(this)) {}

Catalog::~Catalog() {
    // The pages' sections drop their lists from the cache, which is destroyed before this member.
    m_pages.clear();
    // Answers in flight would reach the landing pages through this broker, and their sections
    // follow the genre hierarchy: they end first.
    closeLanding(m_popular);
    closeLanding(m_newToNuvex);
    closeLanding(m_recommended);
    closeLanding(m_playlistLanding);
    // Its browse client holds it as the target of its answers: closing lets both go.
    m_hierarchy->close();
    // From here getGenreHierarchy() answers null, so nothing that the two detach calls below set
    // off may count on a hierarchy.
    m_hierarchy = nullptr;
    // So do the lists' clients.
    if (m_browseData)
        m_browseData->detach();
    m_browseData = nullptr;
    if (m_searchResults)
        m_searchResults->detach();
    m_searchResults = nullptr;
}

CefRefPtr<CatalogPage> Catalog::findPage(const StringImpl& vuno) const {
    const auto found = m_pages.find(vuno);
    return found == m_pages.end() ? nullptr : found->second;
}

template <class Make>
CefRefPtr<CatalogPage> Catalog::obtainPage(const StringImpl& vuno, Make make) {
    // The lookup inserts an empty entry for a new vuno before `make` runs, so during the page's
    // constructor findPage gives null for it while pageCount already counts it. The reference
    // survives a rehash if `make` adds other pages, but not an erase of this vuno.
    CefRefPtr<CatalogPage>& page = m_pages[vuno];
    if (!page)
        page = make();
    return page;
}

void Catalog::onCreateObject(CefRefPtr<CefDictionaryValue> payload) {
    const int type = payload->GetInt("type");
    const StringImpl vuno(payload->GetString("id").ToString());
    // Must come before the range check: the page type is 6, above the last detail type 5, and
    // would be refused there.
    if (type == PAGE_OBJECT) {
        createLandingPage(payload);
        return;
    }
    // Leaves only types 0 to 5 for the switch below. A payload without an integer "type" reads as
    // 0 and is handled as an album request.
    if (type < ALBUM_OBJECT || type > ARTIST_DETAIL_OBJECT) {
        VORLYN_LOG(Logging::Error, "Nuvex_Catalog")
            .setEventName(QStringLiteral("UnknownObjectRequest"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(vuno))
            .addMetadata(QStringLiteral("type"), QString::number(type));
        return;
    }
    if (vuno.empty()) {
        // A store key needs the vuno: nothing can be made without one.
        VORLYN_LOG(Logging::Error, "Nuvex_Catalog")
            .setEventName(QStringLiteral("emptyObjectId"))
            .addMetadata(QStringLiteral("type"), QString::number(type));
        sendCreateObjectResponse(payload, false);
        return;
    }
    // Used only when an artist page is made here; a page already held for the vuno keeps what it
    // was made with.
    const StringImpl contributorVuno(payload->GetString("contributorVuno").ToString());
    CefRefPtr<CatalogPage> page;
    switch (type) {
    case ALBUM_OBJECT:
    case ALBUM_DETAIL_OBJECT:
        page = obtainPage(vuno, [&] { return CefRefPtr<CatalogPage>(new AlbumPage(vuno, this)); });
        break;
    case PLAYLIST_OBJECT:
    case PLAYLIST_DETAIL_OBJECT:
        page = obtainPage(vuno, [&] { return CefRefPtr<CatalogPage>(new PlaylistPage(vuno, this)); });
        break;
    // After the range check only the artist and artist detail types get here.
    default:
        page = obtainPage(vuno, [&] { return CefRefPtr<CatalogPage>(new ArtistPage(vuno, this, contributorVuno)); });
        break;
    }
    // Types 0 to 2 ask for the item, 3 to 5 for the detail. Type 4 for a new vuno makes a playlist
    // page and then its detail; a later type 1 for that vuno finds the same page and is answered
    // by whether it has an item.
    const bool isItemRequest = type <= ARTIST_OBJECT;
    if (!isItemRequest && !page->detail)
        page->createDetail();
    sendCreateObjectResponse(payload, isItemRequest ? page->item != nullptr : page != nullptr);
}

void Catalog::createLandingPage(CefRefPtr<CefDictionaryValue> payload) {
    const std::string id = payload->GetString("id").ToString();
    if (id == "Nuvex_Popular") {
        sendCreateObjectResponse(payload, openPopular());
    } else if (id == "Nuvex_NewToNuvex") {
        sendCreateObjectResponse(payload, openNewToNuvex());
    } else if (id == "Nuvex_Recommended") {
        sendCreateObjectResponse(payload, openRecommended());
    } else if (id == "Nuvex_PlaylistLanding") {
        sendCreateObjectResponse(payload, openPlaylistLanding());
    } else if (id == SearchResults::kObjectId) {
        // This branch and the next send their own answer, unlike the four above, which answer with
        // the result of the open call.
        openSearchResults(payload);
    } else if (id == BrowseData::kObjectId) {
        openBrowseData(payload);
    } else {
        VORLYN_LOG(Logging::Error, "Nuvex_Catalog")
            .setEventName(QStringLiteral("UnknownLandingPage"))
            .addMetadata(QStringLiteral("id"), QString::fromStdString(id));
    }
}

bool Catalog::openPopular() { return openLanding(m_popular, this); }

bool Catalog::openNewToNuvex() { return openLanding(m_newToNuvex, this); }

bool Catalog::openRecommended() { return openLanding(m_recommended, this); }

bool Catalog::openPlaylistLanding() { return openLanding(m_playlistLanding, this); }

CefRefPtr<BaseObject> Catalog::heldLandingPage(const std::string& id) const {
    if (id == "Nuvex_Popular")
        return m_popular.get();
    if (id == "Nuvex_NewToNuvex")
        return m_newToNuvex.get();
    if (id == "Nuvex_Recommended")
        return m_recommended.get();
    if (id == "Nuvex_PlaylistLanding")
        return m_playlistLanding.get();
    // The search results and the browse list also end here, as they have accessors of their own.
    return nullptr;
}

void Catalog::releasePopular() { releaseLanding(m_popular); }

void Catalog::releaseNewToNuvex() { releaseLanding(m_newToNuvex); }

void Catalog::releaseRecommended() { releaseLanding(m_recommended); }

void Catalog::releasePlaylistLanding() { releaseLanding(m_playlistLanding); }

void Catalog::openSearchResults(CefRefPtr<CefDictionaryValue> payload) {
    // A held object got no Destroy: its page was made anew. It must give up its names first.
    if (m_searchResults)
        m_searchResults->detach();
    // Drops the broker's reference before create() runs, so the old object is not kept alive by
    // the slot while its successor is being made.
    m_searchResults = nullptr;
    m_searchResults = SearchResults::create(textOf(payload, "keyword"), this);
    sendCreateObjectResponse(payload, m_searchResults != nullptr);
}

void Catalog::openBrowseData(CefRefPtr<CefDictionaryValue> payload) {
    if (m_browseData)
        m_browseData->detach();
    // The held list goes before the browse type is checked, so a request of unknown type leaves
    // the slot empty as well as being answered with success false.
    m_browseData = nullptr;
    m_browseData = makeBrowseData(payload);
    sendCreateObjectResponse(payload, m_browseData != nullptr);
}

CefRefPtr<BrowseData> Catalog::makeBrowseData(CefRefPtr<CefDictionaryValue> payload) {
    const std::string browseType = payload->GetString("browseType").ToString();
    const StringImpl title = textOf(payload, "title");
    const StringImpl cacheKey = textOf(payload, "cacheKey");
    const std::string itemType = payload->GetString("itemType").ToString();
    const std::string rankType = payload->GetString("rankType").ToString();
    if (browseType == "search") {
        return BrowseSearch::create(rankType, itemType, textOf(payload, "keyword"), totalCountOf(payload), title,
                                    cacheKey, this);
    }
    if (browseType == "getBrowseRecs")
        return BrowseGetBrowseRecs::create(textOf(payload, "widgetId"), itemType, title, cacheKey, this);
    if (browseType == "getTop")
        return BrowseGetTop::create(rankType, itemType, textOf(payload, "categoryId"), title, cacheKey, this);
    if (browseType == "playlistSearch") {
        const StringImpl categoryId = textOf(payload, "categoryId");
        // The category's name is looked up once, in the genre data held at this moment, and handed
        // over with the id. This kind of list is given neither the item type nor the cache key.
        return BrowsePlaylistSearch::create(categoryId, m_hierarchy->getGenreData().findNodeName(categoryId), title,
                                            this);
    }
    if (browseType == "ArtistDetails")
        return BrowseArtistDetails::create(textOf(payload, "vuno"), itemType, title, cacheKey, this);
    VORLYN_LOG(Logging::Error, "Nuvex_Catalog")
        .setEventName(QStringLiteral("UnknownBrowseType"))
        .addMetadata(QStringLiteral("browseType"), QString::fromStdString(browseType));
    return nullptr;
}

void Catalog::releaseSearchResults(SearchResults* results) { releaseSlot(m_searchResults, results, "search results"); }

void Catalog::releaseBrowseData(BrowseData* list) { releaseSlot(m_browseData, list, "browse list"); }

// The interface covers both directions, but this process only sends responses, so one that arrives
// is logged and dropped.
void Catalog::onCreateObjectResponse(CefRefPtr<CefDictionaryValue>, bool) {
    VORLYN_LOG(Logging::Error, "Nuvex_Catalog").setEventName(QStringLiteral("onCreateObjectResponse"))
        << "received in the Browser Process";
}

void Catalog::sendCreateObjectResponse(CefRefPtr<CefDictionaryValue> payload, bool success) {
    // Passing false keeps empty child dictionaries and lists, so the answer repeats the request
    // whole; "success" is set on the copy and the request's payload stays as it was.
    CefRefPtr<CefDictionaryValue> response = payload->Copy(false);
    response->SetBool("success", success);
    sendProcessMessageToOtherProcess(response, "createObjectResponse_CatalogProxy");
}

void Catalog::releaseCatalogItem(const StringImpl& itemVuno) {
    // A copy: the item calling with its own vuno may go with its page.
    const StringImpl vuno = itemVuno;
    // Item and detail share one page, so this drops the broker's hold on both. From here on only
    // the local copy of the vuno may be used, as the argument may have gone with the page.
    if (m_pages.erase(vuno) == 1) {
        VORLYN_LOG(Logging::Info, "Nuvex_Catalog").setEventName(QStringLiteral("catalogItemReleased"))
            << "page dropped: " << vuno.toUtf8();
    } else {
        VORLYN_LOG(Logging::Error, "Nuvex_Catalog")
                .setEventName(QStringLiteral("releaseCatalogItemError"))
                .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(vuno))
            << "unknown VUNO";
    }
}

}  // namespace Nuvex
}  // namespace Vorlyn
