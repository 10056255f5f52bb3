#pragma once
// An answer of any size that costs the stand-in no memory, made piece by piece as it is sent, under
// the content type `type`; chunked, it announces no length. For the clients' bounds on what a
// server chooses the size of. Its shapes:
// - Text: the JSON object {"title": "xx...x"} of `size` bytes;
// - GzipText: that object sent with Content-Encoding: gzip, about a thousandth of its size on the
//   wire, so that a length it announces is far below what it expands to;
// - GzipNodes: an HTML document of `size` bytes made of small elements (<p>x</p>...), sent the same
//   way, which a web engine parses into as many nodes;
// - DeflateText, DeflateNodes: the same, sent with Content-Encoding: deflate (a zlib stream);
// - BrotliText, BrotliNodes: the same, sent with Content-Encoding: br, a five-thousandth of its size
//   on the wire.
// A compressed shape is one valid stream of its coding, with the check sum (and length) it carries.
// Thread: any; the pieces are made on the server's worker thread that sends them.

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <string>

namespace Standin {

enum class HugeShape { Text, GzipText, GzipNodes, DeflateText, DeflateNodes, BrotliText, BrotliNodes };
// The shape named "<coding>-text" or "<coding>-nodes" (coding gzip, deflate or brotli); Text for any
// other name.
HugeShape hugeShapeNamed(const std::string& name);
// Whether the shape is an HTML document of small elements.
bool isDocumentOfElements(HugeShape shape);

// Called once the answer's sending ends: whether the whole body went, and how many bytes of it
// (as sent, compressed for a compressed shape) did. A client that closes its connection ends it.
typedef std::function<void(bool whole, size_t sentBytes)> HugeEnded;

void answerHuge(size_t size, bool chunked, const char* type, httplib::Response& response,
                HugeShape shape = HugeShape::Text, HugeEnded ended = nullptr);

}  // namespace Standin
