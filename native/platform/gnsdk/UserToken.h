#pragma once
// The serialised user: one line of printable ASCII that a later process turns back into the same
// user. Its fields are joined by '.':
//   "TKU1"                  the format and its version
//   client id               the client id's bytes as upper-case hexadecimal (1 to 256 bytes)
//   user id                 the 16 random bytes of the user as upper-case hexadecimal
//   checksum                the first 8 bytes of SHA-256 of everything before the last '.', as
//                           upper-case hexadecimal
// e.g. "TKU1.746573742D636C69656E74.8F0C...(32 digits).3A91...(16 digits)". The checksum finds a
// damaged or edited token; it is no secret.
// Thread: any; no state.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gnsdk {

struct UserRecord {
    std::string clientId;
    std::array<uint8_t, 16> userId{};
};

constexpr size_t kMaxClientIdBytes = 256;
// The longest token encodeUserToken makes.
constexpr size_t kMaxUserTokenBytes = 4 + 1 + 2 * kMaxClientIdBytes + 1 + 32 + 1 + 16;

std::string encodeUserToken(const UserRecord& user);
// The user of a token; nullopt with `reason` ("empty", "too long", "not a user token", "version
// not understood", "damaged", "checksum mismatch") for any other text.
std::optional<UserRecord> decodeUserToken(std::string_view token, std::string& reason);

}  // namespace gnsdk
