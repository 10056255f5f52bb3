// The album-art cache's URL helpers: the cache key put first into an art URL's query, and the image
// service's size tag taken out of its path, each in the engine's canonical form, with URLs the
// engine cannot read logged and given back unchanged.
#include <gtest/gtest.h>

#include <string>

#include "content/ImageCache.h"
#include "support/RecordCatcher.h"

using Vorlyn::Image::Cache;

namespace {

TEST(ImageCache, AddsTheCacheKeyAsTheFirstQueryItem) {
    const struct {
        const wchar_t* url;
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"https://images.tarsek.com/I/art.jpg", L"k1", L"https://images.tarsek.com/I/art.jpg?vorlyn-cache-key=k1"},
        {L"https://images.tarsek.com/I/art.jpg?w=1", L"k1",
         L"https://images.tarsek.com/I/art.jpg?vorlyn-cache-key=k1&w=1"},
        // An existing key item is not looked for: the new one goes in front of it.
        {L"https://images.tarsek.com/a.jpg?vorlyn-cache-key=old", L"new",
         L"https://images.tarsek.com/a.jpg?vorlyn-cache-key=new&vorlyn-cache-key=old"},
        // The key is inserted as it stands; only the builder's escaping applies (a blank is escaped,
        // "&" is not).
        {L"https://images.tarsek.com/a.jpg", L"a b&c", L"https://images.tarsek.com/a.jpg?vorlyn-cache-key=a%20b&c"},
        {L"https://images.tarsek.com/a.jpg", L"stn_42_4216411921",
         L"https://images.tarsek.com/a.jpg?vorlyn-cache-key=stn_42_4216411921"},
        {L"https://images.tarsek.com/a.jpg", L"", L"https://images.tarsek.com/a.jpg?vorlyn-cache-key="},
        // The result is the engine's canonical form of the URL.
        {L"HTTPS://Images.Tarsek.COM:443/x/../a.jpg", L"k", L"https://images.tarsek.com/a.jpg?vorlyn-cache-key=k"},
        // A key that is not ASCII reaches the query as its UTF-8 bytes, escaped by the builder.
        {L"https://images.tarsek.com/a.jpg", L"\u00e9\U0001F3B5", L"https://images.tarsek.com/a.jpg?vorlyn-cache-key=%C3%A9%F0%9F%8E%B5"},
    };
    for (const auto& c : cases) {
        TestSupport::RecordCatcher records;
        EXPECT_EQ(Cache::addCacheKeyToUrl(c.url, c.key), c.expected) << c.url;
        EXPECT_TRUE(records.of(QStringLiteral("Image_Cache")).empty()) << c.url;
    }
}

TEST(ImageCache, StripsTheLastImageServiceTagFromThePath) {
    const struct {
        const wchar_t* url;
        const wchar_t* expected;
    } cases[] = {
        {L"https://images.tarsek.com/I/cover._AB12_.jpg", L"https://images.tarsek.com/I/cover.jpg"},
        {L"https://images.tarsek.com/I/x._W300_H300_.png?w=1", L"https://images.tarsek.com/I/x.png?w=1"},
        // Only the last group goes.
        {L"https://images.tarsek.com/a._SX1_.b._SY2_.jpg", L"https://images.tarsek.com/a._SX1_.b.jpg"},
        // The "._" and "_." may share their underscore.
        {L"https://images.tarsek.com/x._.jpg", L"https://images.tarsek.com/x.jpg"},
        // The tag is looked for in the path only.
        {L"https://images.tarsek.com/a.jpg?name=b._SX1_.jpg", L"https://images.tarsek.com/a.jpg?name=b._SX1_.jpg"},
        // Without one of the two marks the path stays as it is; the URL is still rebuilt.
        {L"https://images.tarsek.com/I/cover.jpg", L"https://images.tarsek.com/I/cover.jpg"},
        {L"https://images.tarsek.com/I/cover._AB.jpg", L"https://images.tarsek.com/I/cover._AB.jpg"},
        {L"https://images.tarsek.com/I/cover_AB_.jpg", L"https://images.tarsek.com/I/cover_AB_.jpg"},
        {L"HTTPS://Images.Tarsek.com:443/a/./b.jpg", L"https://images.tarsek.com/a/b.jpg"},
        // A last "_." before the last "._" closes no tag, adjacent or not: nothing is removed.
        {L"https://images.tarsek.com/x_._y.jpg", L"https://images.tarsek.com/x_._y.jpg"},
        {L"https://images.tarsek.com/a_.b._c/d.jpg", L"https://images.tarsek.com/a_.b._c/d.jpg"},
        {L"https://images.tarsek.com/a._SX1_.b._rest", L"https://images.tarsek.com/a._SX1_.b._rest"},
    };
    for (const auto& c : cases) {
        TestSupport::RecordCatcher records;
        EXPECT_EQ(Cache::stripImageServiceTags(c.url), c.expected) << c.url;
        EXPECT_TRUE(records.of(QStringLiteral("Image_Cache")).empty()) << c.url;
    }
}

TEST(ImageCache, AnUnparsableUrlIsLoggedAndComesBackUnchanged) {
    const std::wstring unparsable[] = {L"not a url", L"https://", L"https://images.tarsek.com:99999/a._X_.jpg",
                                       L"\u00e9://x"};
    for (const std::wstring& url : unparsable) {
        for (int which = 0; which < 2; ++which) {
            TestSupport::RecordCatcher records;
            EXPECT_EQ(which == 0 ? Cache::addCacheKeyToUrl(url, L"k") : Cache::stripImageServiceTags(url), url);
            const auto logged = records.events(QStringLiteral("unableToParseURL"));
            ASSERT_EQ(logged.size(), 1u) << which;
            EXPECT_EQ(logged[0].component(), "Image_Cache");
            EXPECT_EQ(logged[0].level(), 4);
            EXPECT_EQ(logged[0].metadata().value(QStringLiteral("url")).toString().toStdWString(), url);
        }
    }
}

TEST(ImageCache, AnEmptyUrlIsLeftAloneWithoutALogWhenStripping) {
    TestSupport::RecordCatcher records;
    EXPECT_EQ(Cache::stripImageServiceTags(L""), L"");
    EXPECT_TRUE(records.of(QStringLiteral("Image_Cache")).empty());
    // Adding a key parses even an empty URL, which fails and is logged.
    EXPECT_EQ(Cache::addCacheKeyToUrl(L"", L"k"), L"");
    EXPECT_EQ(records.events(QStringLiteral("unableToParseURL")).size(), 1u);
}

}  // namespace
