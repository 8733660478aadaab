#pragma once
// The one-time look at the agents a minute after start: what to warn about, which help page to
// open, whether to start the host service, and the version check's question and answer.
#include "console/core/UpsListTable.h"
#include "console/core/UpsSlots.h"

#include <string>
#include <string_view>

namespace zentrova::console {

struct WatchInput {
    int UpsRows = 0;        // rows that are not groups
    bool AnyReady = false;  // some slot has data and its UPS connected
    bool AnyServer = false; // some agent has answered at least once
    std::string Names;      // the rows' names joined, trimmed, "N/A" when empty, first 30 characters
};

enum class WatchWarning { None, ServiceStopped, NoAgentAnswer, UpsNotReached };

struct WatchVerdict {
    WatchWarning Warning = WatchWarning::None;
    bool StartService = false;
    int HelpContext = 0; // 0: no help page
    std::string Caption, Text;
};

class StatusWatch {
public:
    static WatchInput Collect(const UpsListTable& table, const UpsSlots& slots);
    // Whether the service state matters for the verdict (it is asked on a worker only then).
    static bool NeedsService(const WatchInput& in) { return in.UpsRows > 0 && !in.AnyServer; }
    static WatchVerdict Verdict(const WatchInput& in, bool serviceInstalled, int serviceState);

    static bool CheckVersion(const WatchInput& in) { return in.UpsRows > 0; }
    // The query of the version check: c, srd, rd, ver, ups, percent-encoded UTF-8.
    static std::string VersionQuery(const WatchInput& in, const std::string& version);
    // An outside answer made fit for one status pane: the first line, trimmed, printable characters
    // only, at most 40 characters (UTF-8 kept whole).
    static std::string SanitizeAnswer(std::string_view raw);
    // "Доступна новая версия <answer>" when the sanitised answer names another version, else empty.
    static std::string NewVersionNotice(std::string_view raw, const std::string& version);
};

} // namespace zentrova::console
