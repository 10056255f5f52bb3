// The network's pure pieces: URL parsing and building, the MIME table, the libcurl and WebKit error tables,
// the host resolver rules, the cookie store's rules, and the reading of an answer's head.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <openssl/x509_vfy.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "cef/cef_url.h"
#include "cef/cef_errorcode_list.h"
#include "cef/engine/network/CookieStore.h"
#include "cef/engine/network/HttpResponseHead.h"
#include "cef/engine/network/NetConfig.h"
#include "cef/engine/network/NetErrors.h"
#include "cef/engine/network/OriginPolicy.h"
#include "cef/engine/network/UrlUtil.h"
#include "cef/engine/network/WebKitErrors.h"

using namespace cef_engine;

// Two kinds of URL go through one function. For http, https and file the parts come back
// canonical: lower-case scheme and host, dot segments resolved, spaces and non-ASCII bytes
// percent-encoded. For a scheme of the client's own, such as fenx, the text stays as written: host
// and port are empty, and all that follows "fenx:" is the path, up to a "?" if there is one.
TEST(CefUrl, ParseGivesCanonicalPartsForStandardSchemesAndTextForOthers) {
    struct Case {
        const char* url;
        const char* spec;
        const char* host;
        const char* port;
        const char* path;
        const char* query;
    };
    const Case cases[] = {
        {"HTTPS://WWW.Tarsek.COM:443/a/../b?x=1", "https://www.tarsek.com/b?x=1", "www.tarsek.com", "", "/b", "x=1"},
        {"http://www.tarsek.com", "http://www.tarsek.com/", "www.tarsek.com", "", "/", ""},
        {"http://www.tarsek.com:8080/p q?a b", "http://www.tarsek.com:8080/p%20q?a%20b", "www.tarsek.com", "8080",
         "/p%20q", "a%20b"},
        {"https://www.tarsek.com/caf\xc3\xa9", "https://www.tarsek.com/caf%C3%A9", "www.tarsek.com", "", "/caf%C3%A9", ""},
        {"fenx://getHLSManifest/A b/../C", "fenx://getHLSManifest/A b/../C", "", "", "//getHLSManifest/A b/../C", ""},
        {"reqsign://H/a/b?c=d", "reqsign://H/a/b?c=d", "", "", "//H/a/b?c=d", ""},
        {"file:///home/user/Music/a b.mp3", "file:///home/user/Music/a%20b.mp3", "", "", "/home/user/Music/a%20b.mp3", ""},
        {"file:///.//music//a.mp3", "file:///music//a.mp3", "", "", "/music//a.mp3", ""},
        {"file:///x/..//..//y", "file:///y", "", "", "/y", ""},
        {"file:///", "file:///", "", "", "/", ""},
    };
    for (const Case& c : cases) {
        CefURLParts parts;
        // A failed parse ends the test here, since each check below reads the parts it should have
        // filled in.
        ASSERT_TRUE(CefParseURL(c.url, parts)) << c.url;
        EXPECT_EQ(c.spec, parts.spec.ToString()) << c.url;
        // The canonical text is a fixed point: parsed again, it gives itself.
        CefURLParts again;
        EXPECT_TRUE(CefParseURL(parts.spec, again)) << c.url;
        EXPECT_EQ(parts.spec.ToString(), again.spec.ToString()) << c.url;
        EXPECT_EQ(c.host, parts.host.ToString()) << c.url;
        EXPECT_EQ(c.port, parts.port.ToString()) << c.url;
        EXPECT_EQ(c.path, parts.path.ToString()) << c.url;
        EXPECT_EQ(c.query, parts.query.ToString()) << c.url;
    }
    CefURLParts parts;
    // Each text breaks one rule: no text at all, no scheme, a standard scheme without a host, a
    // port above 65535, and a scheme that starts with a digit.
    for (const char* bad : {"", "no scheme", "http://", "https://host:99999/", "1http://x/"})
        EXPECT_FALSE(CefParseURL(bad, parts)) << bad;
}

