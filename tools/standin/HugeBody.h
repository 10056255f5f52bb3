#pragma once
// An answer of any size that costs the stand-in no memory: the JSON object {"title": "xx...x"} of
// `size` bytes, made piece by piece as it is sent, under the content type `type`; chunked, it
// announces no length. For the clients' bounds on what a server chooses the size of.
// Thread: any; the pieces are made on the server's worker thread that sends them.

#include <httplib.h>

#include <cstddef>

namespace Standin {

void answerHuge(size_t size, bool chunked, const char* type, httplib::Response& response);

}  // namespace Standin
