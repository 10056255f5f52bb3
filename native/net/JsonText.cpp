#include "net/JsonText.h"

#include <rapidjson/writer.h>

namespace Vorlyn {

namespace {

// rapidjson's output stream into a byte array, without the opening quote the writer puts first.
template <class Bytes>
class StringContentStream {
public:
    typedef char Ch;
    explicit StringContentStream(Bytes& out) : m_out(out) {}
    void Put(char c) {
        if (m_openingQuoteSeen)
            m_out.push_back(c);
        m_openingQuoteSeen = true;
    }
    void Flush() {}

private:
    Bytes& m_out;
    bool m_openingQuoteSeen = false;
};

template <class Bytes>
void appendStringContent(const char* utf8, size_t size, Bytes& out) {
    StringContentStream<Bytes> stream(out);
    rapidjson::Writer<StringContentStream<Bytes>> writer(stream);
    writer.String(utf8, static_cast<rapidjson::SizeType>(size));
    out.resize(out.size() - 1);  // the closing quote
}

}  // namespace

std::string jsonStringContent(const std::string& utf8) {
    std::string content;
    appendStringContent(utf8.data(), utf8.size(), content);
    return content;
}

SecureByteArray jsonStringContentOfSecret(const SecureByteArray& secret) {
    SecureByteArray content;
    // Room for the longest escape of every byte ("\u00XX") and both quotes, so the buffer never
    // grows: a buffer given up by growing is released without being wiped.
    content.reserve(secret.size() * 6 + 2);
    appendStringContent(secret.constData(), static_cast<size_t>(secret.size()), content);
    return content;
}

}  // namespace Vorlyn