TEST(CefUrl, ReferencesResolveAgainstTheirBaseAsABrowserResolvesThem) {
    // The base has a directory, a last segment and a query, so that each kind of reference shows
    // what it replaces. A relative path drops "page" and the query first: "../c" is joined to
    // "/a/b/" as "/a/b/../c", which resolves to "/a/c". An empty reference gives the base back,
    // query included.
    const std::string base = "https://h.tarsek.com/a/b/page?q";
    struct Case {
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"#f", "https://h.tarsek.com/a/b/page?q#f"},  // the document and its query stay
        {"?r", "https://h.tarsek.com/a/b/page?r"},
        {"", "https://h.tarsek.com/a/b/page?q"},
        {"c", "https://h.tarsek.com/a/b/c"},
        {"../c", "https://h.tarsek.com/a/c"},
        {"/root", "https://h.tarsek.com/root"},
        {"//other.tarsek.com/x", "https://other.tarsek.com/x"},
        {"http://www.tarsek.de/y", "http://www.tarsek.de/y"},  // absolute: as written
        {"ftp://www.tarsek.com/file", "ftp://www.tarsek.com/file"},
        {"a b.js", "https://h.tarsek.com/a/b/a%20b.js"},  // a page's careless link still loads
    };
    for (const Case& c : cases) EXPECT_EQ(c.resolved, resolveUrl(base, c.reference)) << c.reference;
    // A scheme of the client's own has its hierarchy too (a handler's redirect to "../x").
    EXPECT_EQ("fenx://gethlsmanifest/x", resolveUrl("fenx://gethlsmanifest/a/b", "../x"));
    // A document without a hierarchy of its own is no base.
    EXPECT_EQ("", resolveUrl("data:text/html,page", "x.js"));
    EXPECT_EQ("", resolveUrl("about:blank", "x.js"));
}

TEST(CefUrl, SchemeHostAndOriginAreReadForEveryScheme) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        const char* origin;
    } cases[] = {
        {"HTTPS://Www.Tarsek.com:443/a?b", "https", "www.tarsek.com", "https://www.tarsek.com"},
        {"http://www.tarsek.com:8080/", "http", "www.tarsek.com", "http://www.tarsek.com:8080"},
        {"ws://h.tarsek.com/socket", "ws", "h.tarsek.com", "ws://h.tarsek.com"},
        // A scheme of the client's own: its host as written, and no origin.
        {"fenx://getHLSManifest/A b/../C", "fenx", "getHLSManifest", ""},
        {"ReqSign://H:99/a", "reqsign", "H", ""},
        {"file:///home/user/a.mp3", "file", "", ""},
        {"data:text/html,page", "data", "", ""},
        {"about:blank", "about", "", ""},
        {"http://", "http", "", ""},
        {"/a/b", "", "", ""},
        {"no scheme", "", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.scheme, schemeOf(c.url)) << c.url;
        EXPECT_EQ(c.host, hostOf(c.url)) << c.url;
        EXPECT_EQ(c.origin, originOf(c.url)) << c.url;
    }
}

TEST(CefUrl, CreateUsesSpecOrBuildsCanonicalText) {
    CefURLParts parts;
    ASSERT_TRUE(CefParseURL("https://www.tarsek.com/art/1.jpg?size=small", parts));
    // After the parse the spec still holds the whole URL with its old query. It is cleared so that
    // the URL is put together from the single parts, among them the query changed on the next
    // line.
    parts.spec.clear();
    // The space must come out as %20, while "=" and "&" are left alone because they divide the
    // query into its fields.
    parts.query = "size=large&name=a b";
    CefString url;
    ASSERT_TRUE(CefCreateURL(parts, url));
    EXPECT_EQ("https://www.tarsek.com/art/1.jpg?size=large&name=a%20b", url.ToString());

    // The scheme swapped on parts of an https URL gives the custom scheme's text.
    ASSERT_TRUE(CefParseURL("https://H/a/b?c=d", parts));
    parts.spec.clear();
    parts.scheme = "reqsign";
    ASSERT_TRUE(CefCreateURL(parts, url));
    EXPECT_EQ("reqsign://h/a/b?c=d", url.ToString());

    CefURLParts fromSpec;
    // A spec on its own is enough, and it is not handed back as it stands: it takes the same
    // canonical form as a parsed URL, so the default port 80 goes and the empty path becomes "/".
    fromSpec.spec = "HTTP://www.tarsek.com:80";
    ASSERT_TRUE(CefCreateURL(fromSpec, url));
    EXPECT_EQ("http://www.tarsek.com/", url.ToString());

    // With neither a spec nor a scheme there is nothing to build from, and the call reports
    // failure.
    CefURLParts empty;
    EXPECT_FALSE(CefCreateURL(empty, url));
}

