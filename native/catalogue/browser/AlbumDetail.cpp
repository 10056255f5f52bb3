/*
 * Makes an album's detail, attaches it and then starts its one recommendation request; close goes
 * on to that client, which lets go of the detail and so breaks their reference cycle.
 */
#include "catalogue/browser/AlbumDetail.h"

#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Nuvex {

CefRefPtr<AlbumDetail> AlbumDetail::create(const StringImpl& vuno, Catalog* catalog) {
    CefRefPtr<AlbumDetail> detail = new AlbumDetail(vuno, catalog);
    detail->attach();
    detail->m_addToLibraryClient = AddToLibraryClient::create(detail.get());
    return detail;
}

void AlbumDetail::close() {
    if (m_addToLibraryClient)
        m_addToLibraryClient->close();
}

AlbumDetail::~AlbumDetail() { VORLYN_LOG(Logging::Trace, "Nuvex_AlbumDetail"); }

}  // namespace Nuvex
}  // namespace Vorlyn
