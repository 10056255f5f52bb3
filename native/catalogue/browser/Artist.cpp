/*
 * Keeps the page's model of one artist and sends it as JSON when a part of it changes. Explorer
 * data comes from the catalog's cache or from an ArtistExplorerClient, while the name, contributor
 * vuno and detail state are pushed in through setters. m_explorerState and m_detailState together
 * decide the state the page sees. The artist and its explorer client hold each other until an
 * answer, a failure or close clears m_explorerClient.
 */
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
    : CatalogItem(vuno, catalog, ARTIST), m_contributorVuno(contributorVuno) {}

CefRefPtr<Artist> Artist::create(const StringImpl& vuno, Catalog* catalog, const StringImpl& contributorVuno) {
    CefRefPtr<Artist> artist = new Artist(vuno, catalog, contributorVuno);
    artist->requestData();
    return artist;
}

Artist::~Artist() { VORLYN_LOG(Logging::Trace, "Nuvex_Artist"); }

std::string Artist::explorerCacheKey() const { return "artistExplorer_" + m_vuno.toUtf8(); }

// The update at the end goes out on both paths, so the page gets the present state at once and a
// further update when the explorer answers or fails.
void Artist::requestData() {
    const std::string key = explorerCacheKey();
    rapidjson::Document cached;
    if (m_catalog->cache.contains(key) && parseJson(m_catalog->cache.get(key), cached)) {
        m_artistInfo = StringImpl(m_catalog->cache.get(key));
        m_explorerState = 1;
    } else {
        startArtistExplorer();
    }
    updatePage();
}

// Returning early leaves m_explorerState alone: an artist with no contributor vuno keeps the
// initial 1, so it can reach "loaded" without explorer data. A client still held also stops a
// second request from starting beside the first.
void Artist::startArtistExplorer() {
    if (m_contributorVuno.empty() || m_explorerClient)
        return;
    // Must be 0 before create runs, since create can report a failure to this artist before it
    // returns. That sets the state to 1, and the finished client is then not stored.
    m_explorerState = 0;
    CefRefPtr<ArtistExplorerClient> client = ArtistExplorerClient::create(this);
    // A request that ended before create returned has been handled already.
    if (m_explorerState == 0)
        m_explorerClient = client;
}

void Artist::onArtistExplorerResponse(const StringImpl& text) {
    m_explorerClient = nullptr;
    m_explorerState = 1;
    const std::string utf8 = text.toUtf8();
    rapidjson::Document document;
    if (parseJson(utf8, document)) {
        m_artistInfo = text;
        m_catalog->cache.put(explorerCacheKey(), utf8, kExplorerLifetime);
    } else {
        VORLYN_LOG(Logging::Error, "Nuvex_Artist")
            .setEventName(QStringLiteral("artistInfoNotJson"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno));
    }
    updatePage();
}

void Artist::close() {
    // The local reference keeps the client alive through cancel once the member has been cleared.
    if (CefRefPtr<ArtistExplorerClient> client = m_explorerClient) {
        m_explorerClient = nullptr;
        client->cancel();
    }
}

void Artist::onArtistExplorerFailure() {
    m_explorerClient = nullptr;
    m_explorerState = 1;
    updatePage();
}

void Artist::setName(const StringImpl& newName) {
    if (newName == m_name)
        return;
    m_name = newName;
    updatePage();
}

void Artist::setContributorVuno(const StringImpl& newContributorVuno) {
    if (newContributorVuno == m_contributorVuno)
        return;
    m_contributorVuno = newContributorVuno;
    startArtistExplorer();
}

void Artist::setDetailState(LoadState state) {
    m_detailState = state;
    updatePage();
}

std::string Artist::artistJson() const {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    rapidjson::Document info;
    // The text is parsed again so that it can be written as nested JSON instead of a quoted
    // string; when it is empty or does not parse, the key is left out.
    if (!m_artistInfo.empty() && parseJson(m_artistInfo.toUtf8(), info)) {
        writer.Key("artistInfo");
        JS::replayJson(info, writer);
    }
    writeTextMember(writer, "name", m_name);
    writer.Key("contributorVunos");
    writer.StartArray();
    if (!m_contributorVuno.empty()) {
        const std::string utf8 = m_contributorVuno.toUtf8();
        writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
    }
    writer.EndArray();
    writeTextMember(writer, "vuno", m_vuno);
    // A failed detail wins over everything else, and "loaded" needs both sources. With the detail
    // LOADED and m_explorerState 0 the result is still LOADING; once the explorer ends, even by
    // failing, the next update says LOADED.
    LoadState state = LOADING;
    if (m_detailState == QUERY_FAILED)
        state = QUERY_FAILED;
    else if (m_explorerState == 1 && m_detailState == LOADED)
        state = LOADED;
    writer.Key("state");
    writer.String(loadStateName(state));
    writer.EndObject();
    return buffer.GetString();
}

void Artist::updatePage() { sendUpdate(artistJson()); }

}  // namespace Nuvex
}  // namespace Vorlyn
