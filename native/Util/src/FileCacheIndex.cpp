#include "Util/src/FileCacheIndex.h"

#include <QDataStream>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace Vorlyn {

namespace {

const QString kMaxCacheSize = QStringLiteral("maxCacheSize");
const QString kFiles = QStringLiteral("files");
const QString kKey = QStringLiteral("key");
const QString kPath = QStringLiteral("path");
const QString kDate = QStringLiteral("date");
const QString kSize = QStringLiteral("size");

const char kWrappedTextPrefix[] = "@String(";
constexpr int kWrappedTextPrefixLength = sizeof kWrappedTextPrefix - 1;
// The settings class's writer prefixes a date's stream with this and streams it in version 5.6.
const char kDatePrefix[] = "@DateTime(";
constexpr int kDatePrefixLength = sizeof kDatePrefix - 1;
constexpr QDataStream::Version kDateStreamVersion = QDataStream::Qt_5_6;
// That stream for a valid UTC date: variant type 16 (date and time), not null, the Julian day as
// 64 bits, the milliseconds of the day as 32 bits, time spec 1 (UTC); all big-endian.
constexpr int kUtcDateStreamLength = 18;
const uchar kDateStreamHead[] = {0, 0, 0, 16, 0};
constexpr int kDateStreamHeadLength = sizeof kDateStreamHead;
constexpr uchar kUtcSpec = 1;

// ---- the settings class's reading, for every file the own decoder does not take ----

// The row count the index states; a damaged count is only an upper bound (see presentRows).
int statedRows(QSettings& index) {
    const int rows = index.beginReadArray(kFiles);
    index.endArray();
    return std::max(rows, 0);
}

// The array positions (0-based, ascending) of the rows the file really holds, up to the stated
// count: a forged count of two billion would otherwise be walked row by row at start-up.
std::vector<int> presentRows(QSettings& index) {
    const int stated = statedRows(index);
    std::vector<int> rows;
    index.beginGroup(kFiles);
    const QStringList groups = index.childGroups();
    index.endGroup();
    rows.reserve(static_cast<size_t>(groups.size()));
    for (const QString& group : groups) {
        bool number = false;
        const int row = group.toInt(&number);  // the array form numbers its rows from 1
        // Only the spelling the array form reads ("7", not "07") is a row.
        if (number && row >= 1 && row <= stated && group == QString::number(row))
            rows.push_back(row - 1);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---- escapes, as the settings class writes and reads them ----

bool isHexDigit(uint unit) {
    return (unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'f') || (unit >= 'A' && unit <= 'F');
}

uint hexValue(uint digit) {
    return digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
}

void appendHexEscape(std::string& out, uint unit) {
    out += "\\x";
    char digits[8];
    const int length = std::snprintf(digits, sizeof digits, "%x", unit);
    out.append(digits, static_cast<size_t>(length));
}

// Appends `lead`, the escaped code units [begin, end) (UTF-16 units, or bytes read as Latin-1) and
// `trail` as one value: the settings class escapes the whole text, and quotes it whole.
// `lead` and `trail` hold nothing that is escaped or asks for quotes.
template <typename Unit>
void appendEscaped(std::string& out, const char* lead, const Unit* begin, const Unit* end, const char* trail) {
    const size_t start = out.size();
    out += lead;
    bool quoted = false;
    bool escapeHexDigit = false;  // a digit would otherwise extend the escape before it
    for (const Unit* at = begin; at != end; ++at) {
        const uint unit = static_cast<uint>(*at);
        if (unit == ';' || unit == ',' || unit == '=')
            quoted = true;
        if (escapeHexDigit && isHexDigit(unit)) {
            appendHexEscape(out, unit);
            continue;
        }
        escapeHexDigit = false;
        switch (unit) {
        case 0:
            out += "\\0";
            escapeHexDigit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += static_cast<char>(unit);
            break;
        default:
            if (unit <= 0x1F || unit >= 0x7F) {
                appendHexEscape(out, unit);
                escapeHexDigit = true;
            } else {
                out += static_cast<char>(unit);
            }
        }
    }
    out += trail;
    if (quoted || (start < out.size() && (out[start] == ' ' || out.back() == ' '))) {
        out.insert(start, 1, '"');
        out += '"';
    }
}

// A text value: one holding a zero unit is wrapped as "@String(...)", and one starting with "@"
// gets a second, as "@" starts the names of other types.
void appendText(std::string& out, const QString& text) {
    const ushort* units = text.utf16();
    const bool wrapped = text.contains(QChar::Null);
    const char* lead = wrapped ? kWrappedTextPrefix : text.startsWith(QLatin1Char('@')) ? "@" : "";
    appendEscaped(out, lead, units, units + text.size(), wrapped ? ")" : "");
}

void appendNumber(std::string& out, qlonglong number) {
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%lld", number);
    out.append(digits, static_cast<size_t>(length));
}

void appendBigEndian(uchar* out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = static_cast<uchar>(value & 0xFF);
}

// A date value: its variant stream as the settings class makes it, in "@DateTime(...)".
void appendDate(std::string& out, const QDateTime& date) {
    if (date.isValid() && date.timeSpec() == Qt::UTC) {
        uchar stream[kUtcDateStreamLength];
        std::memcpy(stream, kDateStreamHead, kDateStreamHeadLength);
        appendBigEndian(stream + 5, static_cast<uint64_t>(date.date().toJulianDay()), 8);
        appendBigEndian(stream + 13, static_cast<uint64_t>(date.time().msecsSinceStartOfDay()), 4);
        stream[17] = kUtcSpec;
        appendEscaped(out, kDatePrefix, stream, stream + kUtcDateStreamLength, ")");
        return;
    }
    QByteArray stream;
    QDataStream writer(&stream, QIODevice::WriteOnly);
    writer.setVersion(kDateStreamVersion);
    writer << QVariant(date);
    const auto* bytes = reinterpret_cast<const uchar*>(stream.constData());
    appendEscaped(out, kDatePrefix, bytes, bytes + stream.size(), ")");
}

uint64_t bigEndian(const char* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<uchar>(in[i]);
    return value;
}

// What the settings class makes of a "@DateTime(...)" value: it streams what follows the prefix,
// the closing parenthesis too, which a short stream reads as its last byte.
QDateTime dateFromStream(const std::string& stream) {
    if (stream.size() == kUtcDateStreamLength + 1 && std::memcmp(stream.data(), kDateStreamHead, kDateStreamHeadLength) == 0 &&
        static_cast<uchar>(stream[17]) == kUtcSpec) {
        const QDate day = QDate::fromJulianDay(static_cast<qint64>(bigEndian(stream.data() + 5, 8)));
        const uint64_t milliseconds = bigEndian(stream.data() + 13, 4);
        // Anything else the toolkit reads its own way, invalid parts included.
        if (day.isValid() && milliseconds < 24u * 60 * 60 * 1000)
            return QDateTime(day, QTime::fromMSecsSinceStartOfDay(static_cast<int>(milliseconds)), Qt::UTC);
    }
    QDataStream in(QByteArray::fromRawData(stream.data(), static_cast<int>(stream.size())));
    in.setVersion(kDateStreamVersion);
    QVariant value;
    in >> value;
    return value.toDateTime();
}

// The value of one line, [from, to), unescaped as the settings class unescapes it, into `text`
// (whose room is reused from line to line); false for a list (a comma outside quotes), which no
// row of the index holds.
bool unescapeValue(const char* data, int from, int to, QString& text) {
    text.resize(0);
    int at = from;
    bool inQuotes = false;
    bool quoted = false;  // a quoted value keeps its trailing spaces
    int keep = 0;  // units that trailing space removal never takes: those of escapes
    const auto skipSpaces = [&] {
        while (at < to && (data[at] == ' ' || data[at] == '\t'))
            ++at;
    };
    skipSpaces();
    while (at < to) {
        const char c = data[at];
        if (c == '"') {
            ++at;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
            keep = text.size();
            continue;
        }
        if (c == ',' && !inQuotes)
            return false;
        if (c != '\\') {
            int end = at + 1;
            while (end < to && data[end] != '\\' && data[end] != '"' && data[end] != ',')
                ++end;
            text += QLatin1String(data + at, end - at);
            at = end;
            continue;
        }
        if (++at >= to) {
            keep = text.size();  // a lone backslash at the end ends the value as it stands
            break;
        }
        const char escaped = data[at++];
        static const char kNamed[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},   {'r', '\r'},  {'t', '\t'},
                                         {'v', '\v'}, {'"', '"'},  {'?', '?'},   {'\'', '\''}, {'\\', '\\'}};
        const auto named = std::find_if(std::begin(kNamed), std::end(kNamed), [&](const char* n) { return n[0] == escaped; });
        if (named != std::end(kNamed)) {
            text += QLatin1Char((*named)[1]);
        } else if (escaped == 'x' || (escaped >= '0' && escaped <= '7')) {
            // A \x with no digit stands for nothing; digits run on for as long as they last.
            const bool hex = escaped == 'x';
            if (hex && (at >= to || !isHexDigit(static_cast<uchar>(data[at])))) {
                keep = text.size();
                continue;
            }
            uint value = hex ? 0 : static_cast<uint>(escaped - '0');
            for (; at < to; ++at) {
                const uint digit = static_cast<uchar>(data[at]);
                if (hex && isHexDigit(digit))
                    value = (value << 4) + hexValue(digit);
                else if (!hex && digit >= '0' && digit <= '7')
                    value = (value << 3) + (digit - '0');
                else
                    break;
            }
            text += QChar(static_cast<ushort>(value & 0xFFFF));
        }
        // Any other escaped character is dropped.
        keep = text.size();
    }
    if (!quoted) {
        int end = text.size();
        while (end > keep && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QLatin1Char('\t')))
            --end;
        text.truncate(end);
    }
    return true;
}

// Whether the settings class reads [from, to) as one line of its own: no comment or line break
// inside quotes, no carriage return, no escape of the line's end.
bool isPlainLine(const char* data, int from, int to) {
    bool inQuotes = false;
    for (int at = from; at < to; ++at) {
        const char c = data[at];
        if (c == '\r' || (c == ';' && !inQuotes))
            return false;
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '\\') {
            if (++at >= to || data[at] == '\r')
                return false;
        }
    }
    return !inQuotes;
}

