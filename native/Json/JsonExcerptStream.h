#pragma once
// An output stream for the JSON library's writer that keeps only what a log excerpt shows of the
// text (Util/src/LogExcerpt.h) and counts the rest, so a document of any size is written for the
// log in the memory of a short one.
// Thread: the writer's; no shared state.

#include <QByteArray>

#include "Util/src/LogExcerpt.h"

namespace Vorlyn {
namespace JS {

class JsonExcerptStream {
public:
    typedef char Ch;

    void Put(char c) {
        // A few bytes beyond the excerpt let a character cut at its end be seen.
        if (m_head.size() < kLogExcerptChars + 4)
            m_head.append(c);
        ++m_length;
    }
    void Flush() {}

    // The text's first bytes, and how many it has in all.
    const QByteArray& head() const { return m_head; }
    qint64 length() const { return m_length; }

private:
    QByteArray m_head;
    qint64 m_length = 0;
};

}  // namespace JS
}  // namespace Vorlyn
