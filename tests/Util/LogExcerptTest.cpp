/*
 * Checks that a log excerpt keeps text up to the limit unchanged, and cuts longer text there,
 * adding its full length in characters or bytes without leaving half a character at the cut.
 */
#include "Util/src/LogExcerpt.h"

#include <gtest/gtest.h>

#include <string>

using Vorlyn::kLogExcerptChars;
using Vorlyn::logExcerpt;

TEST(LogExcerpt, ShortTextsAreKeptWholeAndLongOnesCutWithTheirLength) {
    const QString exact(kLogExcerptChars, QLatin1Char('a'));
    EXPECT_EQ(logExcerpt(exact), exact);
    EXPECT_EQ(logExcerpt(QByteArray(kLogExcerptChars, 'b')), QString(kLogExcerptChars, QLatin1Char('b')));

    const QString fiftyMegabytes(50 * 1024 * 1024, QLatin1Char('x'));
    const QString text = logExcerpt(fiftyMegabytes);
    // 50 * 1024 * 1024 is 52428800, the length of the whole input and not of the part kept.
    EXPECT_EQ(text, QString(kLogExcerptChars, QLatin1Char('x')) + " ... (52428800 characters)");
    const QString bytes = logExcerpt(QByteArray(50 * 1024 * 1024, 'y'));
    EXPECT_EQ(bytes, QString(kLogExcerptChars, QLatin1Char('y')) + " ... (52428800 bytes)");
    const std::string body(50 * 1024 * 1024, 'y');
    EXPECT_EQ(logExcerpt(body.data(), body.size()), bytes) << "a body read in place reads as its copy";
    EXPECT_EQ(logExcerpt("short", 5), "short");
}

TEST(LogExcerpt, ACutNeverSplitsACharacter) {
    // "🎵" is a surrogate pair in UTF-16 and four bytes in UTF-8; place one across the cut.
    const QString note = QString::fromUtf8("\xF0\x9F\x8E\xB5");
    // The pair takes indexes kLogExcerptChars - 1 and kLogExcerptChars, so a plain cut would keep
    // only its high half. The excerpt therefore ends one unit early.
    const QString text = QString(kLogExcerptChars - 1, QLatin1Char('a')) + note + QString(10, QLatin1Char('a'));
    const QString cut = logExcerpt(text);
    EXPECT_FALSE(cut.at(kLogExcerptChars - 2).isHighSurrogate());
    EXPECT_TRUE(cut.startsWith(QString(kLogExcerptChars - 1, QLatin1Char('a')) + " ..."));

    // Two of the note's four bytes lie before the limit and two after, so all four must go; a
    // partial sequence would decode to the replacement character.
    const QByteArray bytes = QByteArray(kLogExcerptChars - 2, 'a') + note.toUtf8() + QByteArray(10, 'a');
    const QString cutBytes = logExcerpt(bytes);
    EXPECT_FALSE(cutBytes.contains(QChar::ReplacementCharacter));
    EXPECT_TRUE(cutBytes.startsWith(QString(kLogExcerptChars - 2, QLatin1Char('a')) + " ..."));
}