// The text of a stored text value; nullopt for a value the settings class would read as another
// type, which only the settings class reads.
std::optional<QString> storedText(const QString& value) {
    // Copied out whole, so that the buffer stays its own and keeps its room.
    const auto part = [&](int from, int length) { return QString(value.constData() + from, length); };
    if (!value.startsWith(QLatin1Char('@')))
        return part(0, value.size());
    if (value.startsWith(QLatin1String(kWrappedTextPrefix)) && value.endsWith(QLatin1Char(')')))
        return part(kWrappedTextPrefixLength, value.size() - kWrappedTextPrefixLength - 1);
    if (value.startsWith(QLatin1String("@@")))
        return part(1, value.size() - 1);
    return std::nullopt;
}

// A number as the settings class converts a stored text to one; plain decimals without the
// conversion's machinery.
qlonglong storedNumber(const QString& text) {
    const int digitsFrom = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    constexpr int kSafeDigits = 18;  // never overflows
    if (text.size() > digitsFrom && text.size() - digitsFrom <= kSafeDigits &&
        std::all_of(text.begin() + digitsFrom, text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })) {
        qlonglong value = 0;
        for (auto at = text.begin() + digitsFrom; at != text.end(); ++at)
            value = value * 10 + (at->unicode() - '0');
        return digitsFrom ? -value : value;
    }
    return QVariant(QString(text.constData(), text.size())).toLongLong();
}

