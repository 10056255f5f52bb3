/*
 * Holds one process-wide callback under a lock and lets it answer a load.
 */
#include "cef/engine/network/DocumentSource.h"

#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {
namespace {

Mutex g_sourceMutex;
DocumentSource g_source GUARDED_BY(g_sourceMutex);

}  // namespace

void setDocumentSource(DocumentSource source) {
    MutexLock lock(g_sourceMutex);
    g_source = std::move(source);
}

DocumentSourceAnswer askDocumentSource(const std::string& url, DocumentResult& result) {
    DocumentSource source;
    {
        // The source is copied under the lock and called after its release, so a slow source does
        // not block setDocumentSource and a source may itself call it.
        MutexLock lock(g_sourceMutex);
        source = g_source;
    }
    if (!source) return DocumentSourceAnswer::NoSource;
    return source(url, result.status, result.mimeType, result.body) ? DocumentSourceAnswer::Answered
                                                                     : DocumentSourceAnswer::Declined;
}

}  // namespace cef_engine
