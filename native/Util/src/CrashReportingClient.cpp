/*
 * Defines constructor and destructor where the breakpad types are complete, as unique_ptr's
 * deletion needs.
 */
#include "Util/src/CrashReportingClient.h"

#include "platform/breakpad/ExceptionHandler.h"

namespace Vorlyn {

CrashReportingClient::CrashReportingClient() = default;

CrashReportingClient::~CrashReportingClient() = default;

}  // namespace Vorlyn
