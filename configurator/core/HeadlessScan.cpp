/*
 * Runs the UPS search from the command line without a window. It parses the arguments, loads the
 * configuration into a UpsLineTable and stops the agent service. It then searches the serial and
 * Modbus ports, or asks one SNMP address, and can add the finds as new lines and save the file.
 * PrintingHost receives the search's log lines, status and finds; the result goes to the output
 * stream as tab-separated lines or one JSON object. The exit code is 2 for bad arguments, an
 * unreadable file or a failed save, 1 when nothing was found, and 0 otherwise.
 */
#include "configurator/core/HeadlessScan.h"

#include "configurator/core/ConfigFile.h"
#include "configurator/core/ModelReport.h"
#include "configurator/core/ServiceGuard.h"
#include "configurator/core/UpsLineTable.h"
#include "configurator/core/UpsSearch.h"
#include "shared/ConfigCheck.h"
#include "shared/JsonText.h"
#include "shared/TextUtils.h"
#include "shared/Tini.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace zentrova::tessbar {
namespace {

// Prints each log line once it is final (the next line started), as a terminal cannot replace it.
// With progress, the status (the port being probed) stands below them on a line of its own that
// each new status overwrites.
class PrintingHost : public SearchHost {
public:
    PrintingHost(FILE* log, bool progress) : m_log(log), m_progress(progress) {}
    ~PrintingHost() override { Flush(); }
    // A new line makes the pending one final, so the pending one is printed before being replaced.
    void AppendLine(const std::string& line) override {
        Flush();
        m_last = line;
        m_pending = true;
    }
    // Only the pending line is replaced; anything already printed stays.
    void ReplaceLastLine(const std::string& line) override {
        m_last = line;
        m_pending = true;
    }
    void Status(const std::string& text) override {
        // Without progress, statuses are dropped; an empty status only clears the one shown.
        if (!m_progress)
            return;
        ClearProgress();
        if (!text.empty()) {
            // Printed without a newline, so the next status or log line can overwrite it.
            std::fprintf(m_log, "%s", text.c_str());
            m_progressShown = true;
        }
        std::fflush(m_log);
    }
    void Found(const FoundUps& ups) override { found.push_back(ups); }
    void RowAnswered(int) override {}
    void Flush() {
        // An empty pending line is dropped rather than printed as a blank line.
        if (m_pending && !m_last.empty()) {
            ClearProgress();
            std::fprintf(m_log, "%s\n", m_last.c_str());
        }
        std::fflush(m_log);
        m_pending = false;
    }
    std::vector<FoundUps> found;

private:
    void ClearProgress() {
        if (m_progressShown)
            std::fputs("\r\033[K", m_log); // back to the line's start, erase to its end
        m_progressShown = false;
    }

    FILE* m_log;
    bool m_progress;
    bool m_progressShown = false;
    std::string m_last;
    bool m_pending = false;
};

} // namespace

bool WantsHeadlessScan(int argc, char** argv) {
    // "--scan" anywhere among the arguments selects the headless mode.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--scan") == 0)
            return true;
    return false;
}

HeadlessOptions ParseHeadlessOptions(int argc, char** argv) {
    HeadlessOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Already known from WantsHeadlessScan; accepted and ignored here.
        if (a == "--scan") {
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--add") {
            o.add = true;
        } else if (a == "--no-modbus") {
            o.modbus = false;
        } else if (a == "--ports" && i + 1 < argc) {
            // 0, 256 or a non-number sets the error.
            if (!ParseInt(argv[++i], o.ports) || o.ports < 1 || o.ports > 255)
                o.error = "--ports: ожидается число от 1 до 255";
        } else if (a == "--snmp" && i + 1 < argc) {
            o.snmp = argv[++i];
        } else {
            // "--ports" or "--snmp" with no value after it also lands here. Each error overwrites
            // the previous one, so only the last is reported.
            o.error = "неизвестный аргумент: " + a;
        }
    }
    return o;
}

