#include "console/core/ConsoleSiteKeys.h"

#include "shared/Tini.h"

namespace zentrova::console {
namespace {

std::string WebAddress(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '/' || text.back() == '\t'))
        text.pop_back();
    size_t start = text.find_first_not_of(" \t");
    text = start == std::string::npos ? std::string() : text.substr(start);
    if (text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0)
        return {};
    return text;
}

} // namespace

ConsoleSiteKeys ConsoleSiteKeys::Read(const std::string& kivraIni) {
    Tini ini(kivraIni);
    ConsoleSiteKeys keys;
    keys.UpdateSite = WebAddress(ini.ReadString("Main", "UpdateSite", ""));
    keys.WebSite = WebAddress(ini.ReadString("Main", "WebSite", ""));
    keys.NotifyServiceSite = WebAddress(ini.ReadString("Main", "NotifyServiceSite", ""));
    return keys;
}

std::string ConsoleSiteKeys::Join(const std::string& base, const char* path) {
    if (base.empty())
        return {};
    return base + (path[0] == '/' ? "" : "/") + path;
}

bool ConsoleSiteKeys::WriteStartHide(const std::string& kivraIni, int value) {
    Tini ini(kivraIni);
    return ini.WriteInteger("Main", "StartHide", value);
}

} // namespace zentrova::console
