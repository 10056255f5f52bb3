#pragma once
// The script object of the page's "Nuvex" module in one script context. The page asks it for
// catalogue objects (albums, playlists and artists, their detail pages, the four landing pages,
// search results and browse data) and steers them (refresh, release, change of category or
// keyword, more results). It does no catalogue work: each request becomes an object descriptor
// and a wrapper (JSCatalogDetailObject, JSCategoryPage, JSSearchResults, JSBrowseData), which asks
// the browser for its model and shows what the model sends; the page gets the wrapper's script
// object. A registry keyed by object id keeps every wrapper made and not yet released, so a
// repeated request answers the same script object.
//
// A refused call raises "incorrectArguments" in the page and, except for getBrowseData, logs an
// ERROR record of that event in component "Nuvex_JSObject" naming the page function; an id that
// is not registered is no error (the steering functions answer false). A detail getter or
// getSearchResults given an id that a wrapper of another kind holds is refused the same way.
// The first landing getter schedules, once, a prefetch 5 s later of the landing pages not yet
// asked for; it does nothing once this object is gone or its context released.
// Thread: the renderer thread (TID_RENDERER).

#include <map>
#include <memory>

#include "Util/src/OpEvent.h"
#include "binding/NativeJSObject.h"
#include "catalogue/renderer/BaseJSObject.h"

namespace Vorlyn {
namespace Nuvex {

class ApiObject;
class CatalogProxyInterface;

class JSObject : public JS::NativeJSObject {
public:
    // `apiObject` made it and outlives it (null: the wrappers are made without a proxy interface).
    JSObject(CefRefPtr<CefV8Context> context, ApiObject* apiObject);
    ~JSObject() override;

    // ({vuno}): the album's object (type 0).
    bool getAlbum(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // ({vuno}): the album's object with its detail sections (type 3).
    bool getAlbumDetail(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool getNewToNuvex(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // ({vuno[, contributorVuno]}).
    bool getArtist(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool getArtistDetail(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool getPopular(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool getPlaylist(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool getPlaylistDetail(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool getPlaylistLanding(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool getRecommended(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // ({keyword}): the one search results object, made anew for another keyword.
    bool getSearchResults(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // ({browse parameters}): a new browse data object every time; each member goes into the
    // descriptor as text, except a numeric "totalCount", which the browser reads as an integer.
    bool getBrowseData(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // (id): true when the object was registered.
    bool release(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool refresh(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // ({pageId, categoryId}): a landing page or the browse data shows the category.
    bool changeCategory(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // ({pageId, keyword}): the search results search again.
    bool changeKeyword(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    // ({pageId[, numItems]}): the browse data asks for that many more results.
    bool requestMoreData(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);

    // Lets go of every wrapper, each sending its destroy message as it goes; for the context's
    // release, after which the page's script functions may still hold this object for a while.
    void releaseObjects();

protected:
    void registerFunctions(CefRefPtr<CefV8Value> object) override;

private:
    // The check of the item getters: one object argument with a non-empty "vuno"; false, with
    // the call refused, otherwise.
    bool validateGetNuvexObjectArguments(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                         CefString& exception);
    // The item getters: `type` 0 to 2 for an item, 3 to 5 for its detail page.
    bool getItem(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception, int32_t type,
                 bool withContributor);
    // The landing getters.
    bool getLanding(const char* id, CefRefPtr<CefV8Value>& retval);

    // {"id": the argument's vuno}.
    CefRefPtr<CefDictionaryValue> createItemDescriptor(CefRefPtr<CefV8Value> argument);
    static CefRefPtr<CefDictionaryValue> createIdDescriptor(const char* id);
    CefRefPtr<CefV8Value> getOrCreateCatalogObject(CefRefPtr<CefDictionaryValue> descriptor, int32_t type);
    // Null when another kind of wrapper holds the id.
    CefRefPtr<CefV8Value> getOrCreateCatalogDetailObject(CefRefPtr<CefDictionaryValue> descriptor, int32_t type);
    CefRefPtr<CefV8Value> getOrCreateCategoryPage(CefRefPtr<CefDictionaryValue> descriptor);
    void scheduleLandingPrefetch();
    void prefetchLandingPages();
    // The registered wrapper of `id`, or null.
    CefRefPtr<BaseJSObject> find(const CefString& id) const;
    CatalogProxyInterface* proxyInterface() const;

    CefRefPtr<CefV8Context> m_context;
    ApiObject* m_apiObject;
    std::map<CefString, CefRefPtr<BaseJSObject>> m_objectsById;
    bool m_landingPrefetchScheduled = false;
    // Gone with this object: the prefetch task holds it weakly.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

}  // namespace Nuvex
}  // namespace Vorlyn