int RunHeadlessScan(const HeadlessOptions& options, HeadlessDeps& deps) {
    if (!options.error.empty()) {
        std::fprintf(deps.log,
                     "tessbar: %s\nusage: tessbar --scan [--json] [--add] [--ports N] [--no-modbus] [--snmp CONNECT]\n",
                     options.error.c_str());
        return 2;
    }
    // The table is loaded before the readFailed check, but nothing is searched or written for an
    // unreadable file.
    ConfigLoad load = ReadConfig(deps.configFile);
    UpsLineTable table;
    table.Load(load.config);
    if (load.readFailed) {
        std::fprintf(deps.log, "tessbar: файл %s не читается\n", deps.configFile.c_str());
        return 2;
    }
    if (const std::string notice = LoadNotice(load, deps.configFile); !notice.empty())
        std::fprintf(deps.log, "tessbar: %s\n", notice.c_str());
    // The service is stopped before any port is probed; every path past this point restarts it at
    // the end.
    ServiceGuard service(deps.service);
    service.StopService();

    PrintingHost host(deps.log, deps.progress);
    std::atomic<bool> active{false};
    UpsSearch search(deps.port, deps.sleeper, host, deps.modbus, active, deps.stop);
    SearchSetup setup;
    setup.settingFile = deps.configFile;
    setup.folders = deps.folders;
    // A positive --ports overrides the file's ComPortMax.
    setup.portCount = options.ports > 0 ? options.ports : table.ComPortMax();
    for (const auto& l : table.Lines())
        setup.lineConnects.push_back(l.comPort);
    search.Prepare(setup);
    if (!options.snmp.empty()) {
        try {
            // The community comes from Community in the Harvola section, "public" when absent. An
            // exception from the SNMP call becomes a log line, so the run still reaches the output
            // and the restart.
            std::string community = ConfigurationIni(deps.configFile).ReadStringEx("Harvola", "Community", "public");
            search.ConnectSnmp(options.snmp, deps.snmp, community);
        } catch (const std::exception& e) {
            host.AppendLine(std::string("Ошибка SNMP: ") + e.what());
        }
    } else {
        search.SearchUPSonComPort();
        // The Modbus search is skipped when turned off or when a stop was requested during the
        // serial search.
        if (options.modbus && !deps.stop)
            search.SearchMODBUSUPSonComPort();
        // The message appears only when nothing was found and the table has no lines either.
        if (host.found.empty() && table.RowCount() == 0)
            host.ReplaceLastLine("ИБП не найдены...");
    }
    // Prints the last pending log line, which no later line would make final.
    host.Flush();

    std::string defaultPass; // no default password without a window
    // lineOf[i] is the 1-based table row the i-th find became, or 0 if it was not added.
    std::vector<int> lineOf(host.found.size(), 0);
    bool saveFailed = false;
    if (options.add && !host.found.empty()) {
        ModelReporter reporter(Tini(deps.configFile).ReadString("Harvola", kModelReportUrlKey, ""));
        for (size_t i = 0; i < host.found.size(); ++i) {
            const FoundUps& f = host.found[i];
            if (table.AddFound(f.connect, f.name, defaultPass)) {
                // The new row is the last one, so its number is the row count right after the add;
                // a find AddFound declines keeps 0.
                lineOf[i] = table.RowCount();
                reporter.Report(f.name);
                if (!f.mapCom.empty())
                    table.AddComPortMapping(f.mapCom, f.mapDevice);
            }
        }
        // Without a window nobody can be asked: a disabled line's section is never written over.
        ConfigSave saved = SaveConfig(deps.configFile, table.Config());
        if (!saved.ok) {
            std::fprintf(deps.log, "tessbar: %s\n", saved.error.c_str());
            saveFailed = true;
            std::fill(lineOf.begin(), lineOf.end(), 0); // nothing was added
        }
    }

    if (options.json) {
        std::string s = "{\"found\":[";
        for (size_t i = 0; i < host.found.size(); ++i) {
            const FoundUps& f = host.found[i];
            if (i)
                s += ",";
            s += "{\"connect\":" + JsonQuote(f.connect) + ",\"name\":" + JsonQuote(f.name);
            if (!f.mapCom.empty())
                s += ",\"device\":" + JsonQuote(f.mapDevice);
            // The address and port come from the table row the find became.
            if (lineOf[i] > 0) {
                const UpsLine& l = table.Lines()[static_cast<size_t>(lineOf[i] - 1)];
                s += ",\"line\":" + std::to_string(lineOf[i]) + ",\"address\":" + JsonQuote(l.serverIp) +
                     ",\"port\":" + std::to_string(l.udpPort);
            }
            s += "}";
        }
        s += "],\"saved\":";
        // saved is true when adding was asked for, something was found and the save succeeded,
        // even if AddFound took none of the finds.
        s += options.add && !host.found.empty() && !saveFailed ? "true" : "false";
        s += "}\n";
        std::fputs(s.c_str(), deps.out);
    } else {
        for (size_t i = 0; i < host.found.size(); ++i) {
            const FoundUps& f = host.found[i];
            std::string line = f.connect + "\t" + f.name;
            if (!f.mapCom.empty())
                line += "\t" + f.mapDevice;
            if (lineOf[i] > 0) {
                const UpsLine& l = table.Lines()[static_cast<size_t>(lineOf[i] - 1)];
                line += "\tUps" + std::to_string(lineOf[i]) + " " + l.serverIp + ":" + std::to_string(l.udpPort);
            }
            std::fprintf(deps.out, "%s\n", line.c_str());
        }
    }
    std::fflush(deps.out);
    // Restarted before every return below, including after a failed save.
    service.StartService();
    if (saveFailed)
        return 2;
    return host.found.empty() ? 1 : 0;
}

} // namespace zentrova::tessbar