bool startsWith(const char* data, int from, int to, const char* prefix, int length) {
    return to - from >= length && std::memcmp(data + from, prefix, static_cast<size_t>(length)) == 0;
}

// A row's number as the array form spells it (1 to the largest int, no sign, no leading zero),
// from `at`, which it moves past the digits; 0 when there is none.
int rowNumber(const char* data, int& at, int to) {
    if (at >= to || data[at] < '1' || data[at] > '9')
        return 0;
    int64_t row = 0;
    for (; at < to && data[at] >= '0' && data[at] <= '9'; ++at) {
        row = row * 10 + (data[at] - '0');
        if (row > std::numeric_limits<int>::max())
            return 0;
    }
    return static_cast<int>(row);
}

// A row as far as the lines of one run of its number tell; a number may come back in a later run.
struct DecodedRow {
    enum Field { Key = 1, Path = 2, Date = 4, Size = 8 };
    int number = 0;
    int fields = 0;  // the fields these lines set
    FileCacheIndex::Row row;
};

// A later run's fields replace an earlier one's, as a later line replaces an earlier one.
void mergeInto(FileCacheIndex::Row& row, DecodedRow& later) {
    if (later.fields & DecodedRow::Key)
        row.key = std::move(later.row.key);
    if (later.fields & DecodedRow::Path)
        row.path = std::move(later.row.path);
    if (later.fields & DecodedRow::Date)
        row.date = later.row.date;
    if (later.fields & DecodedRow::Size)
        row.size = later.row.size;
}


