// Values and their encoding across the process boundary.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cef/cef_values.h"
#include "cef/engine/wire/Messages.h"
#include "cef/engine/wire/ValueCodec.h"

namespace {

TEST(CefValues, WrongTypesAndMissingEntriesReadAsEmpty) {
    CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
    d->SetString("s", "text");
    d->SetInt("i", 7);
    EXPECT_EQ(d->GetString("i").ToString(), "");
    EXPECT_EQ(d->GetInt("s"), 0);
    EXPECT_DOUBLE_EQ(d->GetDouble("i"), 7.0);  // an int widens
    EXPECT_FALSE(d->GetBool("missing"));
    EXPECT_EQ(d->GetDictionary("s"), nullptr);
    EXPECT_EQ(d->GetList("missing"), nullptr);
    EXPECT_EQ(d->GetType("missing"), VTYPE_INVALID);
    EXPECT_TRUE(d->SetString("a.b", "x"));  // keys are literal
    EXPECT_FALSE(d->HasKey("a"));

    CefRefPtr<CefListValue> l = CefListValue::Create();
    EXPECT_EQ(l->GetType(0), VTYPE_INVALID);
    EXPECT_EQ(l->GetType(-1), VTYPE_INVALID);
    EXPECT_TRUE(l->SetSize(3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(l->GetType(i), VTYPE_NULL);
    EXPECT_TRUE(l->SetInt(5, 1));  // a set past the end grows the list
    EXPECT_EQ(l->GetSize(), 6u);
    EXPECT_EQ(l->GetType(4), VTYPE_NULL);
    EXPECT_FALSE(l->SetInt(-1, 1));
}

TEST(CefValues, KeysComeBackInUtf8ByteOrder) {
    CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
    for (const char* k : {"b", "a", "\xC3\xA9", "B"}) d->SetNull(k);
    CefDictionaryValue::KeyList keys;
    ASSERT_TRUE(d->GetKeys(keys));
    std::vector<std::string> got;
    for (auto& k : keys) got.push_back(k.ToString());
    EXPECT_EQ(got, (std::vector<std::string>{"B", "a", "b", "\xC3\xA9"}));
}

TEST(CefValues, SetStoresACopyAndGetReturnsAReferenceIntoTheParent) {
    CefRefPtr<CefDictionaryValue> parent = CefDictionaryValue::Create();
    CefRefPtr<CefListValue> child = CefListValue::Create();
    child->SetInt(0, 1);
    parent->SetList("l", child);
    child->SetInt(0, 2);
    EXPECT_EQ(parent->GetList("l")->GetInt(0), 1);
    CefRefPtr<CefListValue> inside = parent->GetList("l");
    EXPECT_TRUE(inside->IsOwned());
    inside->SetInt(1, 5);
    EXPECT_EQ(parent->GetList("l")->GetSize(), 2u);
}

// A set may keep the container handed to it instead of a copy only when nothing the caller still
// holds shows any part of it: each case changes what it kept after the set, and the parent must
// not see the change, nor the kept handle a change of the parent.
TEST(CefValues, ASetKeepsNoPartOfTheTreeTheCallerCanStillReach) {
    struct Case {
        const char* name;
        // Sets a dictionary holding {"g": {"n": 1}} under "c" of `parent`; returns what the
        // caller kept of it, a view of {"n": 1} or of the dictionary itself.
        std::function<CefRefPtr<CefDictionaryValue>(CefRefPtr<CefDictionaryValue> parent)> set;
    };
    auto child = [] {
        CefRefPtr<CefDictionaryValue> c = CefDictionaryValue::Create();
        CefRefPtr<CefDictionaryValue> g = CefDictionaryValue::Create();
        g->SetInt("n", 1);
        c->SetDictionary("g", std::move(g));
        return c;
    };
    const Case cases[] = {
        {"the caller keeps its reference",
         [&](CefRefPtr<CefDictionaryValue> parent) {
             CefRefPtr<CefDictionaryValue> c = child();
             parent->SetDictionary("c", c);
             return c->GetDictionary("g");
         }},
        {"handed over while a view of a child is held",
         [&](CefRefPtr<CefDictionaryValue> parent) {
             CefRefPtr<CefDictionaryValue> c = child();
             CefRefPtr<CefDictionaryValue> g = c->GetDictionary("g");
             parent->SetDictionary("c", std::move(c));
             return g;
         }},
        {"a view of another tree handed over",
         [&](CefRefPtr<CefDictionaryValue> parent) {
             CefRefPtr<CefDictionaryValue> other = CefDictionaryValue::Create();
             other->SetDictionary("c", child());
             parent->SetDictionary("c", other->GetDictionary("c"));
             return other->GetDictionary("c")->GetDictionary("g");
         }},
        {"a view of the parent's own child set again",
         [&](CefRefPtr<CefDictionaryValue> parent) {
             parent->SetDictionary("old", child());
             CefRefPtr<CefDictionaryValue> g = parent->GetDictionary("old")->GetDictionary("g");
             parent->SetDictionary("c", parent->GetDictionary("old"));
             return g;
         }},
    };
    for (const Case& c : cases) {
        CefRefPtr<CefDictionaryValue> parent = CefDictionaryValue::Create();
        CefRefPtr<CefDictionaryValue> kept = c.set(parent);
        ASSERT_TRUE(kept) << c.name;
        kept->SetInt("n", 2);
        kept->SetBool("added", true);
        CefRefPtr<CefDictionaryValue> stored = parent->GetDictionary("c");
        ASSERT_TRUE(stored) << c.name;
        CefRefPtr<CefDictionaryValue> g = stored->GetDictionary("g");
        ASSERT_TRUE(g) << c.name;
        EXPECT_EQ(g->GetInt("n"), 1) << c.name;
        EXPECT_EQ(g->GetSize(), 1u) << c.name;
        g->SetInt("n", 3);
        EXPECT_EQ(kept->GetInt("n"), 2) << c.name;
    }
    // Handed over whole: the parent holds it, and views of it taken afterwards change it.
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetDictionary(0, child());
    list->GetDictionary(0)->GetDictionary("g")->SetInt("n", 4);
    EXPECT_EQ(list->GetDictionary(0)->GetDictionary("g")->GetInt("n"), 4);
}

// Entries set in any order, set again, removed and read in between, against a map of the same.
TEST(CefValues, ADictionaryFilledInAnyOrderReadsLikeAnOrderedMap) {
    std::mt19937 random(7);
    for (int size : {5, 40, 3000}) {
        CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
        std::map<std::string, int> model;
        std::uniform_int_distribution<int> keyOf(0, size - 1), action(0, 9);
        for (int step = 0; step < size * 4; ++step) {
            const std::string key = "k" + std::to_string(keyOf(random));
            switch (action(random)) {
            case 0:
                EXPECT_EQ(d->Remove(key), model.erase(key) > 0) << size;
                break;
            case 1:
                EXPECT_EQ(d->HasKey(key), model.count(key) > 0) << size;
                EXPECT_EQ(d->GetInt(key), model.count(key) ? model[key] : 0) << size;
                break;
            case 2:
                EXPECT_EQ(d->GetSize(), model.size()) << size;
                break;
            default:
                d->SetInt(key, step);
                model[key] = step;
            }
        }
        CefDictionaryValue::KeyList keys;
        ASSERT_TRUE(d->GetKeys(keys));
        ASSERT_EQ(keys.size(), model.size()) << size;
        auto expected = model.begin();
        for (const CefString& key : keys) {
            EXPECT_EQ(key.ToString(), expected->first) << size;
            EXPECT_EQ(d->GetInt(key), expected->second) << size;
            ++expected;
        }
        // A copy and an encoding read back keep the same entries.
        std::string bytes;
        CefRefPtr<CefListValue> l = CefListValue::Create();
        l->SetDictionary(0, d->Copy(false));
        ASSERT_TRUE(cef_engine::encodeList(l.get(), bytes));
        CefRefPtr<CefListValue> back =
            cef_engine::decodeList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr);
        ASSERT_TRUE(back);
        CefDictionaryValue::KeyList keysBack;
        back->GetDictionary(0)->GetKeys(keysBack);
        EXPECT_EQ(keysBack, keys) << size;
    }
}

// Reads through one view of a dictionary while another view of it sets and removes entries: every
// read finds what the dictionary holds then, whatever it held at the reader's last read, among keys
// that begin alike or are not ASCII.
TEST(CefValues, ReadsThroughAViewFollowChangesMadeThroughAnother) {
    const std::vector<std::string> keys = {"",   "a",          "ab",          "abc",          "b",
                                           "aa", "\xC3\xA9", "a\xC3\xA9", "a\xC3\xA9z", "\xF0\x9F\x8E\xB5"};
    CefRefPtr<CefDictionaryValue> parent = CefDictionaryValue::Create();
    parent->SetDictionary("d", CefDictionaryValue::Create());
    CefRefPtr<CefDictionaryValue> reader = parent->GetDictionary("d");
    CefRefPtr<CefDictionaryValue> writer = parent->GetDictionary("d");
    std::map<std::string, int> model;
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> keyOf(0, keys.size() - 1);
    std::uniform_int_distribution<int> action(0, 5);
    for (int step = 0; step < 4000; ++step) {
        const std::string& key = keys[keyOf(random)];
        switch (action(random)) {
        case 0:
            EXPECT_EQ(writer->Remove(key), model.erase(key) > 0) << step;
            break;
        case 1:
            writer->SetInt(key, step);
            model[key] = step;
            break;
        default: {
            // The way a reader walks a dictionary: its keys, then each one's type and value.
            CefDictionaryValue::KeyList held;
            ASSERT_TRUE(reader->GetKeys(held));
            ASSERT_EQ(held.size(), model.size()) << step;
            for (const CefString& k : held) {
                ASSERT_EQ(reader->GetType(k), VTYPE_INT) << k.ToString();
                EXPECT_EQ(reader->GetInt(k), model[k.ToString()]) << k.ToString();
            }
            EXPECT_EQ(reader->HasKey(key), model.count(key) > 0) << step;
            EXPECT_EQ(reader->GetInt(key), model.count(key) ? model[key] : 0) << step;
        }
        }
    }
}

TEST(CefValues, CopyCanDropEmptyChildrenAtEveryDepth) {
    CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
    d->SetInt("n", 1);
    d->SetDictionary("emptyDict", CefDictionaryValue::Create());
    d->SetList("emptyList", CefListValue::Create());
    CefRefPtr<CefDictionaryValue> onlyEmpty = CefDictionaryValue::Create();
    onlyEmpty->SetDictionary("inner", CefDictionaryValue::Create());
    d->SetDictionary("onlyEmpty", onlyEmpty);
    CefRefPtr<CefDictionaryValue> kept = CefDictionaryValue::Create();
    kept->SetString("s", "x");
    kept->SetList("gone", CefListValue::Create());
    d->SetDictionary("kept", kept);

    CefRefPtr<CefDictionaryValue> all = d->Copy(false);
    EXPECT_EQ(all->GetSize(), 5u);
    EXPECT_EQ(all->GetDictionary("kept")->GetSize(), 2u);

    CefRefPtr<CefDictionaryValue> trimmed = d->Copy(true);
    CefDictionaryValue::KeyList keys;
    trimmed->GetKeys(keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].ToString(), "kept");
    EXPECT_EQ(keys[1].ToString(), "n");
    EXPECT_EQ(trimmed->GetDictionary("kept")->GetSize(), 1u);
}

TEST(CefValues, BinaryFromNullDataIsAValidEmptyValue) {
    CefRefPtr<CefBinaryValue> empty = CefBinaryValue::Create(nullptr, 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->IsValid());
    EXPECT_EQ(empty->GetSize(), 0u);
    EXPECT_EQ(CefBinaryValue::Create(nullptr, 4), nullptr);
    const char bytes[] = "abcdef";
    CefRefPtr<CefBinaryValue> b = CefBinaryValue::Create(bytes, 6);
    char out[4] = {};
    EXPECT_EQ(b->GetData(out, 4, 4), 2u);
    EXPECT_EQ(std::string(out, 2), "ef");
    EXPECT_EQ(b->GetData(out, 4, 6), 0u);
}

// A list holding `levels` lists, each inside the one before, built in place.
CefRefPtr<CefListValue> chain(int levels) {
    CefRefPtr<CefListValue> root = CefListValue::Create();
    CefRefPtr<CefListValue> inner = root;
    for (int i = 0; i < levels; ++i) {
        inner->SetList(0, CefListValue::Create());
        inner = inner->GetList(0);
    }
    return root;
}

int levelsOf(CefRefPtr<CefListValue> list) {
    int levels = 0;
    for (CefRefPtr<CefListValue> l = list->GetList(0); l; l = l->GetList(0)) ++levels;
    return levels;
}

TEST(CefValues, AHundredThousandLevelsAreCopiedAndFreedWithoutExhaustingTheStack) {
    const int levels = 100000;
    CefRefPtr<CefListValue> deep = chain(levels);
    CefRefPtr<CefListValue> copy = deep->Copy();
    CefRefPtr<CefDictionaryValue> holder = CefDictionaryValue::Create();
    ASSERT_TRUE(holder->SetList("deep", deep));  // a set stores a deep copy
    CefRefPtr<CefDictionaryValue> trimmed = holder->Copy(true);
    deep = nullptr;
    EXPECT_EQ(levelsOf(copy), levels);
    EXPECT_EQ(levelsOf(trimmed->GetList("deep")), levels);
    // Every copy and the original go here, each freed without recursion.
}

CefRefPtr<CefListValue> deepTree(int depth) {
    CefRefPtr<CefListValue> leaf = CefListValue::Create();
    leaf->SetNull(0);
    leaf->SetBool(1, true);
    leaf->SetInt(2, -2147483647 - 1);
    leaf->SetDouble(3, -0.125);
    leaf->SetString(4, CefString(std::u16string(u"a\0\U0001F3B5\xD800", 5)));
    leaf->SetBinary(5, CefBinaryValue::Create("\0\1\2", 3));
    CefRefPtr<CefListValue> node = leaf;
    for (int i = 0; i < depth; ++i) {
        CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
        d->SetList("child", node);
        d->SetString("\xC3\xA9", "key");
        CefRefPtr<CefListValue> l = CefListValue::Create();
        l->SetDictionary(0, d);
        node = l;
    }
    return node;
}

std::string encode(CefRefPtr<CefListValue> l) {
    std::string out;
    EXPECT_TRUE(cef_engine::encodeList(l.get(), out));
    return out;
}

// The encoding of a list holding `depth` lists, each inside the one before.
std::string nestedLists(int depth) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string out = u32(1);
    for (int i = 0; i < depth; ++i) out += char(VTYPE_LIST) + u32(i + 1 < depth ? 1 : 0);
    return out;
}

