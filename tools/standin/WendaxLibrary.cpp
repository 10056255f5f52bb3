/*
 * Plays the library service: operation requests and uploads are checked and recorded here, and the
 * CloudLibrary object supplies the content of the regular answers. An operation that passes the
 * signature check has its headers and body checked, is recorded with the fault found, and only
 * without a fault reaches a scripted answer or the library. An upload is hashed and counted while
 * it streams in, then recorded, then answered from a script or the library. One mutex guards both
 * record arrays and the state of the upload hold. The routes under /standin/library let a test
 * read and steer the library.
 */
#include "WendaxLibrary.h"

#include <chrono>
#include <cstdio>

#include <QJsonDocument>

#include <openssl/evp.h>

#include <memory>

#include "ScriptedAnswers.h"
#include "SignedServices.h"

namespace Standin {

const char WendaxLibrary::kTargetPrefix[] = "com.tarsek.wendax.libraryservice.v3.WendaxLibraryServiceExternalV3.";

namespace {

// Each name becomes a route in install(), and act() needs a branch for it: a name added only here
// would be answered with the library counts.
const char* const kOperations[] = {"matchByFingerprint", "insertTracksByMatchId", "getUploadUrl", "createTrack",
                                   "updateStorageKey",   "getTracks",             "getLibraryCounts"};

// Drops leading blanks only, so a trailing blank still makes the comparison in headerFault() fail.
// Text of nothing but blanks gives an empty string.
std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin);
}

// Why the request's headers are not those of an operation request; empty when they are.
std::string headerFault(const std::string& operation, const httplib::Request& request) {
    const std::pair<const char*, std::string> fixed[] = {
        {"Content-Type", "application/json; charset=UTF-8"},
        {"Content-Encoding", "qel-1.0"},
        // Sent with a leading blank, which the header's parser drops.
        {"Accept", "application/json, text/javascript, */*"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"X-Qel-Target", WendaxLibrary::kTargetPrefix + operation},
    };
    for (const auto& header : fixed) {
        // Exactly one occurrence is accepted: a header sent twice fails even if both values are
        // right. The value must match to the letter, including the case and the blanks inside it.
        if (request.get_header_value_count(header.first) != 1 ||
            trimmed(request.get_header_value(header.first)) != header.second)
            return std::string("header ") + header.first + " is not " + header.second;
    }
    const std::string origin = request.get_header_value("Origin");
    // The origin is expected without a scheme, so a value containing "://" fails just as a missing
    // header does.
    if (origin.empty() || origin.find("://") != std::string::npos)
        return "header Origin is not a service domain";
    return std::string();
}

// Why the body is not an operation's body; empty when it is.
std::string bodyFault(const std::string& operation, const QJsonObject& body) {
    for (const char* field : {"customerId", "deviceId", "deviceType", "marketplaceId"}) {
        // toString() gives an empty string for a missing field and also for one that is not a JSON
        // string, so a numeric customerId is refused too.
        if (body.value(field).toString().isEmpty())
            return std::string("the body has no ") + field;
    }
    if (body.value("Operation").toString().toStdString() != operation)
        return "the body's Operation is not " + operation;
    return std::string();
}

QJsonObject headersOf(const httplib::Request& request) {
    QJsonObject headers;
    for (const auto& header : request.headers)
        headers.insert(QString::fromStdString(header.first), QString::fromStdString(header.second));
    return headers;
}

}  // namespace

