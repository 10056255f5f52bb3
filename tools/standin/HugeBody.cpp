#include "HugeBody.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace Standin {

namespace {

constexpr size_t kPieceBytes = 65536;

std::string jsonTextPiece(size_t size, size_t offset, size_t most) {
    static const std::string head = "{\"title\":\"";
    static const std::string tail = "\"}";
    std::string bytes;
    for (size_t at = offset; at < size && bytes.size() < most; ++at) {
        if (at < head.size()) bytes += head[at];
        else if (at >= size - tail.size()) bytes += tail[at - (size - tail.size())];
        else bytes += 'x';
    }
    return bytes;
}

// `text` as raw deflate blocks of a compressor of its own. Not `last`: flushed to a byte boundary
// and not final, so that such blocks follow one another in one stream; and as nothing before them
// is referred to, the same blocks repeated expand to the text repeated.
std::string deflated(const std::string& text, bool last) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&z, text.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool whole = last ? done == Z_STREAM_END : done == Z_OK && z.avail_in == 0;
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (!whole)
        throw std::runtime_error("deflate failed");
    return out;
}

uLong crcOf(const std::string& text) {
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
}

void appendLittleEndian(std::string& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A gzip stream of `head`, then `unit` as many times as fit in about `size` bytes, then `tail`:
// the unit is compressed once and its blocks repeated.
class RepeatedGzip {
public:
    RepeatedGzip(const std::string& head, const std::string& unit, const std::string& tail, size_t size) {
        // The gzip header: deflate, no name, no time, unknown system.
        static const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
        m_head = header + deflated(head, false);
        m_unit = deflated(unit, false);
        const size_t frame = head.size() + tail.size();
        m_count = size > frame ? (size - frame) / unit.size() : 0;
        uLong crc = crcOf(head);
        const uLong unitCrc = crcOf(unit);
        for (size_t i = 0; i < m_count; ++i)
            crc = crc32_combine(crc, unitCrc, static_cast<z_off_t>(unit.size()));
        crc = crc32_combine(crc, crcOf(tail), static_cast<z_off_t>(tail.size()));
        const size_t expanded = frame + m_count * unit.size();
        m_tail = deflated(tail, true);
        appendLittleEndian(m_tail, static_cast<uint32_t>(crc));
        appendLittleEndian(m_tail, static_cast<uint32_t>(expanded));  // its size modulo 2^32
    }
    size_t size() const { return m_head.size() + m_count * m_unit.size() + m_tail.size(); }
    std::string piece(size_t offset, size_t most) const {
        std::string bytes;
        const size_t units = m_count * m_unit.size();
        while (bytes.size() < most && offset < size()) {
            const std::string* part = &m_tail;
            size_t at = offset - m_head.size() - units;
            if (offset < m_head.size()) {
                part = &m_head;
                at = offset;
            } else if (offset < m_head.size() + units) {
                part = &m_unit;
                at = (offset - m_head.size()) % m_unit.size();
            }
            const size_t taken = std::min(part->size() - at, most - bytes.size());
            bytes.append(*part, at, taken);
            offset += taken;
        }
        return bytes;
    }

private:
    std::string m_head;
    std::string m_unit;
    size_t m_count = 0;
    std::string m_tail;
};

}  // namespace

HugeShape hugeShapeNamed(const std::string& name) {
    return name == "gzip-text" ? HugeShape::GzipText : name == "gzip-nodes" ? HugeShape::GzipNodes : HugeShape::Text;
}

void answerHuge(size_t size, bool chunked, const char* type, httplib::Response& response, HugeShape shape,
                HugeEnded ended) {
    std::function<std::string(size_t, size_t)> piece = [size](size_t offset, size_t most) {
        return jsonTextPiece(size, offset, most);
    };
    size_t length = size;
    if (shape != HugeShape::Text) {
        const bool nodes = shape == HugeShape::GzipNodes;
        std::string unit;
        while (unit.size() < kPieceBytes)
            unit += nodes ? "<p>x</p>" : "x";
        auto gzip = std::make_shared<const RepeatedGzip>(nodes ? "<!DOCTYPE html><html><body>" : "{\"title\":\"", unit,
                                                         nodes ? "</body></html>" : "\"}", size);
        piece = [gzip](size_t offset, size_t most) { return gzip->piece(offset, most); };
        length = gzip->size();
        response.set_header("Content-Encoding", "gzip");
    }
    auto sent = std::make_shared<std::atomic<size_t>>(0);
    const auto write = [piece, sent](size_t offset, size_t most, httplib::DataSink& sink) {
        const std::string bytes = piece(offset, std::min(most, kPieceBytes));
        if (!sink.write(bytes.data(), bytes.size()))
            return false;
        *sent = offset + bytes.size();
        return true;
    };
    httplib::ContentProviderResourceReleaser released;
    if (ended)
        released = [ended, sent](bool whole) { ended(whole, *sent); };
    if (!chunked) {
        response.set_content_provider(
            length, type, [write](size_t offset, size_t most, httplib::DataSink& sink) { return write(offset, most, sink); },
            released);
        return;
    }
    response.set_chunked_content_provider(
        type,
        [write, length](size_t offset, httplib::DataSink& sink) {
            if (offset < length)
                return write(offset, length - offset, sink);
            sink.done();
            return true;
        },
        released);
}

}  // namespace Standin
