#include "agent/TlsServerContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace zentrova {

TlsServerContext::~TlsServerContext() {
    if (m_context)
        SSL_CTX_free(m_context);
}

std::unique_ptr<TlsServerContext> TlsServerContext::Load(const TlsIdentityFiles& files, std::string& problem) {
    problem = TlsIdentity::Provide(files);
    if (!problem.empty())
        return nullptr;
    std::unique_ptr<TlsServerContext> server(new TlsServerContext);
    server->m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX* ctx = server->m_context;
    if (!ctx) {
        problem = "TLS cannot be set up";
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    // A client closing its connection without close_notify is how a link ends here (every packet
    // has a fixed size, so nothing can be cut short unnoticed); answering it with an alert would
    // only write to a socket the peer has already closed.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Each record in one read (header and body together) rather than two: the connection threads
    // read blocking and never poll, so bytes read ahead are never waited for.
    SSL_CTX_set_read_ahead(ctx, 1);
    // Every client keeps one session per agent, so one ticket is all it can use; each further one
    // is a session copied, sealed and written at every handshake.
    SSL_CTX_set_num_tickets(ctx, 1);
    if (SSL_CTX_use_certificate_chain_file(ctx, files.certificate.c_str()) != 1) {
        problem = "cannot load the TLS certificate " + files.certificate;
    } else if (SSL_CTX_use_PrivateKey_file(ctx, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        problem = "cannot load the TLS key " + files.key;
    } else if (SSL_CTX_check_private_key(ctx) != 1) {
        problem = "the TLS key " + files.key + " does not belong to the certificate " + files.certificate;
    }
    ERR_clear_error();
    if (!problem.empty())
        return nullptr;
    server->m_fingerprint = TlsIdentity::FileFingerprint(files.certificate);
    return server;
}

} // namespace zentrova
