// A tolerant HTML tokenizer for what a page's scripts and loads need: the elements in document
// order with their attributes, the raw text of script and title elements, and the line each
// element's text starts on. Nothing is laid out; malformed markup never fails, it is read as far
// as it makes sense.
// Thread: any; stateless functions.
#pragma once

#include <QString>

#include <map>
#include <string>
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

// The charset a document names in a <meta> element (charset="x" or http-equiv content-type), read
// from its first bytes; "" when none.
std::string metaCharset(const std::string& bytes);

// Decodes a document or script: a byte order mark first, then `charset` (from the Content-Type
// or the document), else UTF-8. "utf-16" without a mark is little-endian.
QString decodeText(const std::string& bytes, const std::string& charset);

// Splits "type/sub; charset=x" into the lower-case mime type and the charset.
void splitContentType(const std::string& contentType, std::string& mimeType, std::string& charset);

}  // namespace cef_engine
