#include "audio/M3UParser.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Vorlyn {

namespace {

const char kEndList[] = "#EXT-X-ENDLIST";
const char kTargetDuration[] = "#EXT-X-TARGETDURATION:";
const char kVersion[] = "#EXT-X-VERSION:";
const char kStreamInformation[] = "#EXT-X-STREAM-INF:";
const char kSegmentInformation[] = "#EXTINF:";
const char kByteRange[] = "#EXT-X-BYTERANGE:";
const char kBandwidth[] = "BANDWIDTH=";

// A segment is never this long; a larger value is a fault of the playlist, and summing such values
// would let the running start time swallow the segments after them.
constexpr double kMaxSegmentSeconds = 24 * 60 * 60;

// True, with the text after `tag` in `value`, where the line holds the tag anywhere.
bool valueAfter(const std::string& line, const char* tag, std::string& value) {
    const size_t at = line.find(tag);
    if (at == std::string::npos)
        return false;
    value = line.substr(at + std::strlen(tag));
    return true;
}

// "." is the decimal separator whatever the user's locale says.
locale_t numericLocale() {
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// A length of time: only what is finite and not negative, else 0, so that start times stay
// ordered and no byte position is computed from a NaN.
double seconds(double value) { return std::isfinite(value) && value >= 0 ? value : 0.0; }

double decimalSeconds(const std::string& text) { return seconds(strtod_l(text.c_str(), nullptr, numericLocale())); }

long decimalInteger(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// In the notation of C integer constants ("0x" hexadecimal, "0" octal); beyond 32 bits (or
// negative, which strtoul wraps) it is the largest value rather than a wrapped small one.
uint32_t unsigned32(const std::string& text) {
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 0);
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

bool isBlank(const std::string& line) {
    for (char c : line)
        if (!std::strchr(" \t\n\v\f\r", c) || c == '\0')
            return false;
    return true;
}

}  // namespace

bool M3UParser::parse(const char* data, size_t length) {
    if (m_parseState == New)
        m_parseState = Parsing;
    const char* const end = data + length;
    // An empty chunk (an empty body's) may come without any bytes behind its pointer.
    const char* firstFeed = length ? static_cast<const char*>(std::memchr(data, '\n', length)) : nullptr;
    // Only the text that could hold a tag completed by this chunk is searched for it again.
    size_t searchFrom = 0;
    std::vector<std::string> lines;
    if (!firstFeed) {
        searchFrom = m_lineBuffer.size() >= sizeof kEndList ? m_lineBuffer.size() - (sizeof kEndList - 2) : 0;
        if (length) m_lineBuffer.append(data, length);
    } else {
        lines.push_back(m_lineBuffer + std::string(data, firstFeed));
        const char* from = firstFeed + 1;
        for (const char* feed; (feed = static_cast<const char*>(std::memchr(from, '\n', end - from))); from = feed + 1)
            lines.emplace_back(from, feed);
        m_lineBuffer.assign(from, end);
        // Lines may end in a carriage return and a line feed, as editors and servers on Windows
        // write them; kept, the return would end up in every URI and no segment would load.
        for (std::string& line : lines)
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
    }
    for (const std::string& line : lines) {
        if (line.find(kEndList) != std::string::npos) {
            endOfList();
            break;
        }
        if (!takeLine(line))
            return false;
    }
    if (m_lineBuffer.find(kEndList, searchFrom) != std::string::npos)
        endOfList();
    return m_parseState != Failed;
}

bool M3UParser::takeLine(const std::string& line) {
    if (m_playlist.isMaster() && m_itemPending) {
        // A variant's tag is followed by its URI and nothing else.
        if (!takeUri(line) || m_itemPending)
            m_parseState = Failed;
        return true;
    }
    if (!takeUri(line)) {
        m_parseState = Failed;
        return true;
    }
    if (m_parseState == Failed)
        return true;
    takeTargetDuration(line);
    takeVersion(line);
    return takeStreamInformation(line) && takeSegmentInformation(line) && takeByteRange(line);
}

bool M3UParser::finish() {
    if (m_parseState != Complete && m_parseState != Failed) {
        if (!m_playlist.isMaster()) {
            m_parseState = Failed;
        } else if (!m_itemPending) {
            m_parseState = Complete;
        } else {
            // A last URI line without its line end.
            const bool taken = parse("\n", 1);
            m_parseState = !taken || m_parseState == Failed || m_itemPending ? Failed : Complete;
        }
    }
    return m_parseState == Complete;
}

void M3UParser::endOfList() {
    if (m_itemPending)
        m_parseState = Failed;
    else if (m_parseState != Failed)
        m_parseState = Complete;
}

bool M3UParser::takeUri(const std::string& line) {
    if ((!line.empty() && line[0] == '#') || isBlank(line))
        return true;
    if (!m_itemPending)
        return false;
    m_currentItem.m_url = QString::fromLatin1(line.data(), static_cast<int>(line.size()));
    if (m_byteRangeContinues && !continueByteRange())
        return false;
    m_playlist.addItem(m_currentItem);
    m_currentItem = PlaylistItem();
    m_itemPending = false;
    m_byteRangeContinues = false;
    return true;
}

bool M3UParser::continueByteRange() {
    if (m_playlist.items().empty())
        return true;
    const PlaylistItem& previous = m_playlist.items().back();
    if (previous.byteRangeLength() == 0 || previous.url() != m_currentItem.m_url)
        return true;
    const uint64_t offset = previous.byteRange().last() + 1;
    if (offset > UINT32_MAX)
        return false;
    m_currentItem.m_byteRangeOffset = static_cast<uint32_t>(offset);
    return true;
}

void M3UParser::takeTargetDuration(const std::string& line) {
    std::string value;
    if (valueAfter(line, kTargetDuration, value))
        m_playlist.setTargetDuration(decimalSeconds(value));
}

void M3UParser::takeVersion(const std::string& line) {
    std::string value;
    if (m_version == 0 && valueAfter(line, kVersion, value)) {
        const long version = decimalInteger(value);
        m_version = version > INT_MAX ? INT_MAX : version < INT_MIN ? INT_MIN : static_cast<int>(version);
    }
}

bool M3UParser::takeStreamInformation(const std::string& line) {
    if (line.compare(0, sizeof kStreamInformation - 1, kStreamInformation) != 0)
        return true;
    if (m_itemPending)
        return false;
    m_itemPending = true;
    const size_t at = line.find(kBandwidth);
    if (at == std::string::npos)
        return false;
    // strtoull stops at the comma that ends the attribute.
    const uint32_t bandwidth = unsigned32(line.substr(at + sizeof kBandwidth - 1));
    if (bandwidth == 0)
        return false;
    m_playlist.setMaster();
    m_currentItem.m_bandwidth = bandwidth;
    return true;
}

bool M3UParser::takeSegmentInformation(const std::string& line) {
    std::string value;
    if (!valueAfter(line, kSegmentInformation, value))
        return true;
    if (m_itemPending)
        return false;
    const size_t comma = value.find(", ");
    const std::string durationText = comma == std::string::npos ? value : value.substr(0, comma);
    const std::string title = comma == std::string::npos ? std::string() : value.substr(comma + 2);
    // Before version 3 durations are whole seconds: "10.5" reads as 10.
    const double duration =
        m_version < 3 ? seconds(static_cast<double>(decimalInteger(durationText))) : decimalSeconds(durationText);
    // Refused before the item is pending, so the URI that follows has no item and fails the playlist.
    const double total = m_playlist.totalDuration();
    if (duration > kMaxSegmentSeconds || (duration > 0 && !(total + duration > total)))
        return false;
    m_itemPending = true;
    m_currentItem.m_duration = duration;
    m_currentItem.m_title = QString::fromLatin1(title.data(), static_cast<int>(title.size()));
    return true;
}

bool M3UParser::takeByteRange(const std::string& line) {
    std::string value;
    if (!valueAfter(line, kByteRange, value))
        return true;
    const size_t at = value.find('@');
    const uint32_t length = unsigned32(at == std::string::npos ? value : value.substr(0, at));
    uint32_t offset = 0;
    if (at != std::string::npos) {
        const std::string offsetText = value.substr(at + 1);
        offset = unsigned32(offsetText);
        if (offset == 0 && offsetText != "0")
            return false;
    }
    if (length == 0)
        return false;
    m_currentItem.m_byteRangeLength = length;
    m_currentItem.m_byteRangeOffset = offset;
    m_byteRangeContinues = at == std::string::npos;
    return true;
}

}  // namespace Vorlyn
