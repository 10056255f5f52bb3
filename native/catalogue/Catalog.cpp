#include "catalogue/Catalog.h"

#include "Util/src/LogStream.h"
#include "catalogue/CatalogObjectType.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {
namespace Nuvex {

Catalog::Catalog() : hierarchy(new GenreHierarchy(this)) {}

Catalog::~Catalog() {
    // Answers in flight would reach the landing pages through this broker: they end first.
    if (recommended)
        recommended->detach();
    recommended = nullptr;
    if (playlistLanding)
        playlistLanding->detach();
    playlistLanding = nullptr;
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
        onCreateLandingPage(payload);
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

void Catalog::onCreateLandingPage(CefRefPtr<CefDictionaryValue> payload) {
    const std::string id = payload->GetString("id").ToString();
    bool success = false;
    if (id == "Nuvex_Recommended") {
        success = openRecommended();
    } else if (id == "Nuvex_PlaylistLanding") {
        success = openPlaylistLanding();
    } else {
        VORLYN_LOG(Logging::Error, "Nuvex_Catalog")
            .setEventName(QStringLiteral("UnknownLandingPage"))
            .addMetadata(QStringLiteral("id"), QString::fromStdString(id));
        return;
    }
    sendCreateObjectResponse(payload, success);
}

bool Catalog::openRecommended() {
    if (recommended)
        recommended->sendObjectUpdate(0xffff);
    else
        recommended = Recommended::create(this);
    return recommended != nullptr;
}

bool Catalog::openPlaylistLanding() {
    if (playlistLanding)
        playlistLanding->sendObjectUpdate(0xffff);
    else
        playlistLanding = PlaylistLanding::create(this);
    return playlistLanding != nullptr;
}

template <class Page>
void Catalog::releaseLanding(CefRefPtr<Page>& slot, Page* page) {
    if (slot.get() != page) {
        VORLYN_LOG(Logging::Warning, "Nuvex_Catalog")
            .setEventName(QStringLiteral("releaseLandingPageNotHeld"))
            .addMetadata(QStringLiteral("id"), QString::fromStdString(page->objectId()));
        return;
    }
    // Out of the slot first: the page may go as the reference does.
    CefRefPtr<Page> held;
    held.swap(slot);
}

void Catalog::releaseRecommended(Recommended* page) { releaseLanding(recommended, page); }

void Catalog::releasePlaylistLanding(PlaylistLanding* page) { releaseLanding(playlistLanding, page); }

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