// The lookup by extension ignores case and a leading dot, and answers an unknown extension with an
// empty string instead of a fallback type. The reverse lookup is checked by position, so "jpeg"
// has to stay ahead of "jpg".
TEST(CefUrl, MimeTableAnswersBothWays) {
    EXPECT_EQ("image/jpeg", CefGetMimeType("jpg").ToString());
    EXPECT_EQ("image/jpeg", CefGetMimeType("JPEG").ToString());
    EXPECT_EQ("image/png", CefGetMimeType(".png").ToString());
    EXPECT_EQ("", CefGetMimeType("xyz").ToString());
    std::vector<CefString> ext;
    CefGetExtensionsForMimeType("image/jpeg", ext);
    ASSERT_EQ(2u, ext.size());
    EXPECT_EQ("jpeg", ext[0].ToString());
    EXPECT_EQ("jpg", ext[1].ToString());
    // Emptied before each further lookup so that the size counts that lookup's answers alone,
    // whether the function appends to the vector or replaces what it holds.
    ext.clear();
    CefGetExtensionsForMimeType("image/gif", ext);
    ASSERT_EQ(1u, ext.size());
    ext.clear();
    CefGetExtensionsForMimeType("application/x-unknown", ext);
    EXPECT_TRUE(ext.empty());
}

// The curl code alone does not settle the engine's code, so the rows vary what accompanies it.
// CURLE_COULDNT_CONNECT gives -102, -109 or -104 depending on the errno, and a failed peer
// verification is told apart by OpenSSL's verify result.
TEST(CefNetErrors, CurlOutcomesMapToEngineCodes) {
    struct Case {
        int code;
        int osErrno;
        long verify;
        // Set when the failing URL was reached through a redirect. It turns an unsupported
        // protocol from -302 into -311.
        bool redirected;
        // Curl's error text, the only thing that tells some rows apart: CURLE_SSL_CONNECT_ERROR
        // gives -113 when the text speaks of no shared cipher and -107 for an unexpected end of
        // file. A new curl or OpenSSL wording could therefore change a result without any code
        // changing.
        const char* message;
        int expected;
    };
    const Case cases[] = {
        {CURLE_OK, 0, 0, false, "", 0},
        {CURLE_OPERATION_TIMEDOUT, 0, 0, false, "", -7},
        {CURLE_COULDNT_RESOLVE_HOST, 0, 0, false, "", -105},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, 0, false, "", -105},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, 0, false, "", -102},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, 0, false, "", -109},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, 0, false, "", -109},
        {CURLE_COULDNT_CONNECT, ETIMEDOUT, 0, false, "", -104},
        {CURLE_RECV_ERROR, ECONNRESET, 0, false, "", -101},
        {CURLE_SEND_ERROR, EPIPE, 0, false, "", -101},
        {CURLE_RECV_ERROR, ECONNABORTED, 0, false, "", -103},
        {CURLE_RECV_ERROR, 0, 0, false, "Illegal or missing hexadecimal sequence in chunked-encoding", -321},
        {CURLE_PARTIAL_FILE, 0, 0, false, "", -100},
        {CURLE_GOT_NOTHING, 0, 0, false, "", -324},
        {CURLE_WEIRD_SERVER_REPLY, 0, 0, false, "", -320},
        {CURLE_TOO_MANY_REDIRECTS, 0, 0, false, "", -310},
        {CURLE_URL_MALFORMAT, 0, 0, false, "", -300},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, 0, false, "", -302},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, 0, true, "", -311},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, false, "", -202},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, false, "", -202},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_OK, false, "no alternative certificate subject name matches target host name", -200},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_CERT_HAS_EXPIRED, false, "", -201},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_CERT_NOT_YET_VALID, false, "", -201},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_CERT_REVOKED, false, "", -206},
        {CURLE_PEER_FAILED_VERIFICATION, 0, X509_V_ERR_INVALID_PURPOSE, false, "", -207},
        {CURLE_SSL_CONNECT_ERROR, 0, 0, false, "error:0A000076:SSL routines::no shared cipher", -113},
        {CURLE_SSL_CONNECT_ERROR, 0, 0, false, "unexpected eof", -107},
        {CURLE_READ_ERROR, ENOENT, 0, false, "", -6},
        {CURLE_READ_ERROR, EACCES, 0, false, "", -10},
        {CURLE_FILESIZE_EXCEEDED, 0, 0, false, "", -8},
        {CURLE_OUT_OF_MEMORY, 0, 0, false, "", -2},
    };
    for (const Case& c : cases) {
        // A fresh outcome for each row, so that no errno or message from the row before can
        // influence the mapping.
        CurlOutcome o;
        o.code = c.code;
        o.osErrno = c.osErrno;
        o.verifyResult = c.verify;
        o.redirected = c.redirected;
        o.message = c.message;
        EXPECT_EQ(c.expected, engineErrorFor(o)) << "curl " << c.code << " errno " << c.osErrno << " " << c.message;
    }
    // Ties the numbers to their names at one point: the -7 expected for a timeout above is the
    // code called ERR_TIMED_OUT.
    EXPECT_STREQ("ERR_TIMED_OUT", cef_errorcode_name(-7));
}

