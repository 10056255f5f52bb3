#include "HugeBody.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <map>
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

void appendLittleEndian(std::string& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

void appendBigEndian(std::string& bytes, uint32_t value) {
    for (int i = 3; i >= 0; --i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The bytes from `offset` (at most `most`) of `head`, `count` times `unit`, then `tail`.
std::string pieceOf(const std::string& head, const std::string& unit, size_t count, const std::string& tail,
                    size_t offset, size_t most) {
    std::string bytes;
    const size_t units = count * unit.size();
    const size_t size = head.size() + units + tail.size();
    while (bytes.size() < most && offset < size) {
        const std::string* part = &tail;
        size_t at = offset - head.size() - units;
        if (offset < head.size()) {
            part = &head;
            at = offset;
        } else if (offset < head.size() + units) {
            part = &unit;
            at = (offset - head.size()) % unit.size();
        }
        const size_t taken = std::min(part->size() - at, most - bytes.size());
        bytes.append(*part, at, taken);
        offset += taken;
    }
    return bytes;
}

// A compressed body made piece by piece as it is sent: its bytes from `offset`, at most `most`.
class CompressedBody {
public:
    virtual ~CompressedBody() = default;
    // The body's size on the wire.
    virtual size_t size() const = 0;
    virtual std::string piece(size_t offset, size_t most) = 0;
};

// A gzip or zlib stream of `head`, then `unit` as many times as fit in about `size` bytes, then
// `tail`: the unit is compressed once and its blocks repeated, and the check sum is combined.
class RepeatedDeflate : public CompressedBody {
public:
    RepeatedDeflate(bool gzip, const std::string& head, const std::string& unit, const std::string& tail, size_t size) {
        // The gzip header: deflate, no name, no time, unknown system; zlib's: deflate with a 32 KiB
        // window at its best compression, its check bits included.
        static const std::string gzipHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
        static const std::string zlibHeader("\x78\xda", 2);
        m_head = (gzip ? gzipHeader : zlibHeader) + deflated(head, false);
        m_unit = deflated(unit, false);
        const size_t frame = head.size() + tail.size();
        m_count = size > frame ? (size - frame) / unit.size() : 0;
        const size_t expanded = frame + m_count * unit.size();
        m_tail = deflated(tail, true);
        if (gzip) {
            appendLittleEndian(m_tail, static_cast<uint32_t>(combined(crc32, crc32_combine, head, unit, tail)));
            appendLittleEndian(m_tail, static_cast<uint32_t>(expanded));  // its size modulo 2^32
        } else {
            appendBigEndian(m_tail, static_cast<uint32_t>(combined(adler32, adler32_combine, head, unit, tail)));
        }
    }
    size_t size() const override { return m_head.size() + m_count * m_unit.size() + m_tail.size(); }
    std::string piece(size_t offset, size_t most) override {
        return pieceOf(m_head, m_unit, m_count, m_tail, offset, most);
    }

private:
    // The check sum of head, m_count units and tail, by `sum` and its `combine`.
    template <class Sum, class Combine>
    uLong combined(Sum sum, Combine combine, const std::string& head, const std::string& unit,
                   const std::string& tail) const {
        const auto of = [&](const std::string& text) {
            return sum(sum(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
        };
        uLong result = of(head);
        const uLong unitSum = of(unit);
        for (size_t i = 0; i < m_count; ++i)
            result = combine(result, unitSum, static_cast<z_off_t>(unit.size()));
        return combine(result, of(tail), static_cast<z_off_t>(tail.size()));
    }

    std::string m_head;
    std::string m_unit;
    size_t m_count = 0;
    std::string m_tail;
};

// A brotli stream of `head`, then `unit` as many times as fit in about `size` bytes, then `tail`.
// A brotli block refers back across the ones before it, but a unit compressed after the same unit
// again and again comes out the same after the first few: those first ones are kept as they came,
// the one that repeats is repeated, and the stream's end is the encoder's after it.
class RepeatedBrotli : public CompressedBody {
public:
    RepeatedBrotli(const std::string& head, const std::string& unit, const std::string& tail, size_t size) {
        const std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState*)> encoder(
            BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), BrotliEncoderDestroyInstance);
        if (!encoder) throw std::runtime_error("BrotliEncoderCreateInstance failed");
        BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, 5);
        BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, 22);
        const auto compress = [&](const std::string& text, BrotliEncoderOperation operation) {
            return compressed(encoder.get(), text, operation);
        };
        m_head = compress(head, BROTLI_OPERATION_FLUSH);
        // The units before the first that repeats stay in the head.
        size_t firsts = 0;
        for (std::string made = compress(unit, BROTLI_OPERATION_FLUSH);; ++firsts) {
            if (firsts == kMostFirstUnits) throw std::runtime_error("brotli blocks of a unit never repeat");
            std::string next = compress(unit, BROTLI_OPERATION_FLUSH);
            if (next == made) {
                m_unit = std::move(made);
                break;
            }
            m_head += made;
            made = std::move(next);
        }
        m_tail = compress(tail, BROTLI_OPERATION_FINISH);
        const size_t frame = head.size() + tail.size();
        const size_t units = size > frame ? (size - frame) / unit.size() : 0;
        m_count = units > firsts ? units - firsts : 1;
    }
    size_t size() const override { return m_head.size() + m_count * m_unit.size() + m_tail.size(); }
    std::string piece(size_t offset, size_t most) override {
        return pieceOf(m_head, m_unit, m_count, m_tail, offset, most);
    }

private:
    // How many units may come out differently before they repeat.
    static constexpr size_t kMostFirstUnits = 16;

    static std::string compressed(BrotliEncoderState* encoder, const std::string& text,
                                  BrotliEncoderOperation operation) {
        std::string out;
        size_t inLeft = text.size();
        const uint8_t* in = reinterpret_cast<const uint8_t*>(text.data());
        do {
            size_t outLeft = 0;
            if (!BrotliEncoderCompressStream(encoder, operation, &inLeft, &in, &outLeft, nullptr, nullptr))
                throw std::runtime_error("brotli compression failed");
            size_t made = 0;
            const uint8_t* bytes = BrotliEncoderTakeOutput(encoder, &made);
            out.append(reinterpret_cast<const char*>(bytes), made);
        } while (inLeft > 0 || BrotliEncoderHasMoreOutput(encoder));
        return out;
    }

    std::string m_head;
    std::string m_unit;
    size_t m_count = 0;
    std::string m_tail;
};

enum class Coding { None, Gzip, Deflate, Brotli };

Coding codingOf(HugeShape shape) {
    switch (shape) {
    case HugeShape::GzipText:
    case HugeShape::GzipNodes: return Coding::Gzip;
    case HugeShape::DeflateText:
    case HugeShape::DeflateNodes: return Coding::Deflate;
    case HugeShape::BrotliText:
    case HugeShape::BrotliNodes: return Coding::Brotli;
    case HugeShape::Text: break;
    }
    return Coding::None;
}

}  // namespace