// The next row number of `row` in the text order of the numbers 1 to `count` (1, 10, 100, 11, ..., 2).
int64_t nextInTextOrder(int64_t row, int64_t count) {
    if (row * 10 <= count)
        return row * 10;
    if (row >= count)
        row /= 10;
    ++row;
    while (row % 10 == 0)
        row /= 10;
    return row;
}

// Reads an index line by line, in the form `encode` writes; refuses at the first line of any other
// form (see FileCacheIndex::decode).
class LineDecoder {
public:
    // The line [from, to) of `data`, without its line feed; false for a line of another form.
    bool line(const char* data, int from, int to);
    // What the lines held.
    FileCacheIndex::Contents finish();

private:
    bool rowLine(const char* data, int from, int to);

    enum class Section { General, Files } m_section = Section::General;
    std::optional<QString> m_limitText;
    std::optional<QString> m_statedText;
    std::vector<DecodedRow> m_runs;  // in file order
    QString m_value;  // each line's value, in room reused from line to line
    std::string m_stream;  // a date's bytes, likewise
};

bool LineDecoder::line(const char* data, int from, int to) {
    if (from == to)
        return true;
    // A first line with a byte order mark, which switches the settings class to another text
    // encoding, is of no form known here.
    const QLatin1String line(data + from, to - from);
    if (line == QLatin1String("[General]")) {
        m_section = Section::General;
        return true;
    }
    if (line == QLatin1String("[files]")) {
        m_section = Section::Files;
        return true;
    }
    if (!isPlainLine(data, from, to))
        return false;
    static const char kLimitKey[] = "maxCacheSize=";
    static const char kStatedKey[] = "size=";
    if (m_section == Section::General) {
        return startsWith(data, from, to, kLimitKey, sizeof kLimitKey - 1) &&
               unescapeValue(data, from + static_cast<int>(sizeof kLimitKey) - 1, to, m_value) &&
               (m_limitText = storedText(m_value));
    }
    if (startsWith(data, from, to, kStatedKey, sizeof kStatedKey - 1)) {
        return unescapeValue(data, from + static_cast<int>(sizeof kStatedKey) - 1, to, m_value) &&
               (m_statedText = storedText(m_value));
    }
    return rowLine(data, from, to);
}

