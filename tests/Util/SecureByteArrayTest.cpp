#include <gtest/gtest.h>

#include <cstring>

#include "Util/src/KeyPem.h"
#include "Util/src/SecureByteArray.h"

using namespace Vorlyn;

namespace {

// Shows the zeros wipe() writes before it releases the storage.
class ZeroProbe : public SecureByteArray {
public:
    using SecureByteArray::SecureByteArray;
    using SecureByteArray::operator=;
    using SecureByteArray::overwriteWithZeros;
};

bool allZero(const char* bytes, int size) {
    for (int i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(SecureByteArray, OwnStorageIsZeroedInPlace) {
    ZeroProbe secret("refresh-token");
    const char* storage = secret.constData();
    secret.overwriteWithZeros();
    EXPECT_EQ(secret.constData(), storage) << "nobody else held it: no copy";
    EXPECT_TRUE(allZero(storage, 13));
    secret.wipe();
    EXPECT_TRUE(secret.isEmpty());
}

TEST(SecureByteArray, SharedStorageIsCopiedFirstAndTheOtherHolderKeepsItsBytes) {
    const QByteArray plain("device-private-key");
    ZeroProbe secret;
    secret = plain;
    ASSERT_EQ(secret.constData(), plain.constData()) << "assignment shares the storage";
    secret.overwriteWithZeros();
    EXPECT_NE(secret.constData(), plain.constData());
    EXPECT_TRUE(allZero(secret.constData(), plain.size()));
    EXPECT_EQ(plain, QByteArray("device-private-key"));
}

TEST(SecureByteArray, RawDataItOnlyPointsAtIsLeftAlone) {
    static const char raw[] = "adp-token";
    ZeroProbe secret;
    secret = QByteArray::fromRawData(raw, 9);
    secret.overwriteWithZeros();
    EXPECT_STREQ(raw, "adp-token");
    EXPECT_TRUE(allZero(secret.constData(), 9));
}

TEST(SecureByteArray, CopiesAreWipedOneByOneAndEmptyArraysWriteNothing) {
    auto* first = new SecureByteArray("shared secret", 13);
    SecureByteArray second(*first);
    delete first;  // wipes a private copy: `second` still holds the bytes
    EXPECT_EQ(second, QByteArray("shared secret"));
    { SecureByteArray empty; }  // the shared empty array is read-only: writing to it would crash
    { SecureByteArray empty(""); }
    EXPECT_EQ(SecureByteArray("abc\0def"), QByteArray("abc"));
    EXPECT_EQ(SecureByteArray("abc\0def", 7).size(), 7);
}

TEST(KeyPem, WrapsInLinesOf64BetweenTheMarkers) {
    ASSERT_EQ(kPemBeginLine.size(), 32u);
    ASSERT_EQ(kPemEndLine.size(), 30u);
    const std::string k64(64, 'A');
    const struct {
        const char* name;
        std::string key;
        std::string pem;
    } cases[] = {
        {"empty", "", kPemBeginLine + kPemEndLine},
        {"short", "MIIB", kPemBeginLine + "MIIB\n" + kPemEndLine},
        {"64", k64, kPemBeginLine + k64 + "\n" + kPemEndLine},
        {"65", k64 + "B", kPemBeginLine + k64 + "\nB\n" + kPemEndLine},
        {"line breaks count", std::string(63, 'A') + "\nBC", kPemBeginLine + std::string(63, 'A') + "\n\nBC\n" + kPemEndLine},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrapKeyInPem(c.key), c.pem) << c.name;
        EXPECT_TRUE(isKeyInPem(wrapKeyInPem(c.key))) << c.name;
    }
}

TEST(KeyPem, RecognisesOnlyAKeyThatStartsWithTheWholeBeginLine) {
    const struct {
        std::string key;
        bool inPem;
    } cases[] = {
        {"", false},
        {kPemBeginLine + "MIIB\n" + kPemEndLine, true},
        {kPemBeginLine, true},
        {kPemBeginLine.substr(0, 31), false},  // without its line feed
        {"\n" + kPemBeginLine, false},
        {"MIIB" + kPemBeginLine, false},
        {"-----BEGIN PRIVATE KEY-----\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isKeyInPem(c.key), c.inPem) << c.key;
}

}  // namespace
