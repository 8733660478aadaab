#pragma once
// The bridge behind every NUT session: the cached lines, the users file and the logins.
// Sessions run on the server thread only; the caches are read through their own locks; CheckUser
// runs on the server's password checkers.
#include "shared/LineCache.h"
#include "nut/NutBackend.h"
#include "nut/NutConfig.h"

#include <sys/types.h>

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::nut {

class BridgeBackend : public NutBackend {
public:
    explicit BridgeBackend(const NutConfig& config);

    void StartPolling();
    void StopPolling();
    const std::vector<std::unique_ptr<LineCache>>& Caches() const { return m_caches; }

    std::vector<std::pair<std::string, std::string>> Upses() const override;
    std::shared_ptr<const LineSnapshot> Snapshot(const std::string& ups) const override;
    bool CheckUser(const std::string& name, const std::string& password) const override;
    bool AnonymousRead() const override { return m_anonymousRead; }
    bool TlsConfigured() const override { return m_tls; }
    std::vector<std::string> Logins(const std::string& ups) const override;
    void AddLogin(const std::string& ups, const std::string& peer) override;
    void RemoveLogin(const std::string& ups, const std::string& peer) override;

    void SetTlsConfigured(bool on) { m_tls = on; }

private:
    // Reads the users file again when it changed (a new user, or a new mode or owner that makes
    // it acceptable or not), so that needs no restart. Called with m_usersMutex held.
    void RefreshUsers() const;

    std::vector<std::unique_ptr<LineCache>> m_caches;
    const std::string m_usersPath;
    const bool m_anonymousRead;
    bool m_tls = false;
    mutable std::mutex m_usersMutex; // guards m_users, m_usersSeen, m_usersError
    mutable std::map<std::string, std::string> m_users;
    mutable std::string m_usersSeen;                  // inode, mode, owner, size, mtime of the file last read
    mutable std::string m_usersError;                 // the last refusal, said once
    std::multimap<std::string, std::string> m_logins; // ups -> peer
};

} // namespace zentrova::nut
