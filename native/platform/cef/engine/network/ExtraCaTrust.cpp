/*
 * Fetches a mapped host's certificate with a TLS handshake, verifies it against the extra
 * authorities and remembers the answer per host. A question goes to the cache first, then to the
 * host rules, then to the mapped address; the handshake accepts what the server presents, and the
 * chain is judged afterwards. Asynchronous GIO calls are turned into blocking ones by running a
 * private main context until each result arrives, under one deadline for connection and handshake
 * together. The object owns the database and the cached certificates, so a verdict only borrows
 * its certificate.
 */
#include "cef/engine/network/ExtraCaTrust.h"

#include <filesystem>

#include "cef/cef_errorcode_list.h"
#include "cef/engine/network/WebKitErrors.h"
#include "cef/engine/runtime/EngineLog.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// An asynchronous GIO call's result, awaited on the private context.
struct Pending {
    GMainContext* context;
    // Null while the call runs; afterwards a reference that awaitResult hands to its caller.
    GAsyncResult* result = nullptr;
};

void keepResult(GObject*, GAsyncResult* result, gpointer pending) {
    // GIO guarantees the result only during the callback, so a reference is taken to keep it for
    // the finish call.
    static_cast<Pending*>(pending)->result = G_ASYNC_RESULT(g_object_ref(result));
}

// Runs the private context until the call finished; a cancelled call finishes too, so the
// deadline's cancellation always ends the wait.
GAsyncResult* awaitResult(Pending& pending) {
    while (!pending.result) g_main_context_iteration(pending.context, TRUE);
    GAsyncResult* result = pending.result;
    // Cleared so that the same Pending can serve the next call: the connection first, then the
    // handshake. The caller must unref what is returned.
    pending.result = nullptr;
    return result;
}

gboolean cancelOnDeadline(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
}

// The chain is judged by verify_chain against the extra authorities alone, after the handshake.
gboolean acceptForLaterCheck(GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags, gpointer) { return TRUE; }

// Cancellation is looked at first, because only the deadline cancels here and GIO's own message
// would not mention the time limit.
std::string reason(const GError* error, const GCancellable* cancellable, int64_t timeoutMs) {
    if (g_cancellable_is_cancelled(const_cast<GCancellable*>(cancellable)))
        return "no answer within " + std::to_string(timeoutMs) + " ms";
    return error ? error->message : "unknown error";
}

}  // namespace

std::unique_ptr<ExtraCaTrust> ExtraCaTrust::create(const std::string& caFile, std::vector<ResolverRule> rules,
                                                   int64_t timeoutMs) {
    GError* error = nullptr;
    // A user names the file from where the client starts; given a relative name, the TLS backend
    // loads it but then verifies no chain against it.
    std::error_code pathError;
    // The error_code overload does not throw; if the path cannot be made absolute, the name is
    // used as given.
    const std::filesystem::path absolute = std::filesystem::absolute(caFile, pathError);
    const std::string path = pathError ? caFile : absolute.string();
    GTlsDatabase* database = g_tls_file_database_new(path.c_str(), &error);
    if (!database) {
        log(LOGSEVERITY_ERROR, "extra certificate authority file " + caFile + " cannot be used by pages: " +
                                   (error ? error->message : "unknown error"));
        g_clear_error(&error);
        return nullptr;
    }
    // The new object takes over the database reference and releases it in its destructor.
    return std::unique_ptr<ExtraCaTrust>(new ExtraCaTrust(database, std::move(rules), timeoutMs));
}

ExtraCaTrust::ExtraCaTrust(GTlsDatabase* database, std::vector<ResolverRule> rules, int64_t timeoutMs)
    : database_(database), rules_(std::move(rules)), timeoutMs_(timeoutMs) {}

ExtraCaTrust::~ExtraCaTrust() {
    for (auto& [host, entry] : hosts_)
        if (entry.certificate) g_object_unref(entry.certificate);
    g_object_unref(database_);
}

ExtraCaTrust::Verdict ExtraCaTrust::check(const std::string& hostName, int port) {
    // Lowered here as in maps and checked, so that "Example.com" and "example.com" share one rule
    // match and one cache entry.
    std::string host = Text::asciiLower(hostName);
    auto known = hosts_.find(host);
    // The key is the host alone: a later question with another port gets the first answer, with
    // checkedNow false.
    if (known != hosts_.end()) return Verdict{known->second.verified, false, known->second.certificate};

    if (hosts_.size() >= kMaxHosts) {
        log(LOGSEVERITY_ERROR, "extra certificate authority: " + std::to_string(kMaxHosts) +
                                   " hosts checked already; " + host + " is not");
        // Nothing is stored for a host past the limit, so checked() stays false for it and each
        // further question logs again.
        return Verdict{};
    }
    Entry entry;
    const ResolverRule* rule = matchResolverRule(rules_, host);
    if (rule && rule->type == ResolverRule::Map) {
        entry.certificate = fetchCertificate(host, HostRules::mappedAddress(*rule), HostRules::mappedPort(*rule, port));
    } else {
        log(LOGSEVERITY_INFO, "extra certificate authority: " + host + " is not mapped by the host rules; not checked");
    }
    if (entry.certificate) {
        GError* error = nullptr;
        // The identity is the name from the URL, not the mapped address, since that is the name
        // the certificate has to carry.
        GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port));
        GTlsCertificateFlags problems =
            g_tls_database_verify_chain(database_, entry.certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                        identity, nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
        g_object_unref(identity);
        // Both must hold: an error means that the verification itself did not complete, a nonzero
        // flag that the chain or the name was rejected.
        entry.verified = !error && problems == 0;
        if (entry.verified) {
            log(LOGSEVERITY_INFO, "extra certificate authority: the certificate of " + host + " verifies");
        } else {
            log(LOGSEVERITY_WARNING, "extra certificate authority: the certificate of " + host + " does not verify: " +
                                         (error ? std::string(error->message)
                                                : cef_errorcode_name(engineErrorForCertificate(problems))));
            g_object_unref(entry.certificate);
            // Cleared after the unref, so an entry holds a certificate only when it is verified
            // and the destructor does not release it twice.
            entry.certificate = nullptr;
        }
        g_clear_error(&error);
    }
    // Unmapped hosts and failures are stored as well, so a host that did not answer is not
    // contacted again. The map keeps the one reference; the verdict carries the bare pointer.
    hosts_[host] = entry;
    return Verdict{entry.verified, true, entry.certificate};
}

