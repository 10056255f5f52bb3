// Users: registered with a random id, kept as a serialised token, and made again from it; tokens
// that are empty, cut, edited or of another kind are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GnsdkTestSupport.h"

namespace {

using namespace GnsdkTest;

class GnsdkUser : public GnsdkFixture {
protected:
    // Returns a copy, so the SDK's string can be freed at once. The second free passes the same
    // pointer on purpose and must be refused as unknown. If serialising gives no text, the result
    // is empty.
    std::string serialized(gnsdk_user_handle_t user) {
        const char* text = nullptr;
        EXPECT_EQ(gnsdk_manager_user_serialize(user, &text), GNSDK_SUCCESS);
        if (!text) return {};
        std::string copy = text;
        EXPECT_EQ(gnsdk_manager_string_free(text), GNSDK_SUCCESS);
        EXPECT_EQ(gnsdk_manager_string_free(text), GNSDK_ERR_UNKNOWN_STRING) << "freed twice";
        return copy;
    }
};

TEST_F(GnsdkUser, SerialisesToAPrintableTokenThatGivesTheSameUserBack) {
    const std::string token = serialized(user_);
    ASSERT_FALSE(token.empty());
    // Shuts out blanks, control characters and DEL. Bytes from 128 up fail as well, whether char
    // is signed or not.
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; })) << token;
    // rfind limited to position 0 is a test for the prefix.
    EXPECT_EQ(token.rfind("TKU1.", 0), 0u) << token;

    gnsdk_user_handle_t restored = nullptr;
    ASSERT_EQ(gnsdk_manager_user_deserialize(token.c_str(), &restored), GNSDK_SUCCESS);
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(restored, user_) << "a restored user is a handle of its own";
    // Serialising the restored user must repeat the token character for character.
    EXPECT_EQ(serialized(restored), token);

    // A restored user fingerprints as the user it came from, also after a restart of the manager.
    const Bytes pcm = pcm16(sweep(200, 2000, 5), 5, 11025);
    // Taken before the restart, because the shutdown ends the session `user_` belongs to.
    const Fingerprint expected = fingerprint(user_, "NanoFAPI-Q", pcm);
    ASSERT_EQ(gnsdk_manager_shutdown(), GNSDK_SUCCESS);
    // The licence differs from the one in SetUp, so the token has to work without the first one.
    ASSERT_EQ(gnsdk_manager_initialize(&manager_, "x", 1), GNSDK_SUCCESS);
    ASSERT_EQ(dsp_.initialize(manager_), GNSDK_SUCCESS);
    ASSERT_EQ(gnsdk_manager_user_deserialize(token.c_str(), &restored), GNSDK_SUCCESS);
    const Fingerprint again = fingerprint(restored, "NanoFAPI-Q", pcm);
    EXPECT_EQ(again.code, GNSDK_SUCCESS);
    EXPECT_EQ(again.text, expected.text);
}

TEST_F(GnsdkUser, EveryNewUserHasItsOwnIdAndKeepsItsClientId) {
    gnsdk_user_handle_t second = nullptr;
    ASSERT_EQ(gnsdk_manager_user_register_new("tarsek-test-client", "tag-1", "1", &second), GNSDK_SUCCESS);
    gnsdk_user_handle_t otherClient = nullptr;
    ASSERT_EQ(gnsdk_manager_user_register_new("another.client", "tag-2", "7", &otherClient), GNSDK_SUCCESS);
    const std::string first = serialized(user_);
    const std::string same = serialized(second);
    const std::string other = serialized(otherClient);
    // Equal lengths mean that the difference checked next lies in the characters and not in a
    // missing part.
    ASSERT_EQ(first.size(), same.size());
    EXPECT_NE(first, same) << "two users of one client differ by their random ids";
    // The client id is the token's second field, in hexadecimal.
    EXPECT_EQ(first.substr(5, first.find('.', 5) - 5), "74617273656B2D746573742D636C69656E74");
    // The search starts at 5 to pass the dot of "TKU1." at index 4. The dot inside
    // "another.client" is written as 2E, so it cannot be taken for a separator.
    EXPECT_EQ(other.substr(5, other.find('.', 5) - 5), "616E6F746865722E636C69656E74");
}

TEST_F(GnsdkUser, RefusesTokensThatAreEmptyCutEditedOrForeign) {
    const std::string token = serialized(user_);
    ASSERT_GT(token.size(), 60u);
    // The user id is the third field and starts after the second dot.
    const size_t userIdAt = token.find('.', 5) + 1;
    // Always changes the token: a character that already equals `to` becomes '0' instead. Index 6
    // is the second digit of the client id, so there 74 becomes 7F.
    auto edited = [&](size_t at, char to) {
        std::string copy = token;
        copy[at] = copy[at] == to ? '0' : to;
        return copy;
    };
    // With "TKU" put back in the table, only the hexadecimal digits differ in case. The client id
    // contains 2D and 6C, so there are letters to change, and the lower-case form must be refused.
    std::string lowerCase = token;
    std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(), [](char c) { return std::tolower(c); });
    const std::string rows[] = {
        "",
        "TKU1",
        "TKU1.",
        "TKU1...",
        token.substr(0, token.size() - 1),
        token.substr(0, token.size() / 2),
        token.substr(0, token.rfind('.')),
        edited(userIdAt, 'A'),
        edited(6, 'F'),
        edited(token.size() - 1, 'E'),
        lowerCase.replace(0, 3, "TKU"),
        token + "0",
        token + ".00",
        "TKU2" + token.substr(4),
        "TKUX" + token.substr(4),
        "TKU" + token.substr(4),
        " " + token,
        token + "\n",
        "XKU1" + token.substr(4),
        "{\"user\":\"someone\"}",
        std::string(100000, 'A'),
        "TKU1." + std::string(600, '4') + ".00000000000000000000000000000000.0000000000000000",
    };
    for (const std::string& row : rows) {
        // Starts as a non-null value, so the null check below proves that a refused call clears
        // the handle.
        gnsdk_user_handle_t user = reinterpret_cast<gnsdk_user_handle_t>(0x77);
        // The message is cut to 80 characters because one row is 100000 long.
        EXPECT_EQ(gnsdk_manager_user_deserialize(row.c_str(), &user), GNSDK_ERR_BAD_USER_TOKEN) << "\"" << row.substr(0, 80) << "\"";
        EXPECT_EQ(user, nullptr) << row.substr(0, 80);
    }
}

}  // namespace
