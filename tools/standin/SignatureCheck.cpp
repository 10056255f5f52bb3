/*
 * Checks a request's RSA signature against a public key and returns the reason for refusal, or an
 * empty string when it holds. Three headers supply algorithm, token and signature with time stamp;
 * cheap checks of form and age come first, then the signed text is rebuilt from the request and
 * verified. The key is loaded once in the constructor and only read afterwards.
 */
#include "SignatureCheck.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

namespace Standin {

namespace {

// The one value of `name`, or why there is not exactly one.
bool oneHeader(const httplib::Request& request, const char* name, std::string& value, std::string& fault) {
    // A repeated header is refused too, since it would be unclear which of its values was signed.
    if (request.get_header_value_count(name) != 1) {
        fault = std::string("header ") + name + " is missing or repeated";
        return false;
    }
    value = request.get_header_value(name);
    return true;
}

}  // namespace

SignatureCheck::SignatureCheck(const std::string& publicKeyFile) : m_keyFile(publicKeyFile) {
    // If the file cannot be opened or parsed the key stays null, and fault reports that for every
    // request.
    if (FILE* file = std::fopen(publicKeyFile.c_str(), "r")) {
        m_key.reset(PEM_read_PUBKEY(file, nullptr, nullptr, nullptr));
        std::fclose(file);
    }
}

std::string SignatureCheck::fault(const httplib::Request& request) const {
    if (!m_key)
        return "the stand-in has no public signing key in " + m_keyFile;
    std::string algorithm, token, signatureHeader, fault;
    if (!oneHeader(request, "x-oxu-alg", algorithm, fault) || !oneHeader(request, "x-oxu-token", token, fault) ||
        !oneHeader(request, "x-oxu-signature", signatureHeader, fault)) {
        return fault;
    }
    if (algorithm != "SHA256withRSA:1.0")
        return "header x-oxu-alg is not SHA256withRSA:1.0";
    // The header is "<Base64>:<time stamp>". Base64 has no colon, so the first one is the
    // separator and those inside the time stay with it.
    const size_t colon = signatureHeader.find(':');
    const std::string timeStamp = colon == std::string::npos ? std::string() : signatureHeader.substr(colon + 1);
    // The form is checked first because Qt::ISODate also accepts others, such as a time without
    // the Z.
    static const QRegularExpression stampForm(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    if (!stampForm.match(QString::fromStdString(timeStamp)).hasMatch())
        return "the time stamp of x-oxu-signature is not yyyy-MM-ddTHH:mm:ssZ";
    // A signature is good for a while only: a captured one must not be replayed for ever.
    const QDateTime stamped = QDateTime::fromString(QString::fromStdString(timeStamp), Qt::ISODate);
    // Digits in the right form can still be no time, such as month 13.
    if (!stamped.isValid())
        return "the time stamp of x-oxu-signature is no time";
    // The absolute value limits stamps from the future as well as old ones.
    if (std::llabs(stamped.secsTo(QDateTime::currentDateTimeUtc())) > kMaxClockSkewSeconds)
        return "the time stamp of x-oxu-signature is more than 15 minutes off";
    const QByteArray signature =
        QByteArray::fromBase64(QByteArray::fromStdString(signatureHeader.substr(0, colon)), QByteArray::AbortOnBase64DecodingErrors);
    if (signature.isEmpty())
        return "the signature of x-oxu-signature is not Base64";

    // The target as it arrived, every percent escape decoded to its byte.
    const std::string target = QByteArray::fromPercentEncoding(QByteArray::fromStdString(request.target)).toStdString();
    // Must match what the client signed byte for byte. The body counts only for POST; for other
    // methods its line stays empty but its newline remains.
    const std::string corpus = request.method + "\n" + target + "\n" + timeStamp + "\n" +
                               (request.method == "POST" ? request.body : std::string()) + "\n" + token;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool verified =
        context && EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, m_key.get()) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                         static_cast<size_t>(signature.size()), reinterpret_cast<const unsigned char*>(corpus.data()),
                         corpus.size()) == 1;
    EVP_MD_CTX_free(context);
    // OpenSSL's error queue belongs to the thread. Errors left by a failed verification could be
    // taken for a failure of the next TLS call there.
    ERR_clear_error();
    return verified ? std::string() : "the signature does not match the request";
}

}  // namespace Standin
