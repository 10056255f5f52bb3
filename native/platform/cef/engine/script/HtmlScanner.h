// A tolerant HTML tokenizer for what a page's scripts and loads need: the elements in document
// order with their attributes, the raw text of script and title elements, and the line each
// element's text starts on. Nothing is laid out; malformed markup never fails, it is read as far
// as it makes sense.
// Thread: any; stateless functions.
#pragma once

#include <QString>

#include <map>
#include <vector>

namespace cef_engine {

struct HtmlElement {
    QString tag;  // lower case
    std::map<QString, QString> attributes;  // names lower case
    QString text;  // raw text of script, style, title and textarea elements
    int textLine = 1;  // 1-based line of the first character of `text`

    bool has(const char* name) const { return attributes.count(QString::fromLatin1(name)) != 0; }
    QString attribute(const char* name) const;
};

std::vector<HtmlElement> scanHtml(const QString& html);

}  // namespace cef_engine
