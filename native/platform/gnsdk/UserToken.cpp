/*
 * Converts a user record to and from a printable token of four dot-separated parts: TKU1, the
 * client id in hex, the user id in hex, and a checksum over all the text before the last dot.
 * Decoding checks in stages, from the format and version through the layout and field sizes to the
 * checksum, and gives a reason for the first stage that fails. The record is built only after
 * every check has passed.
 */
#include "gnsdk/UserToken.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace gnsdk {
namespace {

constexpr std::string_view kFormat = "TKU";
constexpr std::string_view kVersion = "1";
constexpr size_t kChecksumBytes = 8;

std::string hex(const uint8_t* bytes, size_t count) {
    // One byte longer than the digits because OpenSSL also writes a terminating zero; the resize
    // below trims it. Two bytes need a buffer of 5 and give 4 digits.
    std::string text(count * 2 + 1, '\0');
    size_t length = 0;
    if (count) OPENSSL_buf2hexstr_ex(text.data(), text.size(), &length, bytes, count, '\0');
    text.resize(count * 2);
    return text;
}

// The bytes `text` spells in hexadecimal, exactly `expected` of them (any count when 0).
std::optional<std::vector<uint8_t>> unhex(std::string_view text, size_t expected) {
    if (text.empty() || text.size() % 2 || (expected && text.size() != expected * 2)) return std::nullopt;
    // OpenSSL reads up to a terminating zero, which a string_view doesn't promise. A zero inside
    // the text would end the reading early, and the length comparison below catches that.
    const std::string zeroTerminated(text);
    std::vector<uint8_t> bytes(text.size() / 2);
    size_t length = 0;
    if (OPENSSL_hexstr2buf_ex(bytes.data(), bytes.size(), &length, zeroTerminated.c_str(), '\0') != 1 ||
        length != bytes.size())
        return std::nullopt;
    return bytes;
}

// Keeps the first 8 bytes of the SHA-256 digest, as 16 hex digits. The empty result of a failed
// digest can't match while decoding, where 16 digits have already been required.
std::string checksum(std::string_view body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(body.data(), body.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length < kChecksumBytes)
        return {};
    return hex(digest, kChecksumBytes);
}

}  // namespace

std::string encodeUserToken(const UserRecord& user) {
    std::string body = std::string(kFormat) + std::string(kVersion) + '.' +
                       hex(reinterpret_cast<const uint8_t*>(user.clientId.data()), user.clientId.size()) + '.' +
                       hex(user.userId.data(), user.userId.size());
    return body + '.' + checksum(body);
}

std::optional<UserRecord> decodeUserToken(std::string_view token, std::string& reason) {
    if (token.empty()) {
        reason = "empty";
        return std::nullopt;
    }
    if (token.size() > kMaxUserTokenBytes) {
        reason = "too long";
        return std::nullopt;
    }
    const size_t firstDot = token.find('.');
    const std::string_view format = token.substr(0, firstDot);
    if (format.substr(0, kFormat.size()) != kFormat) {
        reason = "not a user token";
        return std::nullopt;
    }
    // The prefix with no version after it counts as damage, not as an unknown version.
    if (format.size() == kFormat.size()) {
        reason = "damaged";
        return std::nullopt;
    }
    if (format.substr(kFormat.size()) != kVersion) {
        reason = "version not understood";
        return std::nullopt;
    }
    const size_t lastDot = token.rfind('.');
    // The format check has passed, so any dot is at index 4 or later and lastDot - 1 can't wrap.
    // With one dot middleDot is npos, and with two it equals firstDot; both are refused below.
    // Extra dots end up in the client id part, where unhex rejects them.
    const size_t middleDot = lastDot == std::string_view::npos ? lastDot : token.rfind('.', lastDot - 1);
    if (firstDot == std::string_view::npos || middleDot == std::string_view::npos || middleDot <= firstDot) {
        reason = "damaged";
        return std::nullopt;
    }
    const auto clientId = unhex(token.substr(firstDot + 1, middleDot - firstDot - 1), 0);
    // The length comes from the record's own array, so the copy at the end fills it exactly.
    const auto userId = unhex(token.substr(middleDot + 1, lastDot - middleDot - 1), UserRecord{}.userId.size());
    const std::string_view sum = token.substr(lastDot + 1);
    if (!clientId || clientId->size() > kMaxClientIdBytes || !userId || sum.size() != kChecksumBytes * 2) {
        reason = "damaged";
        return std::nullopt;
    }
    // Compared as text, so the checksum must match in letter case too, although unhex accepts
    // either case in the ids.
    if (sum != checksum(token.substr(0, lastDot))) {
        reason = "checksum mismatch";
        return std::nullopt;
    }
    UserRecord user;
    user.clientId.assign(clientId->begin(), clientId->end());
    std::copy(userId->begin(), userId->end(), user.userId.begin());
    return user;
}

}  // namespace gnsdk