TEST(CefNetErrors, WebKitFailuresMapToEngineCodes) {
    struct Case {
        // The domain has to be compared along with the code, since codes are only unique within
        // their domain. The last row shows it: the number of G_IO_ERROR_CONNECTION_REFUSED under
        // an unknown domain gives the general -2, not -102. Quarks are handed out at run time, so
        // they can't serve as switch labels or compile-time constants.
        GQuark domain;
        int code;
        int expected;
    };
    const Case cases[] = {
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, -3},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, -302},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, -6},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, -104},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, -2},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, -3},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, -3},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, -301},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, -312},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FAILED, -2},
        {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER, -3},
        {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION, -10},
        {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, -2},
        // WebKit hands libsoup's and GIO's errors on under a quark made from the domain's name.
        {g_quark_from_string("g-io-error-quark"), G_IO_ERROR_CONNECTION_REFUSED, -102},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, -7},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, -109},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, -109},
        {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, -105},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, -100},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, -3},
        {G_IO_ERROR, G_IO_ERROR_PROXY_NOT_ALLOWED, -111},
        {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, -111},
        {G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, -323},
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, -6},
        {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, -10},
        {G_IO_ERROR, G_IO_ERROR_INVALID_DATA, -320},
        {G_IO_ERROR, G_IO_ERROR_WOULD_MERGE, -2},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, -105},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, -105},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_INTERNAL, -2},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, -207},
        {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, -107},
        {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, -107},
        {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, -110},
        {G_TLS_ERROR, G_TLS_ERROR_INAPPROPRIATE_FALLBACK, -113},
        {G_TLS_ERROR, G_TLS_ERROR_EOF, -100},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, -320},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_ENCODING, -321},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, -310},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_REDIRECT_BAD_URI, -311},
        {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_MESSAGE_ALREADY_IN_QUEUE, -2},
        {g_quark_from_string("tarsek-unknown-quark"), G_IO_ERROR_CONNECTION_REFUSED, -2},
    };
    for (const Case& c : cases) {
        // Each error is owned by the loop and freed at its end. The check between is an EXPECT,
        // which carries on after a mismatch, so the free is reached either way.
        GError* error = g_error_new_literal(c.domain, c.code, "failed");
        EXPECT_EQ(c.expected, engineErrorForGError(error)) << g_quark_to_string(c.domain) << " " << c.code;
        g_error_free(error);
    }
    // No error at all counts as success and gives 0; callers need no null check of their own.
    EXPECT_EQ(0, engineErrorForGError(nullptr));

    // WebKit's one "blocked" error, by the URL it refused: a restricted port, or a redirect to a URL
    // no server may send a page to.
    const struct {
        // The URL that was refused. With port 25 or 6000 the error keeps the -312 it has in the
        // table above; a URL without a restricted port makes it a bad redirect, -311. An empty or
        // null URL is accepted and falls on the redirect side.
        const char* url;
        int expected;
    } blocked[] = {
        {"https://www.tarsek.com:25/", -312},
        {"HTTP://www.tarsek.com:6000/x", -312},
        {"data:text/html,moved", -311},
        {"tel:+15550100", -311},
        {"", -311},
        {nullptr, -311},
    };
    for (const auto& b : blocked) {
        GError* error = g_error_new_literal(WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, "blocked");
        EXPECT_EQ(b.expected, engineErrorForFailedLoad(error, b.url)) << (b.url ? b.url : "(null)");
        g_error_free(error);
    }
    // The URL counts only for the "blocked" error. Port 25 is on the restricted side above, yet a
    // refused connection to it stays -102.
    GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "refused");
    EXPECT_EQ(-102, engineErrorForFailedLoad(refused, "https://www.tarsek.com:25/"));
    g_error_free(refused);

    struct CertificateCase {
        // GLib can report several faults of one certificate at once, so this is a set of flags
        // joined with "|", kept as a plain number and cast back for the call.
        unsigned flags;
        int expected;
    };
    // Where several flags are set, the order of precedence decides. Unknown authority, wrong name
    // and expiry together give -202; without the unknown authority the wrong name wins with -200;
    // expiry gives -201 only when neither is there. A revoked certificate that has also expired is
    // reported as revoked, -206. No flags mean no error.
    const CertificateCase certificates[] = {
        {0, 0},
        {G_TLS_CERTIFICATE_UNKNOWN_CA, -202},
        {G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_EXPIRED, -202},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, -200},
        {G_TLS_CERTIFICATE_BAD_IDENTITY | G_TLS_CERTIFICATE_EXPIRED, -200},
        {G_TLS_CERTIFICATE_EXPIRED, -201},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, -201},
        {G_TLS_CERTIFICATE_REVOKED | G_TLS_CERTIFICATE_EXPIRED, -206},
        {G_TLS_CERTIFICATE_INSECURE, -207},
        {G_TLS_CERTIFICATE_GENERIC_ERROR, -207},
    };
    for (const CertificateCase& c : certificates)
        EXPECT_EQ(c.expected, engineErrorForCertificate(static_cast<GTlsCertificateFlags>(c.flags))) << "flags " << c.flags;
}

