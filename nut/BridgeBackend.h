#pragma once
// The bridge behind every NUT session: the cached lines, the users file and the logins.
// Sessions run on the server thread only; the caches are read through their own locks.
#include "shared/LineCache.h"
#include "nut/NutBackend.h"
#include "nut/NutConfig.h"

#include <sys/types.h>

#include <ctime>
#include <map>
#include <memory>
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
    // Reads the users file again when it changed, so a user added with zentrovactl needs no restart.
    void RefreshUsers() const;

    std::vector<std::unique_ptr<LineCache>> m_caches;
    const std::string m_usersPath;
    const bool m_anonymousRead;
    bool m_tls = false;
    mutable std::map<std::string, std::string> m_users;
    mutable timespec m_usersMtime{-1, 0};
    mutable ino_t m_usersInode = 0;
    std::multimap<std::string, std::string> m_logins; // ups -> peer
};

} // namespace zentrova::nut
