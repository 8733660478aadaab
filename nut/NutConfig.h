#pragma once
// What the NUT bridge reads of the agents' configuration file (Data/Tessbar.ini): the UPS lines
// with their agents, and its own section [Nut], through the shared reader of such sections.
#include "shared/FrontEndConfig.h"

namespace zentrova::nut {

constexpr int kDefaultNutPort = 3493;

using NutLine = CachedLine;
using NutConfig = FrontEndConfig; // Users empty: nobody may LOGIN; STARTTLS only with Certificate and Key
using zentrova::ListenAddress;

inline std::optional<NutConfig> ReadNutConfig(const std::string& path, std::string& error) {
    return ReadFrontEndConfig(path, "Nut", kDefaultNutPort, error);
}
inline std::optional<std::vector<ListenAddress>> ParseListen(const std::string& text,
                                                             int defaultPort = kDefaultNutPort) {
    return zentrova::ParseListen(text, defaultPort);
}

} // namespace zentrova::nut
