/*
 * Checks the list editor makes on a posted row: which form of the password to store, and whether
 * the agent's address and port can be used at all.
 */
#include "console/core/ListEditRules.h"

#include "shared/AcPassHash.h"

#include <arpa/inet.h>

namespace zentrova::console {

std::string PasswordToStore(const std::optional<std::string>& remembered, const std::string& posted) {
    // A value equal to the remembered one is already the stored hash; hashing it again would
    // change it.
    if (remembered && *remembered == posted)
        return posted;
    return posted.empty() ? std::string() : AcPassHash(posted);
}

std::optional<std::string> EndpointProblem(const SlotEndpoint& endpoint) {
    in_addr address{};
    // inet_pton returns 1 only for a dotted IPv4 address here, so a host name is refused as well.
    if (endpoint.Ip.empty() || inet_pton(AF_INET, endpoint.Ip.c_str(), &address) != 1)
        return "Неверный IP адрес агента: \"" + endpoint.Ip + "\". Исправьте его в списке ИБП.";
    if (endpoint.IpPort < 1 || endpoint.IpPort > 65535)
        return "Неверный TCP порт агента: " + std::to_string(endpoint.IpPort) + ". Исправьте его в списке ИБП.";
    return std::nullopt;
}

} // namespace zentrova::console