TEST(CefNetConfig, ResolverRulesMapWildcardsExcludeAndRefuseMalformedEntries) {
    // Six entries go in and four rules come out: the one whose port is not a number and the one
    // with an unknown keyword are dropped, and the others still apply. The EXCLUDE stands ahead of
    // the wildcard that would also cover api.tarsek.com.
    std::vector<ResolverRule> rules = parseResolverRules(
        "EXCLUDE api.tarsek.com, MAP *.tarsek.com 127.0.0.1:8443, MAP gone.tarsek.de ~NOTFOUND, MAP x.tarsek.de 127.0.0.2, "
        "MAP bad.tarsek.de 127.0.0.1:notaport, FROB y");
    ASSERT_EQ(4u, rules.size());
    // Host names are matched without regard to case, as DNS treats them.
    const ResolverRule* r = matchResolverRule(rules, "WWW.Tarsek.com");
    ASSERT_NE(nullptr, r);
    EXPECT_EQ("127.0.0.1", r->address);
    EXPECT_EQ(8443, r->port);
    // An excluded host looks just like one no rule mentions: the answer is null for both, so a
    // caller handles them alike.
    EXPECT_EQ(nullptr, matchResolverRule(rules, "api.tarsek.com"));
    // Unlike an exclusion, ~NOTFOUND is a match. The caller gets a rule and has to look at its
    // type before using the address. This assertion also guards the dereference on the next line.
    ASSERT_NE(nullptr, matchResolverRule(rules, "gone.tarsek.de"));
    EXPECT_EQ(ResolverRule::NotFound, matchResolverRule(rules, "gone.tarsek.de")->type);
    // A rule without a port says so with -1, and the port of the request then stays in force. The
    // rule's port must not be passed to a connect without that check.
    EXPECT_EQ(-1, matchResolverRule(rules, "x.tarsek.de")->port);
    EXPECT_EQ(nullptr, matchResolverRule(rules, "www.tarsek.co.uk"));
}

