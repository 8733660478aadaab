#pragma once
// The agent's side of its TLS links: TLS 1.3 only, with the line's certificate and key. Every
// client we ship speaks 1.3, so older versions, and with them renegotiation, are never offered.
#include "shared/TlsIdentity.h"

#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace zentrova {

class TlsServerContext {
public:
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    // Provides the line's pair (making the self-made one when missing) and loads it; null with the
    // reason in problem when the agent must not start its TLS server.
    static std::unique_ptr<TlsServerContext> Load(const TlsIdentityFiles& files, std::string& problem);

    SSL_CTX* Context() const { return m_context; }
    const std::string& Fingerprint() const { return m_fingerprint; }

private:
    TlsServerContext() = default;
    SSL_CTX* m_context = nullptr;
    std::string m_fingerprint;
};

} // namespace zentrova
