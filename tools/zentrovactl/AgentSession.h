#pragma once
// The requests of one run of the command-line client, all with one stored password. When the
// agent ignores the first request (which is how it refuses a password) and a person is there to
// type one, the session asks once and repeats the request with it.
#include "tools/zentrovactl/AgentLink.h"

#include <functional>
#include <optional>
#include <string>

namespace zentrova::ctl {

class AgentSession {
public:
    // Gives the stored form of a password typed on request, or nothing when none was typed.
    using PasswordPrompt = std::function<std::optional<std::string>()>;

    AgentSession(AgentLink& link, std::string storedPass, PasswordPrompt askAfterRefusal = {});

    ExchangeStatus Request(int32_t command, int32_t size, void* payload);
    template <typename Record>
    ExchangeStatus Request(int32_t command, Record& record) {
        return Request(command, static_cast<int32_t>(sizeof record), &record);
    }

    const AgentLink& Link() const { return m_link; }

private:
    AgentLink& m_link;
    std::string m_storedPass;
    PasswordPrompt m_askAfterRefusal; // emptied once used: a person is asked at most once
    bool m_answeredOnce = false;      // after a first answer a silence is no longer about the password
};

} // namespace zentrova::ctl
