/*
 * Answers the page's catalogue functions from one map, m_objectsById, which holds a wrapper for
 * each id asked for. A call finds its wrapper there, or makes and files one, and hands its script
 * object to the page; other calls steer, refresh or release a wrapper by the same id. Items are
 * filed under their vuno, and landing pages, search results and browse data under fixed ids.
 * Because wrappers receive messages by id, an old one has to leave the map before its successor is
 * made. The first landing call also plans a delayed run that makes the landing pages still absent.
 */
#include "catalogue/renderer/NuvexJSObject.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "Util/src/LogStream.h"
#include "catalogue/CatalogObjectType.h"
#include "catalogue/renderer/JSBrowseData.h"
#include "catalogue/renderer/JSCatalogDetailObject.h"
#include "catalogue/renderer/JSCategoryPage.h"
#include "catalogue/renderer/JSSearchResults.h"
#include "catalogue/renderer/NuvexApiObject.h"
#include "net/CefUpdateTask.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// These ids are map keys and descriptor ids at once. They share the map with the vunos the page
// sends, so a lookup by one of them can meet a wrapper of another kind.
const char kNewToNuvex[] = "Nuvex_NewToNuvex";
const char kPopular[] = "Nuvex_Popular";
const char kPlaylistLanding[] = "Nuvex_PlaylistLanding";
const char kRecommended[] = "Nuvex_Recommended";
const char kSearchResults[] = "Nuvex_SearchResults";
const char kBrowseData[] = "Nuvex_BrowseData";
const char kIncorrectArguments[] = "incorrectArguments";
const int64_t kLandingPrefetchDelayMs = 5000;

// Refuses the page's call: "incorrectArguments" raised, `result` answered, and `record` (made at
// the refusing call site, so that it names the page function) logged with `text`.
void refuse(Logging::OpEvent record, CefRefPtr<CefV8Value>& retval, CefString& exception,
            CefRefPtr<CefV8Value> result, const char* text = "") {
    Logging::LogStream(std::move(record.setEventName(QString::fromLatin1(kIncorrectArguments)))) << text;
    exception = kIncorrectArguments;
    retval = result;
}

// The count must be exactly one. V8 counts arrays and functions as objects too, so the members
// still need checks of their own.
bool isOneObject(const CefV8ValueList& arguments) { return arguments.size() == 1 && arguments[0]->IsObject(); }
bool isOneString(const CefV8ValueList& arguments) { return arguments.size() == 1 && arguments[0]->IsString(); }

// The member's text: its string value, empty for anything else.
CefString textOf(CefRefPtr<CefV8Value> object, const CefString& key) {
    // A null value, which CEF gives when the read fails, is treated like a value that is not a
    // string.
    CefRefPtr<CefV8Value> value = object->GetValue(key);
    return value ? value->GetStringValue() : CefString();
}

// A script number that is exactly a 32-bit integer.
bool isInt32Number(CefRefPtr<CefV8Value> value, int32_t& number) {
    // `number` is written only when the answer is true.
    if (!value)
        return false;
    if (value->IsInt()) {
        number = value->GetIntValue();
        return true;
    }
    if (!value->IsUInt() && !value->IsDouble())
        return false;
    // A double holds every 32-bit integer exactly, so one range check serves both kinds: the
    // unsigned 3000000000 is refused as too large.
    const double d = value->IsUInt() ? double(value->GetUIntValue()) : value->GetDoubleValue();
    // The finite test keeps out NaN and the infinities, the floor test refuses fractions such as
    // 2.5, and the bounds keep the cast below defined: 2147483647 passes, 2147483648 does not.
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int32_t>::min() ||
        d > std::numeric_limits<int32_t>::max())
        return false;
    number = static_cast<int32_t>(d);
    return true;
}

// The check of changeCategory and changeKeyword: one object argument holding "pageId" and
// `member`; otherwise the call is refused (answering false) with `record`, made by the page
// function, and which of the two the argument held.
bool isSteeringCall(Logging::OpEvent record, const CefV8ValueList& arguments, const char* member,
                    const QString& hasMember, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    const CefRefPtr<CefV8Value> no = CefV8Value::CreateBool(false);
    if (!isOneObject(arguments)) {
        refuse(std::move(record), retval, exception, no);
        return false;
    }
    // HasValue tells only that the member is there. A "categoryId" of 7 passes this check and is
    // later read as empty text. Both members are looked up before either is judged, so that the
    // log record can report on both.
    const bool hasValue = arguments[0]->HasValue(member);
    const bool hasPageId = arguments[0]->HasValue("pageId");
    if (!hasValue || !hasPageId) {
        refuse(std::move(record.addMetadata(hasMember, hasValue).addMetadata(QStringLiteral("hasPageId"), hasPageId)),
               retval, exception, no);
        return false;
    }
    return true;
}

}  // namespace

