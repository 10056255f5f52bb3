/*
 * Translates a wildcard pattern into regular expression text in one pass from left to right.
 * Characters outside wildcards and closed bracket sets are escaped, and the result carries no
 * anchors, so a caller wanting a whole-text match must add them.
 */
#include "Util/src/WildcardPattern.h"

#include <QRegularExpression>

namespace Vorlyn {

QString wildcardExpression(const QString& pattern) {
    QString expression;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('*')) {
            expression += QLatin1String(".*");
        } else if (c == QLatin1Char('?')) {
            expression += QLatin1Char('.');
        } else if (c == QLatin1Char('[')) {
            // j scans ahead for the closing bracket while i stays put, so an unclosed set can
            // still fall back to a plain bracket.
            int j = i + 1;
            const bool negated = j < pattern.size() && pattern[j] == QLatin1Char('!');
            if (negated)
                ++j;
            const int first = j;
            if (j < pattern.size() && pattern[j] == QLatin1Char(']'))
                ++j;  // a leading "]" belongs to the set
            while (j < pattern.size() && pattern[j] != QLatin1Char(']'))
                ++j;
            if (j == pattern.size()) {  // no closing bracket: a plain "["
                expression += QLatin1String("\\[");
                continue;
            }
            QString set;
            // "-" is left unescaped, so ranges work: "[!a-c]" becomes "[^a-c]".
            for (const QChar member : pattern.mid(first, j - first))
                set += (member == QLatin1Char('\\') || member == QLatin1Char('[') || member == QLatin1Char(']') ||
                        member == QLatin1Char('^'))
                           ? QString(QLatin1Char('\\')) + member
                           : QString(member);
            expression += QLatin1Char('[') + QString(negated ? QStringLiteral("^") : QString()) + set +
                          QLatin1Char(']');
            // Resumes after the closing bracket, as the loop's ++i steps past it.
            i = j;
        } else {
            expression += QRegularExpression::escape(QString(c));
        }
    }
    return expression;
}

}  // namespace Vorlyn
