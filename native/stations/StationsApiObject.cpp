#include "stations/StationsApiObject.h"

namespace Vorlyn {
namespace Stations {

ApiObject::ApiObject() : EmptyApiObject("Stations") {}

ApiObject* ApiObject::create() { return new ApiObject; }

}  // namespace Stations
}  // namespace Vorlyn