// Binary values of every size keep their bytes through a set, a copy and the wire; strings of
// every size too, wherever the wire puts them.
TEST(ValueCodec, BinariesAndStringsOfEverySizeKeepTheirContent) {
    CefRefPtr<CefListValue> l = CefListValue::Create();
    std::vector<std::string> blobs;
    std::vector<std::u16string> texts;
    for (size_t size : {0, 1, 7, 8, 12, 16, 17, 1000}) {
        std::string blob;
        std::u16string text;
        for (size_t i = 0; i < size; ++i) {
            blob.push_back(static_cast<char>(i * 7));
            text.push_back(static_cast<char16_t>(0x3B1 + i % 40));
        }
        blobs.push_back(blob);
        texts.push_back(text);
        // A string's head takes five bytes, so of two strings in a row one has its units at an odd
        // offset of the encoding.
        const int at = static_cast<int>(l->GetSize());
        l->SetBinary(at, CefBinaryValue::Create(blob.data(), blob.size()));
        l->SetBool(at + 1, true);
        l->SetString(at + 2, CefString(text));
        l->SetString(at + 3, CefString(text));
    }
    std::string bytes = encode(l);
    std::string error;
    CefRefPtr<CefListValue> back =
        cef_engine::decodeList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
    ASSERT_TRUE(back) << error;
    for (CefRefPtr<CefListValue> list : {l, l->Copy(), back}) {
        for (size_t i = 0; i < blobs.size(); ++i) {
            const int at = static_cast<int>(i * 4);
            CefRefPtr<CefBinaryValue> binary = list->GetBinary(at);
            ASSERT_TRUE(binary) << i;
            ASSERT_EQ(binary->GetSize(), blobs[i].size()) << i;
            std::string read(blobs[i].size(), '\0');
            EXPECT_EQ(binary->GetData(&read[0], read.size(), 0), blobs[i].size()) << i;
            EXPECT_EQ(read, blobs[i]) << i;
            EXPECT_EQ(list->GetString(at + 2).ToString16(), texts[i]) << i;
            EXPECT_EQ(list->GetString(at + 3).ToString16(), texts[i]) << i;
        }
    }
}

