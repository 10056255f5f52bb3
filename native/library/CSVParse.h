#pragma once
// A character-level scanner of comma-separated text (RFC 4180 with lenient edges) that reports
// fields and records to an observer. It knows no column names and keeps nothing between calls:
// each call scans one block from its first byte to its last, so a caller that reads a stream in
// blocks joins records split between blocks itself (RemoteLibraryScanMetadataParse does).
//
// Fields: blanks (space, tab) around an unquoted field are dropped; a quoted field keeps them, a
// doubled quote in it stands for one, and delimiters and line ends in it are text; bytes after a
// closing quote up to the next delimiter are ignored; a quote inside an unquoted field is text.
// Line ends: LF or CR LF; a lone CR is text. An empty or blank line is no record.
// Thread: any; one scan per object at a time.

#include <memory>

namespace Vorlyn {
namespace CSVParse {

// How a record ended.
enum RecordStatus { RecordError = 0, RecordLineEnd = 1, RecordBlockEnd = 2 };
// Scanning errors.
enum ErrorCode { ErrorOpenQuote = 1 };

class Observe {
public:
    virtual ~Observe() = default;
    // One field: its text (not terminated, valid during the call only), length in bytes, offset
    // in the scanner's scratch buffer and 0-based index within the record.
    virtual void onField(const char* text, int length, int offset, int fieldIndex) = 0;
    // The end of a record: its first byte's offset in the block, its length in bytes, the number
    // of fields reported for it and a RecordStatus.
    virtual void onRecord(int start, int length, int fieldCount, int status) = 0;
    virtual void onError(int code) = 0;
};

// The scan of one block; made and run by Parse.
class CSVScan {
public:
    CSVScan(Observe* observer, const char* data, int length, char quote, char delimiter);
    virtual ~CSVScan() = default;
    CSVScan(const CSVScan&) = delete;
    CSVScan& operator=(const CSVScan&) = delete;

    // Scans the whole block, reporting as it goes.
    void run();

private:
    enum State { Idle = 0, RecordStarted = 1, AfterDelimiter = 2, Unquoted = 3, Quoted = 4, AfterQuote = 5 };

    bool isBlank() const { return m_current == ' ' || m_current == '\t'; }
    bool isLineEnd() const { return m_current == '\n' || (m_current == '\r' && m_next == '\n'); }
    void startField();
    void append(char byte) { m_scratch[static_cast<size_t>(m_scratchEnd++)] = byte; ++m_fieldLength; }
    void reportField();
    void reportEmptyField();
    void endRecord(int status);
    void trim();
    void step();
    void finish();

    Observe* m_observer;
    const char* m_data;
    int m_length;
    char m_quote;
    char m_delimiter;
    char m_current = static_cast<char>(0xFF);
    char m_next = static_cast<char>(0xFF);
    int m_position = 0;
    int m_recordStart = 0;
    int m_fieldStart = 0;
    int m_fieldLength = 0;
    int m_fieldIndex = 0;
    int m_state = Idle;
    // Field texts after unquoting and trimming, one zero byte apart; never longer than the block.
    std::unique_ptr<char[]> m_scratch;
    int m_scratchEnd = 0;
};

class Parse {
public:
    // The observer is not owned. The quote is '"', the delimiter ','.
    explicit Parse(Observe* observer) : m_observer(observer) {}
    virtual ~Parse() = default;

    void parse(const char* data, int length);

private:
    Observe* m_observer;
    char m_quote = '"';
    char m_delimiter = ',';
};

}  // namespace CSVParse
}  // namespace Vorlyn
