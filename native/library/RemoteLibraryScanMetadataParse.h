#pragma once
// Turns a remote library listing, comma-separated text read in chunks, into track maps: the first
// record that ends with a line end names the columns, and every later record becomes a QVariantMap
// from column name to field text (UTF-8 decoded, nothing renamed or converted). A record cut by
// the end of a chunk is kept and scanned again, from its first byte, once a chunk brings a line end
// or the stream ends; a kept record may not grow beyond kMaxPendingBytes.
// Thread: one caller at a time (the remote scan's worker).

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "library/CSVParse.h"

namespace Vorlyn {

class RemoteLibraryScanMetadataParse : public CSVParse::Observe {
public:
    // Chunk results.
    enum Status {
        Complete = 0,      // every record of the chunk was complete
        ExtraFields = 3,   // a record had more fields than there are columns, or one outgrew the limit
        Unfinished = 4,    // the chunk ends in a record kept for the next one
    };
    // A record that no line end closes within this many bytes is refused, so that a listing
    // without line ends cannot make every chunk scan all that came before it again.
    static constexpr size_t kMaxPendingBytes = 1024 * 1024;

    RemoteLibraryScanMetadataParse();
    RemoteLibraryScanMetadataParse(const RemoteLibraryScanMetadataParse&) = delete;
    RemoteLibraryScanMetadataParse& operator=(const RemoteLibraryScanMetadataParse&) = delete;

    // Scans the first `length` bytes of `chunk` after the record kept from earlier chunks and
    // appends each complete track map to `output`. With `endOfStream` a last record without a
    // line end counts when it has as many fields as there are columns. Answers a Status.
    int parseChunk(std::vector<char>& chunk, int length, QVariantList* output, bool endOfStream);

    void onField(const char* text, int length, int offset, int fieldIndex) override;
    void onRecord(int start, int length, int fieldCount, int status) override;
    void onError(int code) override;

private:
    CSVParse::Parse m_parser;
    std::vector<char> m_pending;
    bool m_endOfStream = false;
    bool m_lastRecordComplete = false;
    bool m_headerRead = false;
    QStringList m_header;
    QVariantMap m_record;
    // The record being filled has a field beyond the last column.
    bool m_recordHasExtraFields = false;
    QVariantList* m_output = nullptr;
    int m_lastRecordStart = 0;
    int m_lastRecordLength = 0;
    int m_status = Complete;
};

}  // namespace Vorlyn
