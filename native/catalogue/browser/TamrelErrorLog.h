#pragma once
// The record every catalogue model writes when a service call fails (an answer of status 400 or
// more, or none): its event "OnTamrelError", the status, the engine's error and the answer's text,
// added to a record the model opened under its own component (and with its own metadata).
// Thread: any.

#include <rapidjson/document.h>

#include "Util/src/LogStream.h"
#include "net/TamrelResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

void logTamrelError(Logging::LogStream& record, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                    const rapidjson::Value& document);
inline void logTamrelError(Logging::LogStream&& record, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                           const rapidjson::Value& document) {
    logTamrelError(record, errorCode, httpStatus, document);
}

}  // namespace Nuvex
}  // namespace Vorlyn
