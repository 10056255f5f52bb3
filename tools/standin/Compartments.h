#pragma once
// The compartment web service: POST /tamrel/compartments/<compartment>/handlers/<operation>, after
// the signature check (SignedServices::admit). A test scripts an operation's answers under the
// name "tamrel-<operation>" (ScriptedAnswers: status sequence, body, "Cache-Control"); otherwise
// it answers 200 with "Cache-Control: max-age = 3600" (the form the client reads) and, for getTop,
// the top lists the request asks for (TopLists.h), for any other operation a JSON object naming
// the compartment and operation and holding the body received ("body", as text); a script's
// answer "serve" is that answer. A getTop is answered by the script "tamrel-getTop-<rankType>"
// (its body's "rankType") when a test made one, where "serve" stands for the answer it would have
// without it (that of "tamrel-getTop", or the one above).
// GET /standin/received/tamrel gives the calls that passed the signature check, in order: a JSON
// array of {"compartment", "operation", "body"} with each body as the text received, byte for
// byte.
// Thread: handlers on the server's worker threads; the record behind one lock.

#include <QJsonArray>

#include <mutex>

#include "Endpoint.h"

namespace Standin {

class Compartments : public Endpoint {
public:
    void install(httplib::Server& server) override;

private:
    void answer(const httplib::Request& request, httplib::Response& response);

    std::mutex m_mutex;
    QJsonArray m_received;
};

}  // namespace Standin