TEST(CefCookies, StoreRefusesBadCookiesAndMatchesByDomainPathAndScheme) {
    // The store is one instance for the whole process, so cookies left by another test would show
    // up in the headers compared below. It is cleared here and again at the end.
    CookieStore& s = CookieStore::instance();
    s.clear();
    CefCookie c;
    c.name = "a";
    c.value = "1";
    std::string why;
    EXPECT_TRUE(s.set("https://www.tarsek.com/", c, &why)) << why;
    CefCookie dom = c;
    dom.name = "d";
    dom.domain = "tarsek.com";
    EXPECT_TRUE(s.set("https://www.tarsek.com/", dom, &why)) << why;
    CefCookie sec = c;
    sec.name = "s";
    sec.secure = true;
    sec.httponly = true;
    sec.path = "/app";
    EXPECT_TRUE(s.set("https://www.tarsek.com/app/x", sec, &why)) << why;
    // A cookie may not be set for a whole public suffix such as ".com", nor for a domain the
    // setting host does not belong to.
    for (const char* d : {".com", "co.uk", "other.tarsek.de"}) {
        CefCookie bad = c;
        bad.domain = d;
        EXPECT_FALSE(s.set("https://www.tarsek.com/", bad, &why)) << d;
    }
    EXPECT_EQ("a=1; d=1", s.cookieHeader("https://www.tarsek.com/", true));
    // Cookies with the longer path go first, so "s" with its path "/app" precedes the two older
    // ones at "/". The next two checks each drop "s" for one reason only: the first stays on https
    // but asks without HttpOnly cookies, the second allows those but uses plain http.
    EXPECT_EQ("s=1; a=1; d=1", s.cookieHeader("https://www.tarsek.com/app/page", true));
    EXPECT_EQ("a=1; d=1", s.cookieHeader("https://www.tarsek.com/app/page", false)) << "HttpOnly hidden";
    EXPECT_EQ("a=1; d=1", s.cookieHeader("http://www.tarsek.com/app/page", true)) << "secure only over https";
    EXPECT_EQ("d=1", s.cookieHeader("https://music.tarsek.com/", true)) << "host-only stays on its host";

    // Without a Path attribute the cookie takes the directory of the URL that set it: "/x/y" gives
    // "/x". It is therefore sent to "/x/z", and ahead of "d", whose path is the shorter "/".
    s.storeFromHeader("https://www.tarsek.com/x/y", "sid=abc; Max-Age=3600; HttpOnly");
    s.storeFromHeader("https://www.tarsek.com/", "a=; Expires=Thu, 01 Jan 1970 00:00:01 GMT");
    EXPECT_EQ("sid=abc; d=1", s.cookieHeader("https://www.tarsek.com/x/z", true)) << "expired Set-Cookie deletes";
    s.clear();
}

