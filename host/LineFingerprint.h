#pragma once
// What an agent reads of the configuration at start and keeps: its line's section (the connection,
// the listening address, the password digest, the protective and the mail settings, each with the
// default the agent completes it with), the keys of section Harvola it reads once (the serial and
// SNMP ones, the notification service's address, the certificate check of the SMTP server), and
// the device its COM name maps to. A reload restarts a line only when this changed, so an unchanged line keeps running
// (and keeps, during a mains failure, its time on battery).
#include "shared/ConfiguredLines.h"

#include <string>

namespace zentrova {

std::string LineFingerprint(const ConfiguredLines& config, int line);

} // namespace zentrova
