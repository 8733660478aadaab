#include "console/core/ConsoleSiteKeys.h"

#include "shared/Cp1251.h"
#include "shared/FileIo.h"
#include "shared/IniSections.h"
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
    // One read of the file, indexed by section: the list's thousands of rows share this file, and a
    // whole parse per key made the start of a big list several times slower.
    ConsoleSiteKeys keys;
    FileImage image = ReadImage(kivraIni, Tini::kMaxFileSize);
    if (image.status != ReadStatus::Ok)
        return keys;
    const IniSections doc(image.bytes);
    auto address = [&](const char* key) {
        auto value = doc.Get("Main", key);
        return value ? WebAddress(Cp1251ToUtf8(*value)) : std::string();
    };
    keys.UpdateSite = address("UpdateSite");
    keys.WebSite = address("WebSite");
    keys.NotifyServiceSite = address("NotifyServiceSite");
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
