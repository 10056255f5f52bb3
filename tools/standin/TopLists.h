#pragma once
// The browse service's top lists (the compartment operation getTop) when a test scripted none. For
// each item type the request's "types" names ("album", "artist", "track", "playlist", "station")
// the answer holds its list ("albumList", ...): the items from "offset" on, at most "count", of the
// 30 each list holds. An item's "title" names its place, the rank type and the node asked
// ("popularity-rank album 1 of node 12"), so a page shows which category and list it was given;
// its "vuno" is unique to the same four; albums, tracks and playlists carry their art as "image"
// (/standin/art/<vuno>.jpg on the image host). "titles" gives each list a "title" ("Top albums",
// "Newly released albums", "Newly added albums" by the rank type) and a "subTitle" ("In node 12");
// with one type asked the answer's own "title" and "subTitle" are that list's. A request body that is not a
// JSON object, or names no known type, gets an answer without lists.
// Thread: any; no state.

#include <string>

namespace Standin {

// The answer's JSON text for the getTop request body `body`.
std::string topListsAnswer(const std::string& body);

}  // namespace Standin
