#include "library/RemoteLibraryScanMetadataParse.h"

#include <QString>

#include <algorithm>

namespace Vorlyn {

RemoteLibraryScanMetadataParse::RemoteLibraryScanMetadataParse() : m_parser(this) {}

int RemoteLibraryScanMetadataParse::parseChunk(std::vector<char>& chunk, int length, QVariantList* output,
                                               bool endOfStream) {
    m_endOfStream = endOfStream;
    m_output = output;
    m_status = Complete;
    m_lastRecordComplete = false;
    m_lastRecordStart = 0;
    m_lastRecordLength = 0;

    const size_t taken = std::min(static_cast<size_t>(std::max(length, 0)), chunk.size());
    const auto added = chunk.begin() + static_cast<std::ptrdiff_t>(taken);
    m_pending.insert(m_pending.end(), chunk.begin(), added);
    // Nothing kept and nothing new (the end of a stream whose last record came whole before): no
    // record is unfinished.
    if (m_pending.empty())
        return m_status;
    // Only a line end or the stream's end completes a record: bytes without one leave the kept
    // record unfinished, and it waits to be scanned until one comes. A long line no longer costs a
    // scan of all of it at every block.
    if (!endOfStream && std::none_of(chunk.begin(), added, [](char c) { return c == '\n' || c == '\r'; })) {
        m_status = Unfinished;
    } else {
        m_parser.parse(m_pending.data(), static_cast<int>(m_pending.size()));
        if (m_lastRecordComplete) {
            m_pending.clear();
            return m_status;
        }
        if (m_status == Complete || m_status == CSVParse::ErrorOpenQuote)
            m_status = Unfinished;
        m_pending.erase(m_pending.begin(), m_pending.begin() + m_lastRecordStart);
        m_pending.resize(static_cast<size_t>(m_lastRecordLength));
    }
    if (m_pending.size() > kMaxPendingBytes) {
        m_pending.clear();
        m_status = ExtraFields;
    }
    return m_status;
}

void RemoteLibraryScanMetadataParse::onField(const char* text, int length, int, int fieldIndex) {
    const QString value = QString::fromUtf8(text, length);
    if (!m_headerRead) {
        m_header.append(value);
        return;
    }
    if (fieldIndex < m_header.size())
        m_record.insert(m_header.at(fieldIndex), value);
    else
        m_recordHasExtraFields = true;
}

void RemoteLibraryScanMetadataParse::onRecord(int start, int length, int fieldCount, int status) {
    if (!m_headerRead) {
        m_headerRead = status == CSVParse::RecordLineEnd;
        m_lastRecordComplete = m_headerRead;
        if (!m_headerRead)
            m_header.clear();
    } else {
        const bool complete = status == CSVParse::RecordLineEnd ||
                              (status == CSVParse::RecordBlockEnd && fieldCount == m_header.size() && m_endOfStream);
        // A record cut by the chunk's end is judged when it is scanned whole: a quote as the chunk's
        // last byte reads as a closing quote here, though it may be the first of a doubled pair.
        if (m_recordHasExtraFields && (complete || m_endOfStream))
            onError(ExtraFields);
        m_recordHasExtraFields = false;
        if (complete)
            m_output->append(QVariant(m_record));
        m_record.clear();
        m_lastRecordComplete = complete;
    }
    m_lastRecordStart = start;
    m_lastRecordLength = length;
}

void RemoteLibraryScanMetadataParse::onError(int code) {
    // An extra field anywhere in the chunk fails it, whatever the scanner reports after it.
    if (m_status != ExtraFields)
        m_status = code;
}

}  // namespace Vorlyn