bool LineDecoder::rowLine(const char* data, int from, int to) {
    int at = from;
    const int number = rowNumber(data, at, to);
    if (number == 0 || at >= to || data[at] != '\\')
        return false;
    ++at;
    static const struct {
        const char* key;
        int length;
        DecodedRow::Field field;
    } kFields[] = {{"date=", 5, DecodedRow::Date}, {"key=", 4, DecodedRow::Key}, {"path=", 5, DecodedRow::Path},
                   {"size=", 5, DecodedRow::Size}};
    const auto field = std::find_if(std::begin(kFields), std::end(kFields),
                                    [&](const auto& f) { return startsWith(data, at, to, f.key, f.length); });
    if (field == std::end(kFields) || !unescapeValue(data, at + field->length, to, m_value))
        return false;
    if (m_runs.empty() || m_runs.back().number != number)
        m_runs.push_back(DecodedRow{number, 0, FileCacheIndex::Row{}});
    DecodedRow& run = m_runs.back();
    run.fields |= field->field;
    FileCacheIndex::Row& row = run.row;
    switch (field->field) {
    case DecodedRow::Date:
        if (!m_value.startsWith(QLatin1String(kDatePrefix)) || !m_value.endsWith(QLatin1Char(')')))
            return false;
        m_stream.clear();
        for (int i = kDatePrefixLength; i < m_value.size(); ++i) {
            // The settings class reads the stream as Latin-1, a wider unit as "?".
            if (m_value.at(i).unicode() > 0xFF)
                return false;
            m_stream += static_cast<char>(m_value.at(i).unicode());
        }
        row.date = dateFromStream(m_stream);
        return true;
    case DecodedRow::Size:
        if (m_value.startsWith(QLatin1Char('@')))
            return false;
        row.size = storedNumber(m_value);
        return true;
    case DecodedRow::Key:
    case DecodedRow::Path: {
        std::optional<QString> text = storedText(m_value);
        if (!text)
            return false;
        (field->field == DecodedRow::Key ? row.key : row.path) = std::move(*text);
        return true;
    }
    }
    return false;
}

FileCacheIndex::Contents LineDecoder::finish() {
    FileCacheIndex::Contents contents;
    if (m_limitText) {
        bool parsed = false;
        const qlonglong limit = QVariant(*m_limitText).toLongLong(&parsed);
        if (parsed)
            contents.limit = limit;
        contents.limitUnreadable = !parsed;
        contents.limitText = *m_limitText;
    }
    const int stated = m_statedText ? std::max(QVariant(*m_statedText).toInt(), 0) : 0;
    // The runs in row order, a row's runs in file order; rows beyond the stated count are not
    // rows of the array.
    std::vector<std::pair<int, size_t>> order;
    order.reserve(m_runs.size());
    for (size_t i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i].number <= stated)
            order.emplace_back(m_runs[i].number, i);
    }
    std::sort(order.begin(), order.end());
    contents.rows.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        DecodedRow& run = m_runs[order[i].second];
        if (i > 0 && order[i - 1].first == order[i].first)
            mergeInto(contents.rows.back(), run);
        else
            contents.rows.push_back(std::move(run.row));
    }
    contents.missingRows = stated - static_cast<int>(contents.rows.size());
    return contents;
}

// Hands each whole line of [data, data + size) to `decoder`; the bytes after the last line feed
// are left over for the next piece (their count returned), or are a last line when `last`.
// -1 when a line is refused.
int decodeLines(LineDecoder& decoder, const char* data, int size, bool last) {
    int from = 0;
    while (from < size) {
        const char* newline = static_cast<const char*>(std::memchr(data + from, '\n', static_cast<size_t>(size - from)));
        if (!newline && !last)
            return size - from;
        const int to = newline ? static_cast<int>(newline - data) : size;
        if (!decoder.line(data, from, to))
            return -1;
        from = to + 1;
    }
    return 0;
}

}  // namespace

FileCacheIndex::Contents FileCacheIndex::read(const QString& indexPath) {
    if (std::optional<Contents> contents = readOwnForm(indexPath))
        return std::move(*contents);
    return readWithSettings(indexPath);
}

