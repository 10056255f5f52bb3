/*
 * Turns a page's bytes into text and the text into a flat list of its start tags.
 * splitContentType() and metaCharset() find a charset name, decodeText() applies it, and
 * scanHtml() reads the result in one forward pass. No tree is built: nesting and end tags are not
 * recorded, and broken markup is skipped or read to the end of the text rather than reported.
 */
#include "platform/cef/engine/HtmlScanner.h"

#include <QTextCodec>

#include <algorithm>
#include <cctype>

namespace cef_engine {
namespace {

bool isNameChar(QChar c) {
    return !c.isSpace() && c != QLatin1Char('>') && c != QLatin1Char('/') && c != QLatin1Char('=');
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips quotes along with white space, so a value such as "utf-8" comes out bare. Text made of
// nothing else gives an empty string.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n\"'");
    size_t e = s.find_last_not_of(" \t\r\n\"'");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

// The name must be given in lower case, as scanHtml() stores it. An attribute written without a
// value is stored as a null string, so it looks the same as a missing one.
QString HtmlElement::attribute(const char* name) const {
    auto it = attributes.find(QString::fromLatin1(name));
    return it == attributes.end() ? QString() : it->second;
}

std::vector<HtmlElement> scanHtml(const QString& html) {
    std::vector<HtmlElement> out;
    const int n = html.size();
    int i = 0;
    int line = 1;
    int counted = 0;  // `line` is the line of position `counted`
    // Counts on from the last position asked for, so the whole scan passes over the text once.
    // Positions must not go backwards; they don't, because i only grows.
    auto lineAt = [&](int pos) {
        for (; counted < pos && counted < n; ++counted)
            if (html[counted] == QLatin1Char('\n')) ++line;
        return line;
    };
    while (i < n) {
        int lt = html.indexOf(QLatin1Char('<'), i);
        if (lt < 0 || lt + 1 >= n) break;
        if (html.midRef(lt, 4) == QLatin1String("<!--")) {
            int end = html.indexOf(QLatin1String("-->"), lt + 4);
            // A comment that is not closed swallows the rest of the page.
            i = end < 0 ? n : end + 3;
            continue;
        }
        QChar c = html[lt + 1];
        if (c == QLatin1Char('/') || c == QLatin1Char('!') || c == QLatin1Char('?')) {
            int end = html.indexOf(QLatin1Char('>'), lt + 1);
            i = end < 0 ? n : end + 1;
            continue;
        }
        // A '<' before anything but a letter is plain text, as in "a < b", and the search resumes
        // right after it.
        if (!c.isLetter()) {
            i = lt + 1;
            continue;
        }
        HtmlElement e;
        int p = lt + 1;
        while (p < n && isNameChar(html[p])) ++p;
        e.tag = html.mid(lt + 1, p - lt - 1).toLower();
        // Attributes up to the tag's end.
        while (p < n && html[p] != QLatin1Char('>')) {
            if (html[p].isSpace() || html[p] == QLatin1Char('/')) {
                ++p;
                continue;
            }
            int nameStart = p;
            while (p < n && isNameChar(html[p])) ++p;
            if (p == nameStart) {  // a stray '='
                ++p;
                continue;
            }
            QString name = html.mid(nameStart, p - nameStart).toLower();
            while (p < n && html[p].isSpace()) ++p;
            QString value;
            if (p < n && html[p] == QLatin1Char('=')) {
                ++p;
                while (p < n && html[p].isSpace()) ++p;
                if (p < n && (html[p] == QLatin1Char('"') || html[p] == QLatin1Char('\''))) {
                    QChar quote = html[p];
                    int end = html.indexOf(quote, p + 1);
                    // An unclosed quote takes everything up to the end of the text as the value,
                    // and the min below keeps p within it.
                    if (end < 0) end = n;
                    value = html.mid(p + 1, end - p - 1);
                    p = std::min(n, end + 1);
                } else {
                    // An unquoted value ends at white space or '>', so a slash belongs to it:
                    // href=a/b gives "a/b".
                    int start = p;
                    while (p < n && !html[p].isSpace() && html[p] != QLatin1Char('>')) ++p;
                    value = html.mid(start, p - start);
                }
            }
            // The first of two equal names wins: id=1 id=2 keeps "1".
            if (!e.attributes.count(name)) e.attributes[name] = value;
        }
        i = std::min(n, p + 1);
        // The content of these elements is taken as raw text, so a '<' in a script does not start
        // a new element. The scan goes on after the end tag.
        if (e.tag == QLatin1String("script") || e.tag == QLatin1String("style") ||
            e.tag == QLatin1String("title") || e.tag == QLatin1String("textarea")) {
            int end = html.indexOf(QStringLiteral("</") + e.tag, i, Qt::CaseInsensitive);
            if (end < 0) end = n;
            e.textLine = lineAt(i);
            e.text = html.mid(i, end - i);
            int close = html.indexOf(QLatin1Char('>'), end);
            i = close < 0 ? n : close + 1;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Looks through the first 4096 bytes and returns the first charset it can read, in lower case, or
// an empty string. Both charset="utf-8" and content="text/html; charset=utf-8" give "utf-8".
std::string metaCharset(const std::string& bytes) {
    std::string head = lower(bytes.substr(0, 4096));
    for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
        size_t end = head.find('>', at);
        std::string tag = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t cs = tag.find("charset");
        if (cs == std::string::npos) continue;
        size_t eq = tag.find('=', cs);
        if (eq == std::string::npos) continue;
        std::string rest = tag.substr(eq + 1);
        // The end is searched from the first character of the value itself, so a space or quote
        // before it does not cut it to nothing.
        size_t stop = rest.find_first_of(";>/ \t", rest.find_first_not_of(" \t\"'"));
        std::string value = trim(rest.substr(0, stop));
        if (!value.empty()) return value;
    }
    return std::string();
}

// A byte order mark outranks the charset passed in and is not part of the result. An empty or
// unknown charset is read as UTF-8, and "utf-16" without a mark as little-endian.
QString decodeText(const std::string& bytes, const std::string& charset) {
    const char* data = bytes.data();
    int size = static_cast<int>(bytes.size());
    auto startsWith = [&](const char* bom, int len) {
        return size >= len && std::equal(bom, bom + len, data);
    };
    if (startsWith("\xEF\xBB\xBF", 3)) return QString::fromUtf8(data + 3, size - 3);
    if (startsWith("\xFF\xFE", 2)) return QTextCodec::codecForName("UTF-16LE")->toUnicode(data + 2, size - 2);
    if (startsWith("\xFE\xFF", 2)) return QTextCodec::codecForName("UTF-16BE")->toUnicode(data + 2, size - 2);
    std::string cs = lower(trim(charset));
    if (cs.empty() || cs == "utf-8" || cs == "utf8") return QString::fromUtf8(data, size);
    if (cs == "utf-16") cs = "utf-16le";
    QTextCodec* codec = QTextCodec::codecForName(QByteArray::fromStdString(cs));
    return codec ? codec->toUnicode(data, size) : QString::fromUtf8(data, size);
}

// Text/HTML; charset="UTF-8" gives "text/html" and "UTF-8": the mime type is lowered, the charset
// keeps its case. Without a semicolon the loop does not run and the charset stays empty; with
// several charset parameters the last one counts.
void splitContentType(const std::string& contentType, std::string& mimeType, std::string& charset) {
    size_t semi = contentType.find(';');
    mimeType = lower(trim(contentType.substr(0, semi)));
    charset.clear();
    for (size_t at = semi; at != std::string::npos; at = contentType.find(';', at + 1)) {
        std::string param = trim(contentType.substr(at + 1, contentType.find(';', at + 1) - at - 1));
        if (lower(param).rfind("charset=", 0) == 0) charset = trim(param.substr(8));
    }
}

}  // namespace cef_engine
