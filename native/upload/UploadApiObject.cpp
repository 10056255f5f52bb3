#include "upload/UploadApiObject.h"

namespace Vorlyn {
namespace Upload {

ApiObject::ApiObject() : EmptyApiObject("Upload") {}

ApiObject* ApiObject::create() { return new ApiObject; }

}  // namespace Upload
}  // namespace Vorlyn