std::optional<FileCacheIndex::Contents> FileCacheIndex::readOwnForm(const QString& indexPath) {
    // Read in pieces through one buffer: a buffer of the whole file would cost a page fault for
    // each of its pages, and a mapping of it would crash on a file cut short meanwhile.
    constexpr int kPieceBytes = 256 * 1024;
    QFile file(indexPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    std::vector<char> buffer(kPieceBytes);
    LineDecoder decoder;
    int kept = 0;  // bytes of a line begun in the piece before
    for (;;) {
        if (kept == static_cast<int>(buffer.size()))
            buffer.resize(buffer.size() * 2);  // a line longer than the buffer
        const qint64 got = file.read(buffer.data() + kept, static_cast<qint64>(buffer.size()) - kept);
        if (got < 0)
            return std::nullopt;
        const int size = kept + static_cast<int>(got);
        const int left = decodeLines(decoder, buffer.data(), size, got == 0);
        if (left < 0)
            return std::nullopt;
        if (got == 0)
            return decoder.finish();
        std::memmove(buffer.data(), buffer.data() + size - left, static_cast<size_t>(left));
        kept = left;
    }
}

FileCacheIndex::Contents FileCacheIndex::readWithSettings(const QString& indexPath) {
    QSettings index(indexPath, QSettings::IniFormat);
    Contents contents;
    if (index.contains(kMaxCacheSize)) {
        bool parsed = false;
        const qlonglong limit = index.value(kMaxCacheSize).toLongLong(&parsed);
        if (parsed)
            contents.limit = limit;
        contents.limitUnreadable = !parsed;
        contents.limitText = index.value(kMaxCacheSize).toString();
    }
    const std::vector<int> rows = presentRows(index);
    contents.missingRows = statedRows(index) - static_cast<int>(rows.size());
    index.beginReadArray(kFiles);
    for (const int i : rows) {
        index.setArrayIndex(i);
        contents.rows.push_back(Row{index.value(kKey).toString(), index.value(kPath).toString(),
                                    index.value(kDate).toDateTime(), index.value(kSize).toLongLong()});
    }
    index.endArray();
    return contents;
}

std::optional<FileCacheIndex::Contents> FileCacheIndex::decode(const QByteArray& bytes) {
    LineDecoder decoder;
    if (decodeLines(decoder, bytes.constData(), bytes.size(), true) < 0)
        return std::nullopt;
    return decoder.finish();
}

bool FileCacheIndex::encode(qlonglong limit, const std::vector<Row>& rows, const Sink& sink) {
    // Written in pieces: a buffer of the whole index would cost a page fault per page of it.
    constexpr size_t kPieceBytes = 256 * 1024;
    std::string out;
    out.reserve(kPieceBytes + 4096);
    out += "[General]\nmaxCacheSize=";
    appendNumber(out, limit);
    out += "\n\n[files]\n";
    const int64_t count = static_cast<int64_t>(rows.size());
    int64_t number = 1;
    char prefix[24];
    for (int64_t i = 0; i < count; ++i, number = nextInTextOrder(number, count)) {
        const Row& row = rows[static_cast<size_t>(number - 1)];
        const size_t prefixLength = static_cast<size_t>(std::snprintf(prefix, sizeof prefix, "%lld\\", static_cast<long long>(number)));
        out.append(prefix, prefixLength);
        out += "date=";
        appendDate(out, row.date);
        out += '\n';
        out.append(prefix, prefixLength);
        out += "key=";
        appendText(out, row.key);
        out += '\n';
        out.append(prefix, prefixLength);
        out += "path=";
        appendText(out, row.path);
        out += '\n';
        out.append(prefix, prefixLength);
        out += "size=";
        appendNumber(out, static_cast<qlonglong>(row.size));
        out += '\n';
        if (out.size() >= kPieceBytes) {
            if (!sink(out.data(), out.size()))
                return false;
            out.clear();
        }
    }
    out += "size=";
    appendNumber(out, static_cast<qlonglong>(count));
    out += '\n';
    return sink(out.data(), out.size());
}

QByteArray FileCacheIndex::encode(qlonglong limit, const std::vector<Row>& rows) {
    QByteArray bytes;
    encode(limit, rows, [&](const char* data, size_t size) {
        bytes.append(data, static_cast<int>(size));
        return true;
    });
    return bytes;
}

}  // namespace Vorlyn
