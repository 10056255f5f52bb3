/*
 * Derives a detail id so that repeating it changes nothing: "a7" gives "a7_detail", which stays
 * "a7_detail".
 */
#include "catalogue/CatalogDetail.h"

namespace Vorlyn {
namespace Nuvex {

std::string CatalogDetail::detailId(const StringImpl& vuno) {
    const std::string id = vuno.toUtf8();
    return id.find("_detail") == std::string::npos ? id + "_detail" : id;
}

}  // namespace Nuvex
}  // namespace Vorlyn
