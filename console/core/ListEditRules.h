#pragma once
// Rules of the list editor that do not need a window: the password hook and the checks of an
// agent's address.
#include "console/core/UpsSlots.h"

#include <optional>
#include <string>

namespace zentrova::console {

// The password a posted row stores. remembered is the row's stored form when editing began
// (nothing for a new row). An unchanged value is kept as it is; anything else typed is replaced by
// its AcPassHash; an empty password stays empty.
std::string PasswordToStore(const std::optional<std::string>& remembered, const std::string& posted);

// Why an endpoint cannot be asked at all (not a dotted IPv4 address, a port outside 1 ... 65535),
// as the text its row shows; nothing when it can.
std::optional<std::string> EndpointProblem(const SlotEndpoint& endpoint);

} // namespace zentrova::console
