#include "catalogue/Catalog.h"

#include "Util/src/LogStream.h"
#include "catalogue/CatalogObjectType.h"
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
    return slot != nullptr;
}

// Empties the slot, then lets the page go: its destruction may reach the broker.
template <class Page>
void releaseLanding(CefRefPtr<Page>& slot) {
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

}  // namespace

Catalog::Catalog() : hierarchy(new GenreHierarchy(this)) {}

Catalog::~Catalog() {
    // Answers in flight would reach the landing pages through this broker, and the cloud section
    // follows the genre hierarchy: they end first.
    closeLanding(recommended);
    closeLanding(playlistLanding);
    // Its browse client holds it as the target of its answers: closing lets both go.
    hierarchy->close();
    hierarchy = nullptr;
}

CefRefPtr<CatalogPage> Catalog::findPage(const StringImpl& vuno) const {
    const auto found = pages.find(vuno);
    return found == pages.end() ? nullptr : found->second;
}

template <class Make>
CefRefPtr<CatalogPage> Catalog::obtainPage(const StringImpl& vuno, Make make) {
    CefRefPtr<CatalogPage>& page = pages[vuno];
    if (!page)
        page = make();
    return page;
}

void Catalog::onCreateObject(CefRefPtr<CefDictionaryValue> payload) {
    const int type = payload->GetInt("type");
    const StringImpl vuno(payload->GetString("id").ToString());
    if (type == PAGE_OBJECT) {
        createLandingPage(payload);
        return;
    }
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
    default:
        page = obtainPage(vuno, [&] { return CefRefPtr<CatalogPage>(new ArtistPage(vuno, this, contributorVuno)); });
        break;
    }
    const bool isItemRequest = type <= ARTIST_OBJECT;
    if (!isItemRequest && !page->detail)
        page->createDetail();
    sendCreateObjectResponse(payload, isItemRequest ? page->item != nullptr : page != nullptr);
}

void Catalog::createLandingPage(CefRefPtr<CefDictionaryValue> payload) {
    const std::string id = payload->GetString("id").ToString();
    if (id == "Nuvex_Recommended") {
        sendCreateObjectResponse(payload, openRecommended());
    } else if (id == "Nuvex_PlaylistLanding") {
        sendCreateObjectResponse(payload, openPlaylistLanding());
    } else {
        VORLYN_LOG(Logging::Error, "Nuvex_Catalog")
            .setEventName(QStringLiteral("UnknownLandingPage"))
            .addMetadata(QStringLiteral("id"), QString::fromStdString(id));
    }
}

bool Catalog::openRecommended() { return openLanding(recommended, this); }

bool Catalog::openPlaylistLanding() { return openLanding(playlistLanding, this); }

CefRefPtr<BaseObject> Catalog::heldLandingPage(const std::string& id) const {
    if (id == "Nuvex_Recommended")
        return recommended.get();
    if (id == "Nuvex_PlaylistLanding")
        return playlistLanding.get();
    return nullptr;
}

void Catalog::releaseRecommended() { releaseLanding(recommended); }

void Catalog::releasePlaylistLanding() { releaseLanding(playlistLanding); }

void Catalog::onCreateObjectResponse(CefRefPtr<CefDictionaryValue>, bool) {
    VORLYN_LOG(Logging::Error, "Nuvex_Catalog").setEventName(QStringLiteral("onCreateObjectResponse"))
        << "received in the Browser Process";
}

void Catalog::sendCreateObjectResponse(CefRefPtr<CefDictionaryValue> payload, bool success) {
    CefRefPtr<CefDictionaryValue> response = payload->Copy(false);
    response->SetBool("success", success);
    sendProcessMessageToOtherProcess(response, "createObjectResponse_CatalogProxy");
}

void Catalog::releaseCatalogItem(const StringImpl& itemVuno) {
    // A copy: the item calling with its own vuno may go with its page.
    const StringImpl vuno = itemVuno;
    if (pages.erase(vuno) == 1) {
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