TEST(ValueCodec, RoundTripsADeepTree) {
    CefRefPtr<CefListValue> tree = deepTree(30);
    std::string bytes = encode(tree);
    std::string error;
    CefRefPtr<CefListValue> back =
        cef_engine::decodeList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(encode(back), bytes);
    CefRefPtr<CefListValue> node = back;
    for (int i = 0; i < 30; ++i) node = node->GetDictionary(0)->GetList("child");
    EXPECT_EQ(node->GetString(4).ToString16(), std::u16string(u"a\0\U0001F3B5\xD800", 5));
    EXPECT_EQ(node->GetInt(2), -2147483647 - 1);
}

TEST(ValueCodec, TheWriterRefusesExactlyTheNestingTheReaderRefuses) {
    for (int levels : {cef_engine::kMaxValueDepth - 1, cef_engine::kMaxValueDepth, cef_engine::kMaxValueDepth + 1}) {
        std::string bytes;
        bool written = cef_engine::encodeList(chain(levels).get(), bytes);
        std::string forged = nestedLists(levels);
        bool read = cef_engine::decodeList(reinterpret_cast<const uint8_t*>(forged.data()), forged.size(), nullptr) != nullptr;
        EXPECT_EQ(written, levels <= cef_engine::kMaxValueDepth) << levels;
        EXPECT_EQ(read, written) << levels;
        if (written) {
            EXPECT_EQ(bytes, forged) << levels;
        }
    }
    // However deep the tree, the writer stops at the limit.
    std::string bytes;
    EXPECT_FALSE(cef_engine::encodeList(chain(100000).get(), bytes));
}

