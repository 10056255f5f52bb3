#include "HugeBody.h"

#include <string>

namespace Standin {

void answerHuge(size_t size, bool chunked, const char* type, httplib::Response& response) {
    static const std::string head = "{\"title\":\"";
    static const std::string tail = "\"}";
    const auto piece = [size](size_t offset, httplib::DataSink& sink) {
        std::string bytes;
        for (size_t at = offset; at < size && bytes.size() < 65536; ++at) {
            if (at < head.size()) bytes += head[at];
            else if (at >= size - tail.size()) bytes += tail[at - (size - tail.size())];
            else bytes += 'x';
        }
        return sink.write(bytes.data(), bytes.size());
    };
    if (!chunked) {
        response.set_content_provider(size, type,
                                      [piece](size_t offset, size_t, httplib::DataSink& sink) { return piece(offset, sink); });
        return;
    }
    response.set_chunked_content_provider(type, [piece, size](size_t offset, httplib::DataSink& sink) {
        if (offset >= size) {
            sink.done();
            return true;
        }
        return piece(offset, sink);
    });
}

}  // namespace Standin
