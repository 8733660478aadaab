#pragma once
// What the web gateway reads of the agents' configuration file (Data/Tessbar.ini): the UPS lines
// and its own section [Web], through the shared reader of the front ends' sections (the NUT
// bridge's [Nut] is read alike). Users holds crypt(3) hashes in the bridge's file format; HTTPS
// with both Certificate and Key.
#include "shared/FrontEndConfig.h"

namespace zentrova::web {

constexpr int kDefaultWebPort = 8930;

using WebConfig = FrontEndConfig;

} // namespace zentrova::web