TEST(ValueCodec, RefusesMalformedInput) {
    std::string good = encode(deepTree(2));
    // 80 levels of containers, which the writer refuses to make: the bytes are forged.
    std::string refused;
    EXPECT_FALSE(cef_engine::encodeList(deepTree(40).get(), refused));
    std::string tooDeep = nestedLists(80);
    std::string hugeCount = good;
    hugeCount[0] = '\xFF', hugeCount[1] = '\xFF', hugeCount[2] = '\xFF', hugeCount[3] = '\x7F';
    std::string badTag = good;
    badTag[4] = 99;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() - 1)},
        {"trailing", good + "x"},
        {"nested too deep", tooDeep},
        {"count beyond the input", hugeCount},
        {"unknown tag", badTag},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(cef_engine::decodeList(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &error))
            << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // Every prefix of a valid encoding is refused, none read past its end.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(cef_engine::decodeList(reinterpret_cast<const uint8_t*>(good.data()), n, nullptr)) << n;
}

// Each level of nested lists may claim nearly all the bytes that remain, which its enclosing lists
// claim too: a reader that made room for every count would hold sixty times the frame's items.
TEST(ValueCodec, NestedCountsThatShareTheirBytesAreNotGivenRoomAhead) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const size_t size = 256u << 10;
    const int levels = 60;
    std::string forged = u32(uint32_t(size - 4));
    for (int i = 0; i < levels; ++i) forged += char(VTYPE_LIST) + u32(uint32_t(size - forged.size() - 5));
    forged.resize(size, char(99));  // an unknown tag: the innermost list fails at its first item
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::string error;
    EXPECT_FALSE(cef_engine::decodeList(reinterpret_cast<const uint8_t*>(forged.data()), forged.size(), &error));
    EXPECT_FALSE(error.empty());
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Room for each count would be some 60 x 256 Ki items, hundreds of megabytes (kilobytes here).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

