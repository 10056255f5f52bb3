// Test configuration of the network: a source that answers loads in place of the network (true
// with status, mime type and body) or declines (false). While one is set nothing goes out over
// the network: a declined http(s) load fails. It is asked after the request handler and the
// scheme handler factories; data: URLs are still answered by the engine.
// Thread: set from any thread; asked on TID_IO.
#pragma once

#include <functional>
#include <string>

#include "cef/engine/network/BuiltInDocuments.h"

namespace cef_engine {

typedef std::function<bool(const std::string& url, int& status, std::string& mimeType, std::string& body)>
    DocumentSource;

enum class DocumentSourceAnswer { NoSource, Answered, Declined };

// Null removes the source.
void setDocumentSource(DocumentSource source);
// Asks the source for `url`; fills `result` when it answered.
DocumentSourceAnswer askDocumentSource(const std::string& url, DocumentResult& result);

}  // namespace cef_engine
