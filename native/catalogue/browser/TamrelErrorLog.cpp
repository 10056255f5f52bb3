/*
 * Fills in a record the caller has opened with the failure's event name, its two codes as plain
 * integers and an excerpt of the answer, not all of it.
 */
#include "catalogue/browser/TamrelErrorLog.h"

#include "Json/JsonDocument.h"

namespace Vorlyn {
namespace Nuvex {

void logTamrelError(Logging::LogStream& record, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                    const rapidjson::Value& document) {
    record.setEventName(QStringLiteral("OnTamrelError"))
            .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(httpStatus))
            .addMetadata(QStringLiteral("error"), static_cast<int>(errorCode))
        << "response: " << JS::documentExcerpt(document);
}

}  // namespace Nuvex
}  // namespace Vorlyn
