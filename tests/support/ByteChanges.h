#pragma once
// Every stored value one changed byte makes of a valid one: each byte set to 0x00, 0x7f, 0xff and
// to its complement, leaving out changes that give the value back as it was. Readers of stored
// values are run over all of them: each must be read or refused, never crash or hang.

#include <cstddef>
#include <string>
#include <vector>

namespace TestSupport {

struct ByteChange {
    std::size_t offset;
    unsigned char to;
    std::vector<char> bytes;

    // "byte 50 to 0x7f", for the message of a failed expectation.
    std::string name() const {
        static const char digits[] = "0123456789abcdef";
        return "byte " + std::to_string(offset) + " to 0x" + digits[to >> 4] + digits[to & 15];
    }
};

inline std::vector<ByteChange> singleByteChanges(const std::vector<char>& valid) {
    std::vector<ByteChange> changes;
    for (std::size_t offset = 0; offset < valid.size(); ++offset) {
        const auto byte = static_cast<unsigned char>(valid[offset]);
        std::vector<unsigned char> tos;
        const unsigned char candidates[] = {0x00, 0x7f, 0xff, static_cast<unsigned char>(byte ^ 0xff)};
        for (const unsigned char to : candidates) {
            bool repeated = to == byte;
            for (const unsigned char earlier : tos)
                repeated = repeated || earlier == to;
            if (repeated)
                continue;
            tos.push_back(to);
            ByteChange change{offset, to, valid};
            change.bytes[offset] = static_cast<char>(to);
            changes.push_back(std::move(change));
        }
    }
    return changes;
}

}  // namespace TestSupport