bool ExtraCaTrust::maps(const std::string& host) const {
    const ResolverRule* rule = matchResolverRule(rules_, Text::asciiLower(host));
    return rule && rule->type == ResolverRule::Map;
}

bool ExtraCaTrust::checked(const std::string& host) const { return hosts_.count(Text::asciiLower(host)) != 0; }

GTlsCertificate* ExtraCaTrust::fetchCertificate(const std::string& host, const std::string& address, int port) {
    std::string where = host + " at " + address + ":" + std::to_string(port);
    // Parses numeric addresses only and looks up no name; a rule that maps to a host name ends
    // here with null.
    GSocketAddress* target = g_inet_socket_address_new_from_string(address.c_str(), static_cast<guint>(port));
    if (!target) {
        log(LOGSEVERITY_ERROR, "extra certificate authority: the rule for " + host + " maps to \"" + address +
                                   "\", which is not an IP address");
        return nullptr;
    }
    GMainContext* context = g_main_context_new();
    // Asynchronous GIO calls report to the context that is the thread's default when they start,
    // so this must come before the connect call. The pop at the end must match it.
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    GSource* deadline = g_timeout_source_new(static_cast<guint>(timeoutMs_));
    // The callback gets the cancellable without a reference of its own, so the source has to be
    // destroyed before the cancellable is released below.
    g_source_set_callback(deadline, cancelOnDeadline, cancellable, nullptr);
    g_source_attach(deadline, context);
    Pending pending{context};
    GError* error = nullptr;
    GTlsCertificate* certificate = nullptr;

    GSocketClient* client = g_socket_client_new();
    // The mapped address is the destination; a proxy from the environment must not intervene.
    g_socket_client_set_enable_proxy(client, FALSE);
    g_socket_client_connect_async(client, G_SOCKET_CONNECTABLE(target), cancellable, keepResult, &pending);
    GAsyncResult* result = awaitResult(pending);
    // Null on failure, with error set; the TLS steps are then skipped and the shared cleanup still
    // runs.
    GSocketConnection* connection = g_socket_client_connect_finish(client, result, &error);
    g_object_unref(result);
    GIOStream* tls = nullptr;
    if (connection) {
        GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port));
        // Made with the extra authorities from the start: a connection made without any reads and
        // parses the system's whole trust store first (again for each connection), seconds on a
        // busy machine while a page's first request to the host waits for this check.
        GType type = g_tls_backend_get_client_connection_type(g_tls_backend_get_default());
        tls = G_IO_STREAM(g_initable_new(type, nullptr, &error, "base-io-stream", connection, "server-identity",
                                         identity, "database", database_, nullptr));
        g_object_unref(identity);
    }
    if (tls) {
        // Connected before the handshake starts, because a certificate rejected there would end it
        // before the chain could be judged separately.
        g_signal_connect(tls, "accept-certificate", G_CALLBACK(acceptForLaterCheck), nullptr);
        g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, cancellable, keepResult, &pending);
        result = awaitResult(pending);
        if (g_tls_connection_handshake_finish(G_TLS_CONNECTION(tls), result, &error)) {
            certificate = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls));
            // The connection owns the peer certificate, so a reference is taken for it to outlive
            // the connection; the caller must release it.
            if (certificate) g_object_ref(certificate);
        }
        g_object_unref(result);
    }
    if (!certificate) {
        // A missing certificate covers a failed connection, TLS setup or handshake alike; error or
        // the deadline tells which text is logged.
        log(LOGSEVERITY_WARNING, "extra certificate authority: no certificate from " + where + ": " +
                                     reason(error, cancellable, timeoutMs_));
    }
    g_clear_error(&error);
    if (tls) {
        // Only a finished handshake has a TLS session to close; otherwise dropping the socket is all.
        if (certificate) g_io_stream_close(tls, nullptr, nullptr);
        g_object_unref(tls);
    }
    if (connection) g_object_unref(connection);
    g_object_unref(client);
    // Removes the deadline if it has not fired; if it has, the source is already destroyed and
    // this does nothing.
    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_object_unref(cancellable);
    g_object_unref(target);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return certificate;
}

}  // namespace cef_engine
