#pragma once
// What the log keeps of a text the client did not write (a server's answer, a page's value): its
// first characters and, when there is more, its whole length. A hostile or broken peer chooses how
// long such a text is; written whole, one answer could fill the log and push out every other line.
// Thread: any.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace Vorlyn {

// How many characters of a foreign text a log record keeps.
constexpr int kLogExcerptChars = 200;

// `text` itself when it has at most kLogExcerptChars characters; otherwise its first ones followed
// by " ... (<length> characters)". A surrogate pair is never cut in two.
QString logExcerpt(const QString& text);
// The same for bytes, read as UTF-8 (ill-formed sequences become replacement characters); only the
// first bytes are converted, so a large body costs no more than a short one. The length is in bytes.
QString logExcerpt(const QByteArray& bytes);
// The same for `size` bytes at `data`, of which only the first are read: for a body held as a
// string or vector of any size, with no copy.
QString logExcerpt(const char* data, size_t size);
// The same for a text of `length` bytes of which only the first, `head`, were kept (at least
// kLogExcerptChars of them when there are more): for a writer that never builds the whole text.
QString logExcerpt(const QByteArray& head, qint64 length);

}  // namespace Vorlyn
