#pragma once
// What a NUT protocol session needs of the bridge: the UPSes and their cached values, the users,
// and the record of who logged in to which UPS. The server supplies the real one; tests a table.
#include "shared/LineCache.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::nut {

class NutBackend {
public:
    virtual ~NutBackend() = default;
    // name and description of every UPS, in line order
    virtual std::vector<std::pair<std::string, std::string>> Upses() const = 0;
    // Null for an unknown UPS.
    virtual std::shared_ptr<const LineSnapshot> Snapshot(const std::string& ups) const = 0;
    virtual bool CheckUser(const std::string& name, const std::string& password) const = 0;
    virtual bool AnonymousRead() const = 0;
    virtual bool TlsConfigured() const = 0;
    // Addresses of the clients logged in to ups.
    virtual std::vector<std::string> Logins(const std::string& ups) const = 0;
    virtual void AddLogin(const std::string& ups, const std::string& peer) = 0;
    virtual void RemoveLogin(const std::string& ups, const std::string& peer) = 0;
};

} // namespace zentrova::nut
