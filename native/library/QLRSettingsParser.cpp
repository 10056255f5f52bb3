#include "library/QLRSettingsParser.h"

namespace Vorlyn {

QLRSettingsParser::QLRSettingsParser() = default;

}  // namespace Vorlyn
