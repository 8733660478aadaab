/*
 * Asks xdg-mime for the default handler of a MIME type, waiting at most three seconds. Output that
 * names a .desktop file means yes and other output means no; a program that did not start or did
 * not exit gives no answer.
 */
#include "console/core/DesktopHandler.h"

#include "shared/ProcessRunner.h"

#include <chrono>

namespace zentrova::console {

std::optional<bool> DesktopHandler::HasDefault(const std::string& mimeType) {
    RunResult r = RunAndWait({"xdg-mime", "query", "default", mimeType}, std::chrono::seconds(3), true);
    if (!r.started || !r.exited)
        return std::nullopt;
    return r.output.find(".desktop") != std::string::npos;
}

} // namespace zentrova::console