TEST(CefUrl, CFormsGiveWhatTheCppFunctionsGive) {
    // Makes a C string that the test owns and must release with cef_string_clear. The one assigned
    // to parts.query is released with the parts, the others in the last line of the test.
    auto c = [](const std::string& s) {
        cef_string_t out{nullptr, 0, nullptr};
        CefString(s).ToCString(&out);
        return out;
    };
    cef_string_t url = c("HTTP://WWW.Tarsek.COM:80/a b?q=1");
    cef_urlparts_t parts{};
    ASSERT_EQ(1, cef_parse_url(&url, &parts));
    EXPECT_EQ("http://www.tarsek.com/a%20b?q=1", CefString(&parts.spec).ToString());
    EXPECT_EQ("www.tarsek.com", CefString(&parts.host).ToString());
    EXPECT_EQ("q=1", CefString(&parts.query).ToString());

    // Rebuilt from parts with the whole-URL field cleared and the query replaced.
    cef_string_clear(&parts.spec);
    // The old query is released before the field is overwritten, as a plain struct assignment
    // would lose its buffer. The assignment then hands the new string's buffer over to the parts.
    cef_string_clear(&parts.query);
    parts.query = c("r=2");
    cef_string_t built{nullptr, 0, nullptr};
    ASSERT_EQ(1, cef_create_url(&parts, &built));
    // The path in the parts is already encoded as "/a%20b". Building must leave that escape alone
    // and not encode its percent sign again to "%2520".
    EXPECT_EQ("http://www.tarsek.com/a%20b?r=2", CefString(&built).ToString());
    for (cef_string_t* s : {&parts.spec, &parts.scheme, &parts.username, &parts.password, &parts.host, &parts.port,
                            &parts.path, &parts.query, &built})
        cef_string_clear(s);

    cef_string_t bad = c("not a url");
    cef_urlparts_t untouched{};
    EXPECT_EQ(0, cef_parse_url(&bad, &untouched));
    // A failed parse writes nothing into the caller's struct, so there is nothing in it to release
    // afterwards.
    EXPECT_EQ(nullptr, untouched.spec.str);

    cef_string_t jpg = c("jpg"), unknown = c("nosuch");
    // Strings of this type belong to the caller and are freed with cef_string_userfree_free, the
    // answer for an unknown extension as well.
    cef_string_userfree_t mime = cef_get_mime_type(&jpg), none = cef_get_mime_type(&unknown);
    EXPECT_EQ("image/jpeg", CefString(mime).ToString());
    EXPECT_EQ("", CefString(none).ToString());
    cef_string_userfree_free(mime);
    cef_string_userfree_free(none);

    cef_string_t jpeg = c("image/jpeg");
    cef_string_list_t list = cef_string_list_alloc();
    cef_get_extensions_for_mime_type(&jpeg, list);
    std::vector<std::string> extensions;
    for (size_t i = 0; i < cef_string_list_size(list); ++i) {
        cef_string_t e{nullptr, 0, nullptr};
        // Each value is written into a string the caller clears, so one is made and released per
        // round.
        ASSERT_EQ(1, cef_string_list_value(list, i, &e));
        extensions.push_back(CefString(&e).ToString());
        cef_string_clear(&e);
    }
    EXPECT_EQ((std::vector<std::string>{"jpeg", "jpg"}), extensions);
    cef_string_t out{nullptr, 0, nullptr};
    // The index equal to the size is the first one out of range; the call returns 0 instead of a
    // value.
    EXPECT_EQ(0, cef_string_list_value(list, extensions.size(), &out));
    cef_string_list_free(list);
    for (cef_string_t* s : {&url, &bad, &jpg, &unknown, &jpeg}) cef_string_clear(s);
}