void WendaxLibrary::install(httplib::Server& server) {
    // One million arrays inside each other, two million bytes in all. The brackets balance, so the
    // text is well-formed JSON and only its depth can trouble a parser.
    const size_t depth = 1000000;
    m_scripted.addBody("deep-json", std::string(depth, '[') + std::string(depth, ']'), "application/json");
    for (const std::string operation : kOperations) {
        // The operation is captured by copy, as the loop's string is gone when a request arrives.
        // The captured object itself must outlive the server's handling of requests.
        server.Post("/wendax/v3/" + operation, [this, operation](const httplib::Request& request, httplib::Response& response) {
            receive(operation, request, response);
        });
    }
    // The storage key is a single path segment, ending before a slash or question mark;
    // receiveUpload() reads it back as the first capture.
    const char* upload = R"(/standin/upload/([^/?]+))";
    // Taking a ContentReader makes the server pass the body on in pieces instead of collecting it
    // in request.body first. The hold depends on this, as it has to stop an upload midway.
    const auto uploadHandler = [this](const httplib::Request& request, httplib::Response& response,
                                      const httplib::ContentReader& reader) { receiveUpload(request, response, reader); };
    server.Put(upload, uploadHandler);
    server.Post(upload, uploadHandler);
    // A client that asks first gets its go-ahead at once.
    server.set_expect_100_continue_handler([](const httplib::Request&, httplib::Response&) { return 100; });

    server.Get("/standin/received/library", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        response.set_content(QJsonDocument(m_received).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
    server.Get("/standin/received/uploads", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        response.set_content(QJsonDocument(m_uploads).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
    server.Get("/standin/library", [this](const httplib::Request&, httplib::Response& response) {
        answerJson(response, 200, m_library.state());
    });
    server.Post("/standin/library/match", [this](const httplib::Request& request, httplib::Response& response) {
        const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        if (!m_library.addMatchAnswer(answer)) {
            response.status = 400;
            response.set_content("a match answer names a fingerprint and a status\n", "text/plain");
            return;
        }
        response.set_content("kept\n", "text/plain");
    });
    server.Post("/standin/library/hold-upload", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A missing or unreadable "after" becomes 0, which means no hold. The release flag is
        // cleared along with it, or an earlier release would let the new hold pass at once.
        m_holdAfter = QString::fromStdString(request.get_param_value("after")).toULongLong();
        m_releasing = false;
        response.set_content("kept\n", "text/plain");
    });
    server.Post("/standin/library/release-upload", [this](const httplib::Request&, httplib::Response& response) {
        {
            // Setting the flag under the lock keeps a waiting upload from missing it between
            // testing the flag and going to sleep. A release that comes before the upload reaches
            // its mark counts as well, since the wait then finds the flag already set.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_releasing = true;
        }
        m_released.notify_all();
        response.set_content("released\n", "text/plain");
    });
    server.Post("/standin/library/hide-new", [this](const httplib::Request& request, httplib::Response& response) {
        m_library.hideNewTracks(QString::fromStdString(request.get_param_value("polls")).toInt());
        response.set_content("kept\n", "text/plain");
    });
    server.Post("/standin/library/track", [this](const httplib::Request& request, httplib::Response& response) {
        const QJsonObject track = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        answerJson(response, 200, QJsonObject{{"objectId", m_library.addTrack(track)}});
    });
}

void WendaxLibrary::answerJson(httplib::Response& response, int status, const QJsonObject& body) {
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// Takes the lock itself, so a caller must not hold m_mutex, which is not recursive.
void WendaxLibrary::record(QJsonArray& records, const QJsonObject& entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    records.append(entry);
}

void WendaxLibrary::receive(const std::string& operation, const httplib::Request& request, httplib::Response& response) {
    // A request refused here does not enter m_received; an installed SignedServices keeps its own
    // record of the refusal.
    if (!SignedServices::admit(request, response))
        return;
    std::string fault = headerFault(operation, request);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    // The first fault found stands: headers, then the JSON itself, then the body's fields. The
    // body is parsed in any case, but its faults count only when the headers are right.
    if (fault.empty() && !document.isObject())
        fault = "the body is not a JSON object: " + error.errorString().toStdString();
    if (fault.empty())
        fault = bodyFault(operation, document.object());
    // Recorded before the fault is answered, so a refused request can be read back with its
    // reason; an accepted one has an empty "fault".
    record(m_received, QJsonObject{{"operation", QString::fromStdString(operation)},
                                   {"headers", headersOf(request)},
                                   {"body", QString::fromStdString(request.body)},
                                   {"fault", QString::fromStdString(fault)}});
    if (!fault.empty()) {
        answerJson(response, 400,
                   QJsonObject{{"__type", "com.tarsek.wendax.libraryservice.v3#InvalidParameterException"},
                               {"message", QString::fromStdString(fault)}});
        return;
    }
    const QJsonObject body = document.object();
    // The library is touched only when this runs, not when it is built. It refers to locals of
    // receive(), so it must not be called after that returns.
    const auto serve = [&](httplib::Response& answered) {
        const CloudLibrary::Answer answer = act(operation, body, request);
        answerJson(answered, answer.status, answer.body);
    };
    // When play() returns false, the library's own answer is given here.
    if (!ScriptedAnswers::play("wendax-" + operation, response, serve))
        serve(response);
}

CloudLibrary::Answer WendaxLibrary::act(const std::string& operation, const QJsonObject& body,
                                        const httplib::Request& request) {
    if (operation == "matchByFingerprint")
        return m_library.matchByFingerprint(body);
    if (operation == "insertTracksByMatchId")
        return m_library.insertTracksByMatchId(body);
    if (operation == "getUploadUrl")
        return m_library.getUploadUrl(body, request.get_header_value("Host"));
    if (operation == "createTrack")
        return m_library.createTrack(body);
    if (operation == "updateStorageKey")
        return m_library.updateStorageKey(body);
    if (operation == "getTracks")
        return m_library.getTracks(body);
    // What remains is getLibraryCounts, since the routes pass on only names from kOperations.
    return m_library.getLibraryCounts(body);
}

void WendaxLibrary::receiveUpload(const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
    const std::string key = request.matches[1];
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
    uint64_t size = 0;
    // Each piece is hashed and counted as it arrives, so the upload is never kept whole in memory.
    // holdIfAsked() blocks inside this callback, and no further piece is taken until it returns.
    // The result is false when the body could not be read to its end.
    const bool complete = reader([&](const char* data, size_t length) {
        EVP_DigestUpdate(digest.get(), data, length);
        size += length;
        holdIfAsked(key, size);
        return true;
    });
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    EVP_DigestFinal_ex(digest.get(), hash, &hashLength);
    const std::string sha256 = QByteArray(reinterpret_cast<const char*>(hash), static_cast<int>(hashLength)).toHex().toStdString();
    // Recorded whatever the answer will be, even for an upload that broke off or names no slot.
    // "size" counts the bytes that arrived, while "contentLength" is the header's text, so the two
    // can be compared.
    record(m_uploads, QJsonObject{{"storageKey", QString::fromStdString(key)},
                                  {"method", QString::fromStdString(request.method)},
                                  {"target", QString::fromStdString(request.target)},
                                  {"size", static_cast<qint64>(size)},
                                  {"complete", complete},
                                  {"sha256", QString::fromStdString(sha256)},
                                  {"contentLength", QString::fromStdString(request.get_header_value("Content-Length"))},
                                  {"expect", QString::fromStdString(request.get_header_value("Expect"))}});
    const auto serve = [&](httplib::Response& answered) {
        if (!m_library.isSlot(key)) {
            answerJson(answered, 404, QJsonObject{{"message", "no slot " + QString::fromStdString(key)}});
            return;
        }
        // An upload that broke off is refused without being given to the library, because the
        // second test is skipped when the first one holds.
        if (!complete || !m_library.receiveUpload(key, size, sha256)) {
            answerJson(answered, 400, QJsonObject{{"message", "the upload is not the size announced"}});
            return;
        }
        answerJson(answered, 200, QJsonObject{{"storageKey", QString::fromStdString(key)}});
    };
    if (!ScriptedAnswers::play("upload", response, serve))
        serve(response);
}

// Called after every piece. The hold starts at the first piece that brings the count to the mark,
// not at the exact byte: with a mark of 100000 and pieces of 16384 bytes, six pieces make 98304
// and pass, and the seventh is held at 114688.
void WendaxLibrary::holdIfAsked(const std::string& storageKey, uint64_t received) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_holdAfter == 0 || received < m_holdAfter)
        return;
    // Disarmed before the wait, so neither the later pieces of this upload nor another upload is
    // held again. The wait gives up the mutex, which lets the release route and the records go on
    // meanwhile.
    m_holdAfter = 0;
    std::printf("upload held %s %llu\n", storageKey.c_str(), static_cast<unsigned long long>(received));
    // Standard output is usually buffered when it goes to a pipe; without the flush a reader might
    // not see the line while the upload is held.
    std::fflush(stdout);
    // Held until released, or for a minute at most, so that a stand-in never hangs for good.
    m_released.wait_for(lock, std::chrono::minutes(1), [this] { return m_releasing; });
}

}  // namespace Standin
