#include "cef/engine/network/DocumentSource.h"

#include <mutex>

namespace cef_engine {
namespace {

std::mutex g_mutex;
DocumentSource g_source;

}  // namespace

void setDocumentSource(DocumentSource source) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_source = std::move(source);
}

DocumentSourceAnswer askDocumentSource(const std::string& url, DocumentResult& result) {
    DocumentSource source;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        source = g_source;
    }
    if (!source) return DocumentSourceAnswer::NoSource;
    return source(url, result.status, result.mimeType, result.body) ? DocumentSourceAnswer::Answered
                                                                     : DocumentSourceAnswer::Declined;
}

}  // namespace cef_engine
