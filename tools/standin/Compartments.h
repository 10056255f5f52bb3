#pragma once
// The compartment web service: POST /tamrel/compartments/<compartment>/handlers/<operation>, after
// the signature check (SignedServices::admit). A test scripts an operation's answers under the
// name "tamrel-<operation>" (ScriptedAnswers: status sequence, body, "Cache-Control"); otherwise
// it answers 200 with "Cache-Control: max-age = 3600" (the form the client reads) and a JSON
// object naming the compartment and operation and holding the body received ("body", as text).
// Thread: handlers on the server's worker threads; no state.

#include "Endpoint.h"

namespace Standin {

class Compartments : public Endpoint {
public:
    void install(httplib::Server& server) override;
};

}  // namespace Standin
