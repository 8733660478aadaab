#pragma once
// The agents whose certificates the user vouched for: ~/.config/zentrova/known_agents, one
// "address:port fingerprint" a line (as SSH keeps its known hosts). Lines that are not entries
// (comments, blanks) are kept when an entry is added.
#include <optional>
#include <string>

namespace zentrova::ctl {

class KnownAgents {
public:
    explicit KnownAgents(std::string path) : m_path(std::move(path)) {}

    // $XDG_CONFIG_HOME/zentrova/known_agents, else ~/.config/zentrova/known_agents.
    static std::string DefaultPath();
    static std::string Key(const std::string& host, int port);

    const std::string& Path() const { return m_path; }
    std::optional<std::string> Find(const std::string& host, int port) const;
    // Adds or replaces the agent's entry; false with error when the file cannot be written.
    bool Pin(const std::string& host, int port, const std::string& fingerprint, std::string& error) const;

private:
    std::string m_path;
};

} // namespace zentrova::ctl
