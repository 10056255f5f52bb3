#pragma once
// The program's byte source, the reading side of StreamWriter: a reader takes what has arrived so
// far, never waiting for more. How the end of the stream is seen is the implementation's to say.
// Thread: as the implementation says.

#include <vector>

namespace Vorlyn {

class StreamReader {
public:
    virtual ~StreamReader() = default;
    // Gives up to `maxLength` bytes in `buffer` and stores their number through `readLength`;
    // 0 on success, else non-zero.
    virtual int read(std::vector<char>& buffer, unsigned maxLength, unsigned* readLength) = 0;
};

}  // namespace Vorlyn