// The writer sends a dictionary's keys in order; another peer's bytes may not, and may repeat one.
TEST(ValueCodec, DictionaryKeysInAnyOrderAreReadAndARepeatedKeyIsRefused) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // An argument list holding one dictionary whose entries are `keys`, in that order, each an int.
    auto dictionaryOf = [&](std::vector<std::string> keys) {
        std::string out = u32(1) + char(VTYPE_DICTIONARY) + u32(static_cast<uint32_t>(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i)
            out += u32(static_cast<uint32_t>(keys[i].size())) + keys[i] + char(VTYPE_INT) + u32(static_cast<uint32_t>(i));
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        bool read;
    } cases[] = {
        {"in order", {"a", "b", "c"}, true},
        {"out of order", {"c", "a", "b"}, true},
        {"repeated at once", {"a", "a"}, false},
        {"repeated after another", {"a", "b", "a"}, false},
        {"repeated out of order", {"b", "a", "b"}, false},
    };
    for (const Case& c : cases) {
        const std::string bytes = dictionaryOf(c.keys);
        std::string error;
        CefRefPtr<CefListValue> l =
            cef_engine::decodeList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
        EXPECT_EQ(l != nullptr, c.read) << c.name;
        if (!l) {
            EXPECT_EQ(error, "duplicate key") << c.name;
            continue;
        }
        CefRefPtr<CefDictionaryValue> d = l->GetDictionary(0);
        ASSERT_TRUE(d) << c.name;
        EXPECT_EQ(d->GetSize(), c.keys.size()) << c.name;
        for (size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(d->GetInt(c.keys[i]), static_cast<int>(i)) << c.name;
    }
}

TEST(ValueCodec, ReceivedValuesAreReadOnly) {
    std::string bytes = encode(deepTree(1));
    CefRefPtr<CefListValue> l = cef_engine::decodeList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->IsReadOnly());
    EXPECT_FALSE(l->SetInt(0, 1));
    EXPECT_FALSE(l->GetDictionary(0)->SetInt("x", 1));
    EXPECT_TRUE(l->Copy()->SetInt(0, 1));
}

