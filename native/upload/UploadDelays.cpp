#include "upload/UploadDelays.h"

#include <atomic>
#include <memory>

namespace Vorlyn {
namespace Upload {

namespace {

std::shared_ptr<const UploadDelays>& slot() {
    static std::shared_ptr<const UploadDelays> delays = std::make_shared<const UploadDelays>();
    return delays;
}

}  // namespace

const UploadDelays& uploadDelays() { return *std::atomic_load(&slot()); }

void setUploadDelays(const UploadDelays& delays) {
    std::atomic_store(&slot(), std::make_shared<const UploadDelays>(delays));
}

}  // namespace Upload
}  // namespace Vorlyn
