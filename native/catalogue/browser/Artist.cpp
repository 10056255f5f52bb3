#include "catalogue/browser/Artist.h"

#include <rapidjson/stringbuffer.h>

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "Json/JsonReplay.h"
#include "catalogue/browser/ArtistExplorerClient.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/CatalogWriters.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// Explorer data is kept three days.
const uint32_t kExplorerLifetime = 259200;

bool parseJson(const std::string& text, rapidjson::Document& document) {
    JS::getDocument(text, document);
    return !document.HasParseError();
}

}  // namespace

Artist::Artist(const StringImpl& vuno, Catalog* catalog, const StringImpl& contributorVuno)
    : CatalogItem(vuno, catalog, ARTIST), contributorVuno(contributorVuno) {}

CefRefPtr<Artist> Artist::create(const StringImpl& vuno, Catalog* catalog, const StringImpl& contributorVuno) {
    CefRefPtr<Artist> artist = new Artist(vuno, catalog, contributorVuno);
    artist->requestData();
    return artist;
}

Artist::~Artist() { VORLYN_LOG(Logging::Trace, "Nuvex_Artist"); }

std::string Artist::explorerCacheKey() const { return "artistExplorer_" + vuno.toUtf8(); }

void Artist::requestData() {
    const std::string key = explorerCacheKey();
    rapidjson::Document cached;
    if (catalog->cache.contains(key) && parseJson(catalog->cache.get(key), cached)) {
        artistInfo = StringImpl(catalog->cache.get(key));
        explorerState = 1;
    } else {
        startArtistExplorer();
    }
    updatePage();
}

void Artist::startArtistExplorer() {
    if (contributorVuno.empty() || explorerClient)
        return;
    explorerState = 0;
    CefRefPtr<ArtistExplorerClient> client = ArtistExplorerClient::create(this);
    // A request that ended before create returned has been handled already.
    if (explorerState == 0)
        explorerClient = client;
}

void Artist::onArtistExplorerResponse(const StringImpl& text) {
    explorerClient = nullptr;
    explorerState = 1;
    const std::string utf8 = text.toUtf8();
    rapidjson::Document document;
    if (parseJson(utf8, document)) {
        artistInfo = text;
        catalog->cache.put(explorerCacheKey(), utf8, kExplorerLifetime);
    } else {
        VORLYN_LOG(Logging::Error, "Nuvex_Artist")
            .setEventName(QStringLiteral("artistInfoNotJson"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(vuno));
    }
    updatePage();
}

void Artist::close() {
    if (CefRefPtr<ArtistExplorerClient> client = explorerClient) {
        explorerClient = nullptr;
        client->cancel();
    }
}

void Artist::onArtistExplorerFailure() {
    explorerClient = nullptr;
    explorerState = 1;
    updatePage();
}

void Artist::setName(const StringImpl& newName) {
    if (newName == name)
        return;
    name = newName;
    updatePage();
}

void Artist::setContributorVuno(const StringImpl& newContributorVuno) {
    if (newContributorVuno == contributorVuno)
        return;
    contributorVuno = newContributorVuno;
    startArtistExplorer();
}

void Artist::setDetailState(LoadState state) {
    detailState = state;
    updatePage();
}

std::string Artist::artistJson() const {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    rapidjson::Document info;
    if (!artistInfo.empty() && parseJson(artistInfo.toUtf8(), info)) {
        writer.Key("artistInfo");
        JS::replayJson(info, writer);
    }
    writeTextMember(writer, "name", name);
    writer.Key("contributorVunos");
    writer.StartArray();
    if (!contributorVuno.empty()) {
        const std::string utf8 = contributorVuno.toUtf8();
        writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
    }
    writer.EndArray();
    writeTextMember(writer, "vuno", vuno);
    LoadState state = LOADING;
    if (detailState == QUERY_FAILED)
        state = QUERY_FAILED;
    else if (explorerState == 1 && detailState == LOADED)
        state = LOADED;
    writer.Key("state");
    writer.String(loadStateName(state));
    writer.EndObject();
    return buffer.GetString();
}

void Artist::updatePage() { sendUpdate(artistJson()); }

}  // namespace Nuvex
}  // namespace Vorlyn