// The arguments of a frame as the other process could send them, field by field.
void put(CefListValue* l, int i, int v) { l->SetInt(i, v); }
void put(CefListValue* l, int i, double v) { l->SetDouble(i, v); }
void put(CefListValue* l, int i, bool v) { l->SetBool(i, v); }
void put(CefListValue* l, int i, const char* v) { l->SetString(i, v); }

template <class... F>
cef_engine::wire::Frame frameOf(cef_engine::wire::Kind kind, F... fields) {
    CefRefPtr<CefListValue> l = CefListValue::Create();
    int i = 0;
    (put(l.get(), i++, fields), ...);
    return cef_engine::wire::Frame{kind, l};
}

// A number is converted to its field's type only within that type's range: a double not finite,
// or beyond what any int64 becomes as a double, was sent as no int64; an enumeration has only its
// own values. Anything else makes the frame malformed, and its receiver logs and drops it.
TEST(WireMessages, ANumberOutOfItsFieldsRangeMakesTheFrameMalformed) {
    using namespace cef_engine::wire;
    const double inf = std::numeric_limits<double>::infinity();
    const int64 largest = std::numeric_limits<int64>::max();
    struct IdCase {
        const char* name;
        double id;
        bool read;
        int64 value;
    } ids[] = {
        {"a frame id", 42, true, 42},
        {"2^53", 9007199254740992.0, true, int64(1) << 53},
        {"-1", -1, true, -1},
        {"-2^63", -9223372036854775808.0, true, std::numeric_limits<int64>::min()},
        // What the largest int64 becomes as a double.
        {"2^63", static_cast<double>(largest), true, largest},
        {"the double after 2^63", std::nextafter(9223372036854775808.0, inf), false, 0},
        {"1e300", 1e300, false, 0},
        {"-1e300", -1e300, false, 0},
        {"infinity", inf, false, 0},
        {"-infinity", -inf, false, 0},
        {"NaN", std::nan(""), false, 0},
    };
    for (const IdCase& c : ids) {
        FrameCreated m;
        EXPECT_EQ(decodeMessage(frameOf(Kind::FrameCreated, 1, c.id, 1.0, "child"), m), c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(m.frameId, c.value) << c.name;
        }
        UrlUpload upload;
        EXPECT_EQ(decodeMessage(frameOf(Kind::UrlUpload, 7, 0.0, c.id), upload), c.read) << c.name;
    }

    auto navigation = [](int type) {
        return frameOf(Kind::BeforeNavigation, 1, 1, "", "https://www.tarsek.com/", "GET", type, false);
    };
    struct EnumCase {
        const char* name;
        Frame frame;
        bool read;
    } enums[] = {
        {"a navigation type", navigation(NAVIGATION_RELOAD), true},
        {"a navigation type past the last", navigation(6), false},
        {"a negative navigation type", navigation(-1), false},
        {"an aborted load", frameOf(Kind::UrlComplete, 3, int(ERR_ABORTED)), true},
        {"the lowest error", frameOf(Kind::UrlComplete, 3, int(ERR_INSECURE_RESPONSE)), true},
        {"a positive error", frameOf(Kind::UrlComplete, 3, 1), false},
        {"an error below the list", frameOf(Kind::UrlComplete, 3, -100000), false},
        {"the least int as error", frameOf(Kind::UrlComplete, 3, INT_MIN), false},
        {"a completion", frameOf(Kind::UrlComplete, 3, int(ERR_CONNECTION_REFUSED)), true},
        {"a completion with the largest int", frameOf(Kind::UrlComplete, 3, INT_MAX), false},
    };
    for (const EnumCase& c : enums) {
        bool read = false;
        if (c.frame.kind == Kind::BeforeNavigation) {
            BeforeNavigation m;
            read = decodeMessage(c.frame, m);
        } else {
            UrlComplete m;
            read = decodeMessage(c.frame, m);
        }
        EXPECT_EQ(read, c.read) << c.name;
    }
}

}  // namespace
