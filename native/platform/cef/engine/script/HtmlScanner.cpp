/*
 * Reads HTML in one forward pass and lists its start tags in document order, with no tree and no
 * end tags. Comments, end tags and declarations are skipped whole. For script, style, title and
 * textarea the scan also takes everything up to the closing tag as text, so markup inside them
 * never becomes elements.
 */
#include "cef/engine/script/HtmlScanner.h"

#include <algorithm>

namespace cef_engine {
namespace {

bool isNameChar(QChar c) {
    return !c.isSpace() && c != QLatin1Char('>') && c != QLatin1Char('/') && c != QLatin1Char('=');
}

}  // namespace

QString HtmlElement::attribute(const char* name) const {
    auto it = attributes.find(QString::fromLatin1(name));
    // An attribute written without a value is stored as a null string too, so has() is what tells
    // it from a missing one.
    return it == attributes.end() ? QString() : it->second;
}

std::vector<HtmlElement> scanHtml(const QString& html) {
    std::vector<HtmlElement> out;
    const int n = html.size();
    int i = 0;
    int line = 1;
    int counted = 0;  // `line` is the line of position `counted`
    // Counts on from where the last call stopped, so positions must not go backwards. In
    // "<p>\n<script>x" the text starts at 12, one newline precedes it, and the line is 2.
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
            i = end < 0 ? n : end + 3;
            continue;
        }
        QChar c = html[lt + 1];
        if (c == QLatin1Char('/') || c == QLatin1Char('!') || c == QLatin1Char('?')) {
            int end = html.indexOf(QLatin1Char('>'), lt + 1);
            i = end < 0 ? n : end + 1;
            continue;
        }
        // A '<' before anything but a letter is plain text, as in "a < b"; scanning resumes right
        // behind it.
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
                    // A quote that is never closed takes the rest of the input as the value, which
                    // also ends the tag.
                    if (end < 0) end = n;
                    value = html.mid(p + 1, end - p - 1);
                    p = std::min(n, end + 1);
                } else {
                    // A '/' belongs to an unquoted value: <a href=/x/> gives "/x/".
                    int start = p;
                    while (p < n && !html[p].isSpace() && html[p] != QLatin1Char('>')) ++p;
                    value = html.mid(start, p - start);
                }
            }
            // The first of two equal names wins: <a x=1 X=2> keeps "1".
            if (!e.attributes.count(name)) e.attributes[name] = value;
        }
        i = std::min(n, p + 1);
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

}  // namespace cef_engine