JSObject::JSObject(CefRefPtr<CefV8Context> context, ApiObject* apiObject)
    : m_context(context), m_apiObject(apiObject) {}

JSObject::~JSObject() {
    VORLYN_LOG(Logging::Trace, "Nuvex_JSObject");
    releaseObjects();
    m_context = nullptr;
}

// Emptying the map drops its references, and a wrapper nobody else holds is destroyed with it,
// which takes it off the message router. A second call finds an empty map, so the destructor may
// run after a context release has already done this.
void JSObject::releaseObjects() { m_objectsById.clear(); }

void JSObject::registerFunctions(CefRefPtr<CefV8Value>) {
    typedef FunctionFunctorImpl<JSObject> Function;
    // The names are those the script calls; a method becomes reachable for the page only through
    // an entry here.
    const std::pair<const char*, Function::Method> functions[] = {
        {"getAlbum", &JSObject::getAlbum},
        {"getAlbumDetail", &JSObject::getAlbumDetail},
        {"getNewToNuvex", &JSObject::getNewToNuvex},
        {"getArtist", &JSObject::getArtist},
        {"getArtistDetail", &JSObject::getArtistDetail},
        {"getPopular", &JSObject::getPopular},
        {"getPlaylist", &JSObject::getPlaylist},
        {"getPlaylistDetail", &JSObject::getPlaylistDetail},
        {"getPlaylistLanding", &JSObject::getPlaylistLanding},
        {"getRecommended", &JSObject::getRecommended},
        {"getSearchResults", &JSObject::getSearchResults},
        {"getBrowseData", &JSObject::getBrowseData},
        {"release", &JSObject::release},
        {"refresh", &JSObject::refresh},
        {"changeCategory", &JSObject::changeCategory},
        {"changeKeyword", &JSObject::changeKeyword},
        {"requestMoreData", &JSObject::requestMoreData},
    };
    for (const auto& function : functions)
        registerFunction(function.first, new Function(this, function.second));
}

CatalogProxyInterface* JSObject::proxyInterface() const { return m_apiObject; }

CefRefPtr<BaseJSObject> JSObject::find(const CefString& id) const {
    // Uses find rather than the index operator, which would file an empty entry for every unknown
    // id.
    const auto it = m_objectsById.find(id);
    return it == m_objectsById.end() ? nullptr : it->second;
}

