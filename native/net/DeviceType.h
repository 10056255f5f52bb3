#pragma once
// The service's identifier of this product's device type, sent with metrics and stream-manifest
// requests. The service knows the product by it, so it never changes.

namespace Vorlyn {

inline constexpr char kDeviceTypeId[] = "TARSEKDESKTOP1";

}  // namespace Vorlyn
