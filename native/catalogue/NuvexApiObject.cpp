/*
 * Gives the empty API object its name, "Nuvex", and creates it.
 */
#include "catalogue/NuvexApiObject.h"

namespace Vorlyn {
namespace Nuvex {

ApiObject::ApiObject() : EmptyApiObject("Nuvex") {}

ApiObject* ApiObject::create() { return new ApiObject; }

}  // namespace Nuvex
}  // namespace Vorlyn
