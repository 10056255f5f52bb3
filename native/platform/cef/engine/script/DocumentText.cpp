#include "cef/engine/script/DocumentText.h"

#include <QTextCodec>

#include <QHash>

#include <algorithm>

#include "text/Ascii.h"

namespace cef_engine {
namespace {

// Values in markup may be quoted: charset="utf-8".
constexpr const char* kBlanksAndQuotes = " \t\r\n\"'";

// A charset name as the toolkit compares it: letters and digits, lower case, nothing else.
QByteArray comparable(const QByteArray& name) {
    QByteArray out;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

// The codec of a document's charset name, or null. The toolkit's own lookup prints to standard
// error for a name it has heard of but has no codec for; a page chooses the name, so it is only
// asked for names of the codecs it lists as available.
QTextCodec* codecNamed(const std::string& charset) {
    static const QHash<QByteArray, QByteArray> available = [] {
        QHash<QByteArray, QByteArray> names;
        for (const QByteArray& name : QTextCodec::availableCodecs())
            if (!names.contains(comparable(name))) names.insert(comparable(name), name);
        return names;
    }();
    const auto found = available.constFind(comparable(QByteArray::fromStdString(charset)));
    return found == available.constEnd() ? nullptr : QTextCodec::codecForName(found.value());
}

}  // namespace

std::string metaCharset(const std::string& bytes) {
    std::string head = Text::asciiLower(bytes.substr(0, 4096));
    for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
        size_t end = head.find('>', at);
        std::string tag = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t cs = tag.find("charset");
        if (cs == std::string::npos) continue;
        size_t eq = tag.find('=', cs);
        if (eq == std::string::npos) continue;
        std::string rest = tag.substr(eq + 1);
        size_t stop = rest.find_first_of(";>/ \t", rest.find_first_not_of(" \t\"'"));
        std::string value(Text::trimmed(rest.substr(0, stop), kBlanksAndQuotes));
        if (!value.empty()) return value;
    }
    return std::string();
}

QString decodeText(const std::string& bytes, const std::string& charset) {
    const char* data = bytes.data();
    int size = static_cast<int>(bytes.size());
    auto startsWith = [&](const char* bom, int len) {
        return size >= len && std::equal(bom, bom + len, data);
    };
    if (startsWith("\xEF\xBB\xBF", 3)) return QString::fromUtf8(data + 3, size - 3);
    if (startsWith("\xFF\xFE", 2)) return QTextCodec::codecForName("UTF-16LE")->toUnicode(data + 2, size - 2);
    if (startsWith("\xFE\xFF", 2)) return QTextCodec::codecForName("UTF-16BE")->toUnicode(data + 2, size - 2);
    std::string cs = Text::asciiLower(Text::trimmed(charset, kBlanksAndQuotes));
    if (cs.empty() || cs == "utf-8" || cs == "utf8") return QString::fromUtf8(data, size);
    if (cs == "utf-16") cs = "utf-16le";
    QTextCodec* codec = codecNamed(cs);
    return codec ? codec->toUnicode(data, size) : QString::fromUtf8(data, size);
}

}  // namespace cef_engine
