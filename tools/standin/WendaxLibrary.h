#pragma once
// The cloud library service's operations the client sends, POST /wendax/v3/<operation> for
// matchByFingerprint, insertTracksByMatchId, getUploadUrl, createTrack, updateStorageKey,
// getTracks and getLibraryCounts, over one CloudLibrary; and the upload slots' endpoint,
// PUT (or POST) /standin/upload/<storage key>, that getUploadUrl hands out on the host asked.
//
// An operation's request is checked (signature, the JSON request headers and "X-Qel-Target" of
// the operation, "X-Requested-With", an "Origin" without scheme, a JSON object body with the
// customer's standard fields and its "Operation"), recorded, and answered by the library, or by
// what a test scripted under "wendax-<operation>" (ScriptedAnswers; "serve" and "serve-cut" let
// the library act, the second then cutting its answer off). A request that fails a check gets
// 400 with an error document of type InvalidParameterException, which the client does not retry.
// An upload's body, of any size, with or without "Expect: 100-continue", is read as it arrives and
// kept as its size and SHA-256; the slot takes it when the size is the one announced (else 400;
// 404 for an unknown slot), unless a test scripted "upload" (404, 599, "cut", ...).
//
// For tests: a JSON body of a million nested arrays that a test scripts as "200~deep-json",
// GET /standin/received/library (the operations' requests, a JSON array of
// {"operation", "headers", "body" as received, "fault"}), GET /standin/received/uploads
// ({"storageKey", "method", "target", "size", "sha256", "contentLength", "expect"}),
// GET /standin/library (the library's state), POST /standin/library/match (a JSON match answer
// for a fingerprint, CloudLibrary::addMatchAnswer), POST /standin/library/track (a track put in
// directly, for getTracks).
// Thread: handlers on the server's worker threads; the records behind one lock.

#include <QJsonArray>
#include <QJsonObject>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "CloudLibrary.h"
#include "Endpoint.h"

namespace Standin {

class ScriptedAnswers;

class WendaxLibrary : public Endpoint {
public:
    // The start of an operation's "X-Qel-Target" header, which the operation's name ends; the
    // metric requests carry it too.
    static const char kTargetPrefix[];

    explicit WendaxLibrary(ScriptedAnswers& scripted) : m_scripted(scripted) {}
    void install(httplib::Server& server) override;

private:
    void receive(const std::string& operation, const httplib::Request& request, httplib::Response& response);
    CloudLibrary::Answer act(const std::string& operation, const QJsonObject& body, const httplib::Request& request);
    void receiveUpload(const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& reader);
    void record(QJsonArray& records, const QJsonObject& entry);
    static void answerJson(httplib::Response& response, int status, const QJsonObject& body);

    // After how many bytes the next upload's body is held (0: none), and whether held bodies may go
    // on; a test that kills the client on the cue "upload held <storage key> <bytes>" uses it.
    void holdIfAsked(const std::string& storageKey, uint64_t received);

    ScriptedAnswers& m_scripted;
    CloudLibrary m_library;
    std::condition_variable m_released;
    uint64_t m_holdAfter = 0;  // GUARDED_BY(m_mutex)
    bool m_releasing = false;  // GUARDED_BY(m_mutex)
    std::mutex m_mutex;
    QJsonArray m_received;  // GUARDED_BY(m_mutex)
    QJsonArray m_uploads;   // GUARDED_BY(m_mutex)
};

}  // namespace Standin
