#include "Util/src/LoggerLib.h"

namespace Vorlyn {
namespace Api {

LoggerLib::LoggerLib() : EmptyApiObject("LoggerLib") {}

LoggerLib* LoggerLib::create() { return new LoggerLib; }

}  // namespace Api
}  // namespace Vorlyn