// Checks from the outside in: one object, then a "vuno" in it, then text in that. Each refusal
// answers undefined, and the log text tells a missing vuno from an empty one.
bool JSObject::validateGetNuvexObjectArguments(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                               CefString& exception) {
    const CefRefPtr<CefV8Value> undefined = CefV8Value::CreateUndefined();
    if (!isOneObject(arguments)) {
        refuse(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject"), retval, exception, undefined);
        return false;
    }
    if (!arguments[0]->HasValue("vuno")) {
        refuse(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject"), retval, exception, undefined, "Missing VUNO");
        return false;
    }
    // A vuno that is not a string ends here as well, since textOf reads {vuno: 12} as empty text.
    if (textOf(arguments[0], "vuno").empty()) {
        refuse(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject"), retval, exception, undefined,
               "empty string send for VUNO value");
        return false;
    }
    return true;
}

CefRefPtr<CefDictionaryValue> JSObject::createItemDescriptor(CefRefPtr<CefV8Value> argument) {
    CefRefPtr<CefDictionaryValue> descriptor = CefDictionaryValue::Create();
    descriptor->SetString("id", textOf(argument, "vuno"));
    return descriptor;
}

CefRefPtr<CefDictionaryValue> JSObject::createIdDescriptor(const char* id) {
    CefRefPtr<CefDictionaryValue> descriptor = CefDictionaryValue::Create();
    descriptor->SetString("id", id);
    return descriptor;
}

// The common path of the six item functions. It returns true for a refused call too; a refusal
// shows in `exception` and in the undefined answer.
bool JSObject::getItem(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception,
                       int32_t type, bool withContributor) {
    if (!validateGetNuvexObjectArguments(arguments, retval, exception))
        return true;
    CefRefPtr<CefDictionaryValue> descriptor = createItemDescriptor(arguments[0]);
    // The contributor counts only when this call makes the wrapper: one found in the map keeps the
    // descriptor it was made with.
    if (withContributor && arguments[0]->HasValue("contributorVuno"))
        descriptor->SetString("contributorVuno", textOf(arguments[0], "contributorVuno"));
    // An item type maps to itself, while a detail type maps to its item type and so differs, which
    // sends it on to the detail path below.
    if (type == itemTypeOfDetail(type)) {
        retval = getOrCreateCatalogObject(descriptor, type);
        return true;
    }
    // Null means that the id is taken by another kind of wrapper, for instance when the page sends
    // "Nuvex_Popular" as a vuno while that landing page is in the map.
    CefRefPtr<CefV8Value> object = getOrCreateCatalogDetailObject(descriptor, type);
    if (object)
        retval = object;
    else
        refuse(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject")
                   .addMetadata(QStringLiteral("id"), QString::fromStdString(descriptor->GetString("id").ToString())),
               retval, exception, CefV8Value::CreateUndefined(), "id held by another kind of object");
    return true;
}

bool JSObject::getAlbum(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    return getItem(arguments, retval, exception, ALBUM_OBJECT, false);
}

bool JSObject::getAlbumDetail(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    return getItem(arguments, retval, exception, ALBUM_DETAIL_OBJECT, false);
}

bool JSObject::getArtist(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    return getItem(arguments, retval, exception, ARTIST_OBJECT, true);
}

bool JSObject::getArtistDetail(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                               CefString& exception) {
    return getItem(arguments, retval, exception, ARTIST_DETAIL_OBJECT, true);
}

bool JSObject::getPlaylist(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    return getItem(arguments, retval, exception, PLAYLIST_OBJECT, false);
}

bool JSObject::getPlaylistDetail(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                 CefString& exception) {
    return getItem(arguments, retval, exception, PLAYLIST_DETAIL_OBJECT, false);
}

// The type matters only when a wrapper is made. After getAlbumDetail, getAlbum with the same vuno
// answers the same script object, sections included, and sends no refresh.
CefRefPtr<CefV8Value> JSObject::getOrCreateCatalogObject(CefRefPtr<CefDictionaryValue> descriptor, int32_t type) {
    const CefString id = descriptor->GetString("id");
    CefRefPtr<BaseJSObject> object = find(id);
    if (!object) {
        // Filed under the plain vuno, though the wrapper's own getId() ends in "_DetailPage". The
        // item and detail functions so share one wrapper, and release and refresh find it by the
        // vuno.
        object = new JSCatalogDetailObject(descriptor, m_context, proxyInterface(), type);
        m_objectsById[id] = object;
    }
    return object->getV8Object();
}

CefRefPtr<CefV8Value> JSObject::getOrCreateCatalogDetailObject(CefRefPtr<CefDictionaryValue> descriptor,
                                                               int32_t type) {
    const CefString id = descriptor->GetString("id");
    CefRefPtr<BaseJSObject> object = find(id);
    if (!object) {
        object = new JSCatalogDetailObject(descriptor, m_context, proxyInterface(), type);
        m_objectsById[id] = object;
        return object->getV8Object();
    }
    // The map holds wrappers of several kinds, so the cast has to prove this one before its
    // sections are touched.
    JSCatalogDetailObject* detail = dynamic_cast<JSCatalogDetailObject*>(object.get());
    if (!detail)
        return nullptr;
    // The wrapper is raised in place, so a script object the page got earlier from getAlbum gains
    // the sections too. The check keeps a repeated detail call from building them again.
    if (!detail->hasSections())
        detail->createSections();
    return detail->getV8Object();
}

bool JSObject::getLanding(const char* id, CefRefPtr<CefV8Value>& retval) {
    // The page asked for is made before the prefetch is planned, so the delayed run finds it in
    // the map and leaves it alone.
    retval = getOrCreateCategoryPage(createIdDescriptor(id));
    scheduleLandingPrefetch();
    return true;
}

bool JSObject::getNewToNuvex(const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
    return getLanding(kNewToNuvex, retval);
}

bool JSObject::getPopular(const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
    return getLanding(kPopular, retval);
}

bool JSObject::getPlaylistLanding(const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
    return getLanding(kPlaylistLanding, retval);
}

bool JSObject::getRecommended(const CefV8ValueList&, CefRefPtr<CefV8Value>& retval, CefString&) {
    return getLanding(kRecommended, retval);
}

CefRefPtr<CefV8Value> JSObject::getOrCreateCategoryPage(CefRefPtr<CefDictionaryValue> descriptor) {
    const CefString id = descriptor->GetString("id");
    CefRefPtr<BaseJSObject> object = find(id);
    // Unlike an item, a landing page already in the map is refreshed on each request, and the page
    // keeps the same script object.
    if (object) {
        object->refresh();
    } else {
        object = new JSCategoryPage(descriptor, m_context, proxyInterface());
        m_objectsById[id] = object;
    }
    return object->getV8Object();
}

// Plans one run, five seconds after the first landing call; while the flag stays set, later calls
// return at once.
void JSObject::scheduleLandingPrefetch() {
    if (m_landingPrefetchScheduled)
        return;
    m_landingPrefetchScheduled = true;
    // Weakly: a new script context may drop this object before the task runs.
    const std::weak_ptr<char> handle = m_alive;
    // The raw pointer is used only after the handle check. The task runs on the renderer thread,
    // where this object is used and dropped, so it cannot go between the check and the call.
    JSObject* self = this;
    CefPostDelayedTask(TID_RENDERER, new CefUpdateTask([handle, self] {
                           if (!handle.expired())
                               self->prefetchLandingPages();
                       }),
                       kLandingPrefetchDelayMs);
}

void JSObject::prefetchLandingPages() {
    // The page's functions can keep this object after its context has gone, and no wrapper may be
    // made in a context that is no longer valid.
    if (!m_context || !m_context->IsValid())
        return;
    // Pages already in the map are skipped here, because getOrCreateCategoryPage would refresh
    // them. If the page has asked only for getPopular, this makes the other three.
    for (const char* id : {kRecommended, kPopular, kNewToNuvex, kPlaylistLanding})
        if (!find(id))
            getOrCreateCategoryPage(createIdDescriptor(id));
}

bool JSObject::getSearchResults(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    if (!isOneObject(arguments) || !arguments[0]->HasValue("keyword")) {
        refuse(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject"), retval, exception, CefV8Value::CreateBool(false));
        return true;
    }
    // A keyword that is not a string is taken as empty text, not refused.
    const CefString keyword = textOf(arguments[0], "keyword");
    CefRefPtr<CefDictionaryValue> descriptor = createIdDescriptor(kSearchResults);
    // The wrapper's constructor hands this descriptor to the model request, which is how the
    // keyword travels with it.
    descriptor->SetString("keyword", keyword);
    // `registered` lives only inside this block. Its reference ends at the closing brace, after
    // the erase and before the new wrapper is made; held any longer, it would keep the old wrapper
    // on the router beside its successor.
    if (CefRefPtr<BaseJSObject> registered = find(kSearchResults)) {
        JSSearchResults* results = dynamic_cast<JSSearchResults*>(registered.get());
        // Possible when the page has asked for an item with this id as its vuno.
        if (!results) {
            refuse(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject")
                       .addMetadata(QStringLiteral("id"), QString::fromLatin1(kSearchResults)),
                   retval, exception, CefV8Value::CreateBool(false), "id held by another kind of object");
            return true;
        }
        // Compared with the keyword the wrapper was made for. The same keyword answers the
        // existing script object without a new request.
        if (results->keyword() == keyword) {
            retval = results->getV8Object();
            return true;
        }
        // The old object goes first: the new one takes over its message names.
        m_objectsById.erase(kSearchResults);
    }
    CefRefPtr<JSSearchResults> results = new JSSearchResults(keyword, descriptor, m_context, proxyInterface());
    m_objectsById[kSearchResults] = results.get();
    retval = results->getV8Object();
    return true;
}

bool JSObject::getBrowseData(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    CefRefPtr<CefDictionaryValue> descriptor = createIdDescriptor(kBrowseData);
    if (!isOneObject(arguments)) {
        exception = kIncorrectArguments;
        retval = CefV8Value::CreateBool(false);
        return true;
    }
    // The page's members are copied into the descriptor under their own names, so the request
    // carries whatever filters the page sent.
    std::vector<CefString> keys;
    arguments[0]->GetKeys(keys);
    for (const CefString& key : keys) {
        int32_t count = 0;
        // Only "totalCount" can go in as an integer, and only as a whole number: 40 is stored as
        // the integer 40, "40" as text, and 2.5 as empty text because it is not a string.
        if (key == "totalCount" && isInt32Number(arguments[0]->GetValue(key), count))
            descriptor->SetInt(key, count);
        else
            descriptor->SetString(key, textOf(arguments[0], key));
    }
    // The old object goes first: the new one takes over its message names.
    m_objectsById.erase(kBrowseData);
    // Made anew on each call, with no comparison against the arguments of the one before.
    CefRefPtr<JSBrowseData> browse = new JSBrowseData(descriptor, m_context, proxyInterface());
    // Filed under the fixed id, which the page then sends as "pageId" to changeCategory and
    // requestMoreData.
    m_objectsById[kBrowseData] = browse.get();
    retval = browse->getV8Object();
    return true;
}

bool JSObject::release(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    if (!isOneString(arguments)) {
        refuse(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject"), retval, exception, CefV8Value::CreateBool(false));
        return true;
    }
    // Erase counts the entries removed, 0 or 1, so an id that is not in the map answers false
    // without an exception. The wrapper is destroyed here unless something else still holds it.
    retval = CefV8Value::CreateBool(m_objectsById.erase(arguments[0]->GetStringValue()) > 0);
    return true;
}

bool JSObject::refresh(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    if (!isOneString(arguments)) {
        refuse(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject"), retval, exception, CefV8Value::CreateBool(false));
        return true;
    }
    // Takes the id the wrapper is filed under. An unknown id is no error: it answers false and
    // raises nothing.
    CefRefPtr<BaseJSObject> object = find(arguments[0]->GetStringValue());
    if (object)
        object->refresh();
    retval = CefV8Value::CreateBool(object != nullptr);
    return true;
}

bool JSObject::changeCategory(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    const CefRefPtr<CefV8Value> no = CefV8Value::CreateBool(false);
    if (!isSteeringCall(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject"), arguments, "categoryId",
                        QStringLiteral("hasCategoryId"), retval, exception))
        return true;
    const std::string category = textOf(arguments[0], "categoryId").ToString();
    // An unknown id gives null, and both casts below then give null as well, so it answers false
    // just like a page of another kind.
    CefRefPtr<BaseJSObject> object = find(textOf(arguments[0], "pageId"));
    retval = no;
    // Landing pages and browse data are separate classes, each with its own changeCategory, so
    // each is tried in turn.
    if (JSCategoryPage* page = dynamic_cast<JSCategoryPage*>(object.get())) {
        page->changeCategory(category);
        retval = CefV8Value::CreateBool(true);
    } else if (JSBrowseData* browse = dynamic_cast<JSBrowseData*>(object.get())) {
        browse->changeCategory(category);
        retval = CefV8Value::CreateBool(true);
    }
    return true;
}

bool JSObject::changeKeyword(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    if (!isSteeringCall(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject"), arguments, "keyword",
                        QStringLiteral("hasKeyword"), retval, exception))
        return true;
    // The reference from find ends with this statement; the map's own reference keeps the wrapper
    // alive for the call below.
    JSSearchResults* results = dynamic_cast<JSSearchResults*>(find(textOf(arguments[0], "pageId")).get());
    // Steers the wrapper already there, so the page keeps its script object, whereas
    // getSearchResults makes a new one for another keyword.
    if (results)
        results->sendChangeKeyword(textOf(arguments[0], "keyword").ToString());
    retval = CefV8Value::CreateBool(results != nullptr);
    return true;
}

bool JSObject::requestMoreData(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    const CefRefPtr<CefV8Value> no = CefV8Value::CreateBool(false);
    if (!isOneObject(arguments)) {
        refuse(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject"), retval, exception, no);
        return true;
    }
    // Only "pageId" is required. A missing "numItems" refuses nothing by itself and is merely
    // noted in the log when the page id is missing too.
    const bool hasOffset = arguments[0]->HasValue("numItems");
    const bool hasPageId = arguments[0]->HasValue("pageId");
    if (!hasPageId) {
        refuse(VORLYN_LOG_EVENT(Logging::Error, "Nuvex_JSObject")
                   .addMetadata(QStringLiteral("hasOffset"), hasOffset)
                   .addMetadata(QStringLiteral("hasPageId"), hasPageId),
               retval, exception, no);
        return true;
    }
    CefRefPtr<CefV8Value> numItems = hasOffset ? arguments[0]->GetValue("numItems") : nullptr;
    JSBrowseData* browse = dynamic_cast<JSBrowseData*>(find(textOf(arguments[0], "pageId")).get());
    // Without "numItems" the offset sent is 0; with {numItems: 50} it is 50.
    if (browse)
        browse->requestMoreData(numItems ? numItems->GetIntValue() : 0);
    // False when the id is unknown or belongs to something other than browse data; neither case
    // raises an exception.
    retval = CefV8Value::CreateBool(browse != nullptr);
    return true;
}

}  // namespace Nuvex
}  // namespace Vorlyn