HugeShape hugeShapeNamed(const std::string& name) {
    static const std::map<std::string, HugeShape> kNamed = {
        {"gzip-text", HugeShape::GzipText},       {"gzip-nodes", HugeShape::GzipNodes},
        {"deflate-text", HugeShape::DeflateText}, {"deflate-nodes", HugeShape::DeflateNodes},
        {"brotli-text", HugeShape::BrotliText},   {"brotli-nodes", HugeShape::BrotliNodes},
    };
    const auto named = kNamed.find(name);
    return named == kNamed.end() ? HugeShape::Text : named->second;
}

bool isDocumentOfElements(HugeShape shape) {
    return shape == HugeShape::GzipNodes || shape == HugeShape::DeflateNodes || shape == HugeShape::BrotliNodes;
}

void answerHuge(size_t size, bool chunked, const char* type, httplib::Response& response, HugeShape shape,
                HugeEnded ended) {
    std::function<std::string(size_t, size_t)> piece = [size](size_t offset, size_t most) {
        return jsonTextPiece(size, offset, most);
    };
    size_t length = size;
    const Coding coding = codingOf(shape);
    if (coding != Coding::None) {
        const bool nodes = isDocumentOfElements(shape);
        std::string unit;
        while (unit.size() < kPieceBytes)
            unit += nodes ? "<p>x</p>" : "x";
        const std::string head = nodes ? "<!DOCTYPE html><html><body>" : "{\"title\":\"";
        const std::string tail = nodes ? "</body></html>" : "\"}";
        std::shared_ptr<CompressedBody> body;
        if (coding == Coding::Brotli)
            body = std::make_shared<RepeatedBrotli>(head, unit, tail, size);
        else
            body = std::make_shared<RepeatedDeflate>(coding == Coding::Gzip, head, unit, tail, size);
        piece = [body](size_t offset, size_t most) { return body->piece(offset, most); };
        length = body->size();
        response.set_header("Content-Encoding", coding == Coding::Gzip      ? "gzip"
                                                : coding == Coding::Deflate ? "deflate"
                                                                            : "br");
    }
    auto sent = std::make_shared<std::atomic<size_t>>(0);
    const auto write = [piece, sent](size_t offset, size_t most, httplib::DataSink& sink) {
        const std::string bytes = piece(offset, std::min(most, kPieceBytes));
        // Only a stream made as it is sent runs out before its length: it has ended.
        if (bytes.empty()) {
            sink.done();
            return true;
        }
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
            if (length && offset >= length) {
                sink.done();
                return true;
            }
            return write(offset, length ? length - offset : kPieceBytes, sink);
        },
        released);
}

}  // namespace Standin
