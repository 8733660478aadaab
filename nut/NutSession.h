#pragma once
// One client of the NUT network protocol, read-only: a line in, the answer out. Words, quoting
// and answers follow the protocol's public description; every answer ends in a bare LF. The
// transport (plain TCP or TLS, line length, back-pressure) is the server's.
#include "nut/NutBackend.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::nut {

struct SessionReply {
    std::string text;
    bool close = false;    // after sending text
    bool startTls = false; // after sending text, the connection switches to TLS
    // Nothing answered yet: the line needs the password checked first (see DeferChecks); the
    // server hands it the same line again once SetCheckResult told the outcome.
    bool awaitCheck = false;
};

// How a deferred password check ended. Refused: not checked at all (the address is guessing or the
// checkers are busy); this request is denied, a later one is checked again.
enum class CheckResult { Right, Wrong, Refused };

// The words of a request line: blanks separate, "..." groups, \" and \\ escape. Nothing for an
// unterminated quote.
std::optional<std::vector<std::string>> SplitRequest(std::string_view line);
// A value as the protocol quotes it: "..." with " and \ escaped and every control character a blank.
std::string QuoteValue(std::string_view value);

class NutSession {
public:
    static constexpr const char* kNetVersion = "1.2";

    NutSession(NutBackend& backend, std::string peer);
    ~NutSession();
    NutSession(const NutSession&) = delete;
    NutSession& operator=(const NutSession&) = delete;

    SessionReply Handle(std::string_view line);
    // Told by the server once TLS runs, so a second STARTTLS is refused.
    void SetTlsActive() { m_tls = true; }
    // From now on a request that needs the password checked answers awaitCheck instead of hashing
    // on the caller's thread.
    void DeferChecks() { m_deferChecks = true; }
    const std::string& User() const { return *m_user; }
    const std::string& Password() const { return *m_password; }
    void SetCheckResult(CheckResult result);

private:
    SessionReply Answer(std::string_view line);
    std::string Get(const std::vector<std::string>& w);
    std::string List(const std::vector<std::string>& w);
    std::string Login(const std::vector<std::string>& w);
    bool Authenticated();
    bool MayRead();
    // The UPS's fresh variables, or the ERR line in error.
    std::shared_ptr<const LineSnapshot> Fresh(const std::string& ups, std::string& error);

    NutBackend& m_backend;
    const std::string m_peer;
    std::optional<std::string> m_user, m_password;
    std::optional<bool> m_authenticated; // checked once: a hash costs milliseconds by design
    std::string m_loggedInUps;
    bool m_tls = false;
    bool m_deferChecks = false;
    bool m_checkNeeded = false; // set while handling a line that found no check result
    bool m_refusedOnce = false;
};

} // namespace zentrova::nut