TEST(CefOriginPolicy, WhitelistMatchesSourceOriginProtocolAndDomain) {
    // Each entry holds the page's origin, the target's protocol, the target's domain, and whether
    // its subdomains count too.
    const std::vector<WhitelistEntry> whitelist = {
        {"https://www.tarsek.com", "https", "images.tarsek.com", false},
        {"https://www.tarsek.com", "reqsign", "H", false},
        {"https://www.tarsek.de", "https", "tarsek.de", true},
    };
    struct Case {
        const char* source;
        const char* target;
        bool allowed;
    };
    // An entry applies only when source, protocol and domain all fit. With subdomains allowed, the
    // match has to fall on a dot: "img.tarsek.de" belongs to "tarsek.de", while "nottarsek.de"
    // merely ends in the same letters and is refused.
    const Case cases[] = {
        {"https://www.tarsek.com", "https://images.tarsek.com/a.jpg", true},
        {"https://www.tarsek.com", "http://images.tarsek.com/a.jpg", false},   // another protocol
        {"https://www.tarsek.com", "https://x.images.tarsek.com/a", false},    // subdomains not allowed
        {"https://music.tarsek.com", "https://images.tarsek.com/a.jpg", false}, // another source
        {"https://www.tarsek.com", "reqsign://H/sign", true},                  // custom scheme by its host text
        {"https://www.tarsek.com", "reqsign://other/sign", false},
        {"https://www.tarsek.de", "https://img.tarsek.de/x", true},            // subdomains allowed
        {"https://www.tarsek.de", "https://tarsek.de/x", true},
        {"https://www.tarsek.de", "https://nottarsek.de/x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.allowed, whitelistAllows(whitelist, c.source, c.target)) << c.source << " -> " << c.target;
}

// WebKit checks the page's own loads, so a view's CORS allowlist carries the same entries: those
// of the page's origin only, a domain with subdomains as a second pattern.
TEST(CefOriginPolicy, TheCorsAllowlistHoldsTheTargetsOfThePagesOriginOnly) {
    const std::vector<WhitelistEntry> whitelist = {
        {"https://www.tarsek.com", "https", "Images.Tarsek.com", false},
        {"https://www.tarsek.de", "https", "tarsek.de", true},
        {"HTTPS://WWW.TARSEK.COM", "HTTPS", "art.tarsek.com", true},
    };
    // Patterns come in the order of the entries, in lower case. The first entry gives one pattern,
    // the third gives two because its subdomains count, and its upper-case source still matches
    // the page's origin. The second entry belongs to another page and adds nothing.
    EXPECT_EQ(corsAllowlist(whitelist, "https://www.tarsek.com"),
              (std::vector<std::string>{"https://images.tarsek.com/*", "https://art.tarsek.com/*",
                                        "https://*.art.tarsek.com/*"}));
    EXPECT_EQ(corsAllowlist(whitelist, "https://www.tarsek.de"),
              (std::vector<std::string>{"https://tarsek.de/*", "https://*.tarsek.de/*"}));
    EXPECT_TRUE(corsAllowlist(whitelist, "https://music.tarsek.com").empty());
}

// The parser is fed one line at a time, line ending included, and addLine answers true at the
// blank line that closes a block. A new status line starts afresh: after "100 Continue" the header
// X-Early is forgotten, and the 302 block counts just its own two headers, of which the first
// Location is the one used.
TEST(HttpResponseHead, ReadsEachBlocksStatusHeadersAndRedirect) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int status;
        const char* statusText;
        const char* mimeType;
        const char* location;
        // True only for a redirect status that also has a Location. A 201 keeps its Location
        // readable without being a redirect, and a 301 without one is none either.
        bool redirect;
        // The number of headers kept from the last block. "Broken line" has no colon and is not
        // counted.
        size_t headers;
    } cases[] = {
        {"a plain answer", {"HTTP/1.1 200 OK\r\n", "Content-Type: Text/HTML; charset=utf-8\r\n", "X-A:  1 \r\n", "\r\n"},
         200, "OK", "text/html", "", false, 2},
        {"the final block after an interim one",
         {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "Location: /b\r\n",
          "location: /c\r\n", "\r\n"},
         302, "Found", "", "/b", true, 2},
        {"a Location outside a redirect", {"HTTP/1.1 201 Created\n", "Location: /new\n", "\n"}, 201, "Created", "", "/new",
         false, 1},
        {"a redirect without a Location", {"HTTP/1.1 301 Moved\n", "\n"}, 301, "Moved", "", "", false, 0},
        {"a status without text", {"HTTP/1.0 307\n", "Location: x\n", "\n"}, 307, "", "", "x", true, 1},
        {"a status of more digits", {"HTTP/1.1 99999999999 Big\n", "\n"}, 0, "Big", "", "", false, 0},
        {"a status of two digits", {"HTTP/1.1 20 Short\n", "\n"}, 0, "Short", "", "", false, 0},
        {"a status below 100", {"HTTP/1.1 050 Low\n", "\n"}, 0, "Low", "", "", false, 0},
        {"no status at all", {"HTTP/1.1\n", "Broken line\n", "\n"}, 0, "", "", "", false, 0},
    };
    for (const Case& c : cases) {
        HttpResponseHead head;
        int ended = 0;
        for (const std::string& line : c.lines) ended += head.addLine(line) ? 1 : 0;
        // The expected number of ended blocks is taken from the input itself, as the count of
        // blank lines with either line ending: two for the answer with an interim block, one for
        // the others.
        EXPECT_EQ(ended, std::count(c.lines.begin(), c.lines.end(), "\r\n") + std::count(c.lines.begin(), c.lines.end(), "\n"))
            << c.name;
        // A status has to be three digits and at least 100, or it reads as 0. "99999999999", too
        // large for an int, gives 0 as "20" and "050" do, while the text behind it is still kept.
        EXPECT_EQ(head.response().status, c.status) << c.name;
        EXPECT_EQ(head.response().statusText, c.statusText) << c.name;
        EXPECT_EQ(head.response().mimeType, c.mimeType) << c.name;
        EXPECT_EQ(head.location(), c.location) << c.name;
        EXPECT_EQ(head.isRedirect(), c.redirect) << c.name;
        EXPECT_EQ(head.response().headers.size(), c.headers) << c.name;
    }
}
