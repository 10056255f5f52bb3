/*
 * Splits one block of text into fields and records with a byte-by-byte state machine that calls
 * the observer as it goes. run() feeds step() the current and next byte; step() appends field
 * bytes to a scratch buffer and reports each field when its end is seen, then the record. finish()
 * closes whatever the end of the block left open. The states carry everything between bytes, so
 * their order of change decides what is reported.
 */
#include "library/CSVParse.h"

#include <algorithm>

namespace Vorlyn {
namespace CSVParse {

CSVScan::CSVScan(Observe* observer, const char* data, int length, char quote, char delimiter)
    : m_observer(observer),
      m_data(data),
      m_length(std::max(length, 0)),
      m_quote(quote),
      m_delimiter(delimiter),
      // One byte more than any field text needs, so that an empty block still has a buffer to point into.
      m_scratch(new char[static_cast<size_t>(m_length) + 1]()) {}

void CSVScan::run() {
    for (m_position = 0; m_position < m_length; ++m_position) {
        m_current = m_data[m_position];
        // Past the end the next byte reads as 0xFF, so a quote in the last position closes its
        // field and a CR there is no line end.
        m_next = m_position + 1 < m_length ? m_data[m_position + 1] : static_cast<char>(0xFF);
        if (m_state == Idle) {
            m_fieldIndex = 0;
            m_recordStart = m_position;
            m_state = RecordStarted;
        }
        step();
    }
    finish();
}

void CSVScan::step() {
    switch (m_state) {
    case RecordStarted:
    case AfterDelimiter:
        // A line end right at the record's start leaves the state alone, so nothing is reported.
        // After a delimiter it stands for one more empty field: "a," followed by LF gives two
        // fields.
        if (isLineEnd()) {
            if (m_current == '\r')
                ++m_position;
            if (m_state == AfterDelimiter) {
                m_state = Idle;
                reportEmptyField();
                endRecord(RecordLineEnd);
            }
        } else if (m_current == m_delimiter) {
            m_state = AfterDelimiter;
            reportEmptyField();
        } else if (m_current == m_quote) {
            m_state = Quoted;
            startField();
        } else if (!isBlank()) {
            m_state = Unquoted;
            startField();
            append(m_current);
        }
        break;
    case Unquoted:
        if (m_current == m_delimiter) {
            m_state = AfterDelimiter;
            trim();
            reportField();
            ++m_scratchEnd;
        } else if (isLineEnd()) {
            // A CR's LF is left for the next step, where it reads as an empty line.
            m_state = Idle;
            trim();
            reportField();
            endRecord(RecordLineEnd);
            ++m_scratchEnd;
        } else {
            append(m_current);
        }
        break;
    case Quoted:
        if (m_current == m_quote && m_next == m_quote) {
            // Steps over the second quote so that it cannot close the field: "x""y" in quotes
            // yields the four bytes x"y less the outer quotes.
            ++m_position;
            append(m_quote);
        } else if (m_current == m_quote) {
            m_state = AfterQuote;
            reportField();
            ++m_scratchEnd;
        } else {
            append(m_current);
        }
        break;
    case AfterQuote:
        if (m_current == m_delimiter) {
            m_state = AfterDelimiter;
        } else if (isLineEnd()) {
            m_state = Idle;
            endRecord(RecordLineEnd);
        }
        break;
    }
}

void CSVScan::finish() {
    // With RecordStarted, only blanks or empty lines were seen, so nothing is reported.
    switch (m_state) {
    case AfterDelimiter:
        reportEmptyField();
        endRecord(RecordBlockEnd);
        break;
    case Unquoted:
        trim();
        reportField();
        endRecord(RecordBlockEnd);
        break;
    case Quoted:
        // The unfinished field itself is not reported; the record's field count covers just the
        // fields before it.
        m_observer->onError(ErrorOpenQuote);
        endRecord(RecordError);
        break;
    case AfterQuote:
        endRecord(RecordBlockEnd);
        break;
    }
    m_state = Idle;
}

void CSVScan::startField() {
    m_fieldStart = m_scratchEnd;
    m_fieldLength = 0;
}

void CSVScan::reportField() {
    m_observer->onField(m_scratch.get() + m_fieldStart, m_fieldLength, m_fieldStart, m_fieldIndex);
    ++m_fieldIndex;
}

void CSVScan::reportEmptyField() {
    m_observer->onField(m_scratch.get() + m_scratchEnd, 0, m_scratchEnd, m_fieldIndex);
    ++m_fieldIndex;
}

void CSVScan::endRecord(int status) { m_observer->onRecord(m_recordStart, m_position - m_recordStart, m_fieldIndex, status); }

void CSVScan::trim() {
    // Only trailing blanks need removing, since step() never appends leading ones. Moving
    // m_scratchEnd back as well lets the next field reuse the space.
    while (m_fieldLength > 0 && (m_scratch[static_cast<size_t>(m_fieldStart + m_fieldLength - 1)] == ' ' ||
                                m_scratch[static_cast<size_t>(m_fieldStart + m_fieldLength - 1)] == '\t')) {
        --m_fieldLength;
        m_scratchEnd = std::max(m_scratchEnd - 1, 0);
    }
}

void Parse::parse(const char* data, int length) {
    CSVScan scan(m_observer, data, length, m_quote, m_delimiter);
    scan.run();
}

}  // namespace CSVParse
}  // namespace Vorlyn
