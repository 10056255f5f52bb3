#include "cloud/WendaxApiObject.h"

namespace Vorlyn {
namespace Wendax {

ApiObject::ApiObject() : EmptyApiObject("Wendax") {}

ApiObject* createApiObject() { return new ApiObject; }

}  // namespace Wendax
}  // namespace Vorlyn
