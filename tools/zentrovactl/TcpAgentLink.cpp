/*
 * Sends one request to an agent over TCP through ExchangeClient, optionally over TLS pinned to a
 * fingerprint. The pin comes from the configured value or from the known-agents file. Exchange
 * turns the client's failure texts into ExchangeStatus; when trusting new agents is enabled, it
 * records an unknown agent's fingerprint and retries once.
 */
#include "tools/zentrovactl/TcpAgentLink.h"

#include "tools/zentrovactl/KnownAgents.h"

namespace zentrova::ctl {

TcpAgentLink::TcpAgentLink(std::string host, int port, std::chrono::milliseconds readTimeout, LinkTls tls)
    : m_client(readTimeout), m_host(std::move(host)), m_port(port), m_tls(std::move(tls)) {
    // The callback ignores the host and port it is given and calls Rule on each use, so the
    // known-agents file is read again for every connection.
    if (m_tls.on)
        m_client.SetTlsRules([this](const std::string&, int) { return Rule(); });
}

ExchangeClient::TlsRule TcpAgentLink::Rule() const {
    ExchangeClient::TlsRule rule;
    rule.on = true;
    rule.pin = m_tls.pin;
    // An explicit pin takes precedence over the file; with neither, the rule carries an empty pin.
    if (rule.pin.empty() && !m_tls.knownAgentsPath.empty())
        rule.pin = KnownAgents(m_tls.knownAgentsPath).Find(m_host, m_port).value_or("");
    return rule;
}

ExchangeStatus TcpAgentLink::Exchange(const std::string& storedPass, int32_t command, int32_t size, void* payload) {
    std::string error;
    bool ok = m_client.SrvExchange(m_host, m_port, storedPass, error, command, size, payload);
    auto refused = [&] {
        return error == ExchangeClient::kUntrustedText || error == ExchangeClient::kCertificateChangedText;
    };
    if (!ok && refused()) {
        m_refusal = m_client.LastTlsRefusal();
        // Only an Unknown refusal, with trustNew set and a fingerprint seen, leads to pinning; a
        // changed certificate is never re-pinned here.
        if (m_refusal.kind != TlsPeerCheck::Kind::Unknown || !m_tls.trustNew || m_refusal.seen.empty())
            return m_refusal.kind == TlsPeerCheck::Kind::Changed ? ExchangeStatus::CertificateChanged
                                                                 : ExchangeStatus::Untrusted;
        std::string pinError;
        // If storing the fingerprint fails, the reason goes to the note stream when one is set,
        // and the exchange ends as Untrusted.
        if (!KnownAgents(m_tls.knownAgentsPath).Pin(m_host, m_port, m_refusal.seen, pinError)) {
            if (m_tls.note)
                *m_tls.note << "zentrovactl: " << pinError << ".\n";
            return ExchangeStatus::Untrusted;
        }
        if (m_tls.note)
            *m_tls.note << "zentrovactl: агент " << KnownAgents::Key(m_host, m_port) << " внесён в "
                        << m_tls.knownAgentsPath << " с отпечатком SHA-256 " << m_refusal.seen << "\n";
        // The retry sends the same command and payload; a refusal now means the certificate
        // differs from the one just pinned.
        ok = m_client.SrvExchange(m_host, m_port, storedPass, error, command, size, payload);
        if (!ok && refused()) {
            m_refusal = m_client.LastTlsRefusal();
            return ExchangeStatus::CertificateChanged; // it changed between the two connections
        }
    }
    if (ok)
        return ExchangeStatus::Ok;
    // The client tells its failures apart only by the text it gives.
    if (error == ExchangeClient::kNoAgentText)
        return ExchangeStatus::NoAgent;
    if (error == ExchangeClient::kBadAnswerText)
        return ExchangeStatus::NoAnswer;
    // Any failure text other than these two ends as TooLarge.
    return ExchangeStatus::TooLarge;
}

} // namespace zentrova::ctl
