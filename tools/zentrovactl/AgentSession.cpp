/*
 * Runs each request over the link with the session's stored password. When the first exchange gets
 * NoAnswer before any Ok and a prompt is still held, the prompt is asked once, the payload is
 * restored, and the request is repeated with the new password.
 */
#include "tools/zentrovactl/AgentSession.h"

#include <cstring>
#include <vector>

namespace zentrova::ctl {

AgentSession::AgentSession(AgentLink& link, std::string storedPass, PasswordPrompt askAfterRefusal)
    : m_link(link), m_storedPass(std::move(storedPass)), m_askAfterRefusal(std::move(askAfterRefusal)) {}

ExchangeStatus AgentSession::Request(int32_t command, int32_t size, void* payload) {
    // A failed exchange may already have copied a damaged answer into the payload.
    std::vector<uint8_t> request;
    // The request is copied only while a retry is still possible: there is a payload, nothing has
    // been answered yet, and a prompt remains.
    if (size > 0 && !m_answeredOnce && m_askAfterRefusal)
        request.assign(static_cast<uint8_t*>(payload), static_cast<uint8_t*>(payload) + size);

    ExchangeStatus status = m_link.Exchange(m_storedPass, command, size, payload);
    if (status == ExchangeStatus::NoAnswer && !m_answeredOnce && m_askAfterRefusal) {
        // The prompt is moved out and cleared before it runs, so a second refusal never asks
        // again, even if no password was typed.
        auto ask = std::move(m_askAfterRefusal);
        m_askAfterRefusal = nullptr;
        if (auto stored = ask()) {
            m_storedPass = *stored;
            if (!request.empty())
                std::memcpy(payload, request.data(), request.size());
            status = m_link.Exchange(m_storedPass, command, size, payload);
        }
    }
    if (status == ExchangeStatus::Ok)
        m_answeredOnce = true;
    return status;
}

} // namespace zentrova::ctl
