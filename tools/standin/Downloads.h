#pragma once
// Files for the page's downloads, made up on request: GET /standin/download?size=<bytes> answers a
// body of that many bytes (byte i is i % 251) with its Content-Length, in blocks of 16 KiB.
//   pace=<ms>        waits that long before each block (a slow transfer)
//   stallAfter=<n>   sends n bytes, then nothing more for stallMs (20000), then drops the connection
//   cutAfter=<n>     sends n bytes, then drops the connection
//   status=<code>    answers that status with its standard text and a short text body instead
//   realm=<r>        with a status, asks for the user's name and password for r (WWW-Authenticate)
//   type=<mime>      the body's content type instead of application/octet-stream
//   attachment=<n>   marks the answer as a file to save under the name n (Content-Disposition)
// size=0 is an empty 200. GET /standin/device-registration hands out the test build's device token
// and signing key ({"oxuToken", "signingKey"}): the stand-in's throw-away device, registered for
// the demo page; the real service never gives a key away like this.
// Thread: handlers on the server's worker threads; nothing is shared.

#include <string>

#include "Endpoint.h"

namespace Standin {

class Downloads : public Endpoint {
public:
    // `certs`: the folder holding the test build's device.token and signing.key.
    explicit Downloads(std::string certs);
    void install(httplib::Server& server) override;

private:
    std::string m_certs;
};

}  // namespace Standin
