/*
 * Carries out each action of the control tool against an agent and returns the tool's exit code.
 * Run dispatches by action. Each handler sends requests through m_env.session and passes any
 * non-Ok status to Failure, which prints the reason and picks the exit code. The clock, command
 * ids, sleeping, password readers and link opening come from the environment when they are set
 * there. A UPS command first reads the state, the settings when needed and the log row count. It
 * then sends the command through CommandPoller and reads the new log rows to judge whether the
 * agent refused it.
 */
#include "tools/zentrovactl/Zentrovactl.h"

#include "shared/ConfiguredLines.h"
#include "shared/ExchData.h"
#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "shared/FileIo.h"
#include "shared/JsonText.h"
#include "shared/NutUsersFile.h"
#include "shared/ProgramFolder.h"
#include "shared/TextUtils.h"
#include "shared/Tini.h"
#include "shared/TlsIdentity.h"
#include "shared/UpsCodeTexts.h"
#include "tools/zentrovactl/AgentConfigFile.h"
#include "tools/zentrovactl/CommandPoller.h"
#include "tools/zentrovactl/CommandReport.h"
#include "shared/MetricsFormat.h"
#include "tools/zentrovactl/SettingDescriptions.h"
#include "tools/zentrovactl/StateFormat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>

namespace zentrova::ctl {
namespace {

using Action = CtlCommandLine::Action;

// Command ids are drawn uniformly from 0 to this value inclusive.
constexpr int32_t kMaxCmdId = 99'999'999;
constexpr int32_t kClearLogSize = 260; // the agent takes any size; consoles have always sent a log line's

std::string Endpoint(const CtlCommandLine& cmd) {
    // An address containing ':' is an IPv6 address and is put in brackets so the port separator
    // stays clear; host ::1 with port 4000 gives [::1]:4000.
    std::string host = cmd.host.find(':') != std::string::npos ? "[" + cmd.host + "]" : cmd.host;
    return host + ":" + std::to_string(cmd.port);
}

// Counts UTF-8 code points by counting each byte that is not a continuation byte (10xxxxxx); "ё"
// is two bytes but counts as 1.
size_t Utf8Length(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Each row is written as row number;importance as an integer;text, one row per output line.
void PrintLogRow(std::ostream& out, int rowNo, const TUpsLogLine& line) {
    out << rowNo << ';' << static_cast<int>(line.Importance) << ';' << line.RowText.Load() << '\n';
}

} // namespace

Zentrovactl::Zentrovactl(Environment env) : m_env(std::move(env)) {}

int Zentrovactl::Run(const CtlCommandLine& cmd) {
    switch (cmd.action) {
    case Action::Help:
        m_env.out << UsageText();
        return kExitOk;
    case Action::State:
        return State(cmd);
    case Action::List:
        return List(cmd);
    case Action::Log:
        return Log(cmd);
    case Action::ClearLog:
        return ClearLog(cmd);
    case Action::Settings:
    case Action::SettingsSet:
        return Settings(cmd);
    case Action::UpsCommand:
        return UpsCommand(cmd);
    case Action::SettingsDescribe:
        m_env.out << FormatSettingDescriptions();
        return kExitOk;
    case Action::HashPassword:
        return HashPassword(cmd);
    case Action::ConfigSetPassword:
        return ConfigSetPassword(cmd);
    case Action::Metrics:
        return Metrics(cmd);
    case Action::NutUserAdd:
        return NutUserAdd(cmd);
    case Action::TlsFingerprint:
        return TlsFingerprint(cmd);
    case Action::ConfigSetTls:
        return ConfigSetTls(cmd);
    case Action::MailSettings:
    case Action::MailSettingsSet:
        return RunMailSettings(m_env.session, cmd.mailAssignments, cmd.json, m_env.out, m_env.err,
                               [&](ExchangeStatus status) { return Failure(cmd, status); });
    }
    // Reached only for an action value outside the cases above.
    return kExitFailed;
}

// Ok maps to kExitOk, so a caller can pass any status straight through and return the result.
int Zentrovactl::Failure(const CtlCommandLine& cmd, ExchangeStatus status) {
    switch (status) {
    case ExchangeStatus::Ok:
        return kExitOk;
    case ExchangeStatus::NoAgent:
        m_env.err << "zentrovactl: " << ExchangeClient::kNoAgentText << " Нет соединения с агентом " << Endpoint(cmd)
                  << ". Проверьте, что агент (nodrik) запущен, и адрес и порт в --agent.\n";
        return kExitNoAgent;
    case ExchangeStatus::NoAnswer:
        m_env.err << "zentrovactl: " << ExchangeClient::kBadAnswerText << " Агент " << Endpoint(cmd)
                  << " принял соединение, но не ответил: неверный пароль доступа или другая версия протокола. "
                     "Укажите пароль (--password, ZENTROVA_PASSWORD или --ask-password) или проверьте версию "
                     "агента; при медленной сети увеличьте --timeout.\n";
        return kExitNoAnswer;
    case ExchangeStatus::TooLarge:
        m_env.err << "zentrovactl: запрос не помещается в пакет обмена; это ошибка программы.\n";
        return kExitFailed;
    case ExchangeStatus::Untrusted: {
        // The status carries no fingerprints; the link keeps those from the refused handshake, and
        // they are read back here.
        const TlsPeerCheck check = m_env.session.Link().TlsRefusal();
        m_env.err << "zentrovactl: сертификат агента " << Endpoint(cmd)
                  << " не подтверждён ни удостоверяющим центром, ни сохранённым отпечатком; запрос не отправлен.\n"
                  << "Отпечаток SHA-256: " << check.seen
                  << "\nСверьте его с выводом «zentrovactl tls fingerprint N» на машине агента и, если совпадает, "
                     "повторите команду с --trust-new.\n";
        return kExitUntrusted;
    }
    case ExchangeStatus::CertificateChanged: {
        const TlsPeerCheck check = m_env.session.Link().TlsRefusal();
        m_env.err << "zentrovactl: ВНИМАНИЕ: агент " << Endpoint(cmd)
                  << " показал другой сертификат, чем сохранённый; запрос не отправлен.\n"
                  << "Сохранённый отпечаток SHA-256: " << check.pinned
                  << "\nПоказанный отпечаток SHA-256: " << check.seen
                  << "\nЕсли ключ агента заменили намеренно, сверьте новый отпечаток с выводом «zentrovactl tls "
                     "fingerprint N» на машине агента, удалите строку агента из known_agents и повторите команду с "
                     "--trust-new.\n";
        return kExitCertificateChanged;
    }
    }
    return kExitFailed;
}

int32_t Zentrovactl::NewCmdId() {
    if (m_env.newCmdId)
        return m_env.newCmdId();
    // The generator is seeded once, on first use, and later calls continue the same sequence.
    static std::mt19937 random(std::random_device{}());
    return std::uniform_int_distribution<int32_t>(0, kMaxCmdId)(random);
}

int Zentrovactl::State(const CtlCommandLine& cmd) {
    TUpsState state{};
    if (auto status = m_env.session.Request(kCmdGetUpsState, state); status != ExchangeStatus::Ok)
        return Failure(cmd, status);
    if (cmd.raw)
        m_env.out << (cmd.json ? FormatRawStateJson(state) : FormatRawStateText(state));
    else
        m_env.out << (cmd.json ? FormatStateJson(state, WallTime()) : FormatStateText(state, WallTime()));
    return kExitOk;
}

// Entry 0 is requested only for the line count. Entries 1..LineCount then take one request each,
// and any failure returns its exit code before anything is printed.
int Zentrovactl::List(const CtlCommandLine& cmd) {
    TUpsListEntry head{};
    head.LineNo = 0;
    if (auto status = m_env.session.Request(kCmdGetUpsList, head); status != ExchangeStatus::Ok)
        return Failure(cmd, status);
    std::vector<TUpsListEntry> lines;
    for (int32_t n = 1; n <= head.LineCount; ++n) {
        TUpsListEntry line{};
        line.LineNo = n;
        if (auto status = m_env.session.Request(kCmdGetUpsList, line); status != ExchangeStatus::Ok)
            return Failure(cmd, status);
        lines.push_back(line);
    }

    // The agent sends at most 27 characters of a connect string; a full field may have been cut.
    auto cut = [](const TUpsListEntry& l) { return Utf8Length(l.ComPort.Load()) >= l.ComPort.kCapacity; };
    if (cmd.json) {
        m_env.out << "{\n  \"LineCount\": " << head.LineCount << ",\n  \"Lines\": [";
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto& l = lines[i];
            // LineNo is the position i+1, the same number each entry was requested with.
            m_env.out << (i ? ",\n    " : "\n    ") << "{\"LineNo\": " << i + 1
                      << ", \"UPSserverIP\": " << JsonQuote(l.UPSserverIP.Load()) << ", \"UDPport\": " << l.UDPport
                      << ", \"UPSName\": " << JsonQuote(l.UPSName.Load())
                      << ", \"ComPort\": " << JsonQuote(l.ComPort.Load())
                      << ", \"ComPortMayBeCut\": " << (cut(l) ? "true" : "false") << "}";
        }
        // An empty list closes the array without a blank line, so the JSON stays well formed
        // either way.
        m_env.out << (lines.empty() ? "]\n}\n" : "\n  ]\n}\n");
        return kExitOk;
    }
    m_env.out << "Линий ИБП: " << head.LineCount << '\n';
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        m_env.out << "Ups" << i + 1 << "  " << l.UPSserverIP.Load() << ':' << l.UDPport << "  " << l.ComPort.Load()
                  << (cut(l) ? "…" : "") << "  " << l.UPSName.Load() << '\n';
    }
    if (std::any_of(lines.begin(), lines.end(), cut))
        m_env.err << "zentrovactl: агент передаёт не больше 27 символов строки подключения; «…» отмечает строки, "
                     "которые могли быть обрезаны. Полная строка: [UpsN] ComPort в Data/Tessbar.ini агента.\n";
    return kExitOk;
}

// Prints rows first..last and reuses row1 for row 1 instead of asking again. A failed fetch
// returns its exit code, and the rows already printed stay on the output. When first > last,
// nothing is printed.
int Zentrovactl::PrintLogRows(const CtlCommandLine& cmd, int first, int last, const TUpsLogLine* row1) {
    for (int k = first; k <= last; ++k) {
        if (k == 1 && row1) {
            PrintLogRow(m_env.out, 1, *row1);
            continue;
        }
        TUpsLogLine line{};
        line.RowNo = k;
        if (auto status = m_env.session.Request(kCmdGetLogLine, line); status != ExchangeStatus::Ok)
            return Failure(cmd, status);
        PrintLogRow(m_env.out, k, line);
    }
    m_env.out.flush();
    return kExitOk;
}

int Zentrovactl::Log(const CtlCommandLine& cmd) {
    // Row 1 comes first because its answer carries the number of rows. Rows beyond the count are
    // never asked for: the agent would write a placeholder row for each into its log file.
    TUpsLogLine row1{};
    row1.RowNo = 1;
    if (auto status = m_env.session.Request(kCmdGetLogLine, row1); status != ExchangeStatus::Ok)
        return Failure(cmd, status);
    const int total = row1.LogRowCount;
    // With --from the range starts there. With only --count it takes the last count rows: a total
    // of 50 with --count 20 gives first 31 and last min(50, 50) = 50. A total of 5 with --count 20
    // gives rows 1..5.
    int first = cmd.from ? cmd.from : (cmd.count ? std::max(1, total - cmd.count + 1) : 1);
    int last = cmd.count ? std::min(total, first + cmd.count - 1) : total;
    if (int rc = PrintLogRows(cmd, first, last, &row1); rc != kExitOk)
        return rc;
    if (!cmd.follow)
        return kExitOk;

    // A cleared log restarts at row 1 with a new first row; the count alone can miss a clear that
    // was followed by as many new rows as there were before.
    int seen = total;
    std::string firstRow = row1.RowText.Load();
    bool silent = false;
    // The stop flag is checked both before and after each sleep, so a stop during the wait ends
    // the loop without another request.
    while (!m_env.stopRequested()) {
        m_env.sleeper.SleepMs(kFollowIntervalMs);
        if (m_env.stopRequested())
            break;
        TUpsLogLine head{};
        head.RowNo = 1;
        // While the agent is unreachable, the waiting message appears once, and a recovery message
        // appears once when it answers again.
        if (m_env.session.Request(kCmdGetLogLine, head) != ExchangeStatus::Ok) {
            if (!silent)
                m_env.err << "zentrovactl: агент " << Endpoint(cmd) << " не отвечает, жду...\n";
            silent = true;
            continue;
        }
        if (silent)
            m_env.err << "zentrovactl: агент снова отвечает.\n";
        silent = false;
        // A smaller count, or a changed first row after rows were seen, is taken as a clear.
        // Setting seen to 0 then prints the new log from row 1.
        if (head.LogRowCount < seen || (seen > 0 && head.RowText.Load() != firstRow)) {
            m_env.err << "zentrovactl: журнал агента очищен.\n";
            seen = 0;
        }
        firstRow = head.RowText.Load();
        // A row that cannot be fetched now is tried again, from the same row, on the next pass.
        for (int k = seen + 1; k <= head.LogRowCount; ++k) {
            // Row 1 is already in head. For later rows, a failed fetch leaves seen at the last row
            // printed.
            TUpsLogLine line = head;
            if (k != 1) {
                line = {};
                line.RowNo = k;
                if (m_env.session.Request(kCmdGetLogLine, line) != ExchangeStatus::Ok)
                    break;
            }
            PrintLogRow(m_env.out, k, line);
            seen = k;
        }
        m_env.out.flush();
    }
    return kExitOk;
}

int Zentrovactl::ClearLog(const CtlCommandLine& cmd) {
    TUpsLogLine request{};
    if (auto status = m_env.session.Request(kCmdClearLog, kClearLogSize, &request); status != ExchangeStatus::Ok)
        return Failure(cmd, status);
    m_env.out << "Журнал агента очищен.\n";
    return kExitOk;
}

// Returns false with exitCode set both for a failed request and for an answer with UpsSettingReady
// 0, so callers never work on an unfilled record.
bool Zentrovactl::FetchSettings(const CtlCommandLine& cmd, TUpsSetting& setting, int& exitCode) {
    setting = {};
    if (auto status = m_env.session.Request(kCmdGetSetting, setting); status != ExchangeStatus::Ok) {
        exitCode = Failure(cmd, status);
        return false;
    }
    if (!setting.UpsSettingReady) {
        m_env.err << "zentrovactl: агент " << Endpoint(cmd)
                  << " не вернул своих настроек (UpsSettingReady = 0): он ещё запускается или не знает этого "
                     "запроса. Повторите позже.\n";
        exitCode = kExitFailed;
        return false;
    }
    return true;
}

int Zentrovactl::Settings(const CtlCommandLine& cmd) {
    TUpsSetting setting{};
    int rc = kExitOk;
    if (!FetchSettings(cmd, setting, rc))
        return rc;
    if (cmd.action == Action::SettingsSet) {
        // The agent stores the record whole, so the fields not named go back as they were read.
        ApplySettingAssignments(setting, cmd.assignments);
        TUpsSetting stored = setting;
        // The write's answer overwrites stored, so each assigned field can be compared between
        // what was sent and what the agent echoed back.
        if (auto status = m_env.session.Request(kCmdWriteSetting, stored); status != ExchangeStatus::Ok)
            return Failure(cmd, status);
        for (const auto& a : cmd.assignments) {
            std::string want = GetSettingField(setting, *a.field), got = GetSettingField(stored, *a.field);
            if (!stored.UpsSettingReady || want != got) {
                m_env.err << "zentrovactl: агент не сохранил " << a.field->key << '=' << want << " (в ответе: " << got
                          << "). Проверьте, что агент может записать свой файл настроек.\n";
                return kExitFailed;
            }
        }
        // The printout shows the record as the agent returned it, not only what was asked for.
        setting = stored;
    }
    m_env.out << (cmd.json ? FormatSettingsJson(setting) : FormatSettingsText(setting));
    return kExitOk;
}

std::string Zentrovactl::WallTime() {
    if (m_env.wallTime)
        return m_env.wallTime();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    // Local time as YYYY-MM-DD HH:MM:SS, whose 19 characters fit the 32-byte buffer.
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

// Row 1 is fetched only for the row count its answer carries.
bool Zentrovactl::LogRowCount(const CtlCommandLine& cmd, int& count, int& exitCode) {
    TUpsLogLine row1{};
    row1.RowNo = 1;
    if (auto status = m_env.session.Request(kCmdGetLogLine, row1); status != ExchangeStatus::Ok) {
        exitCode = Failure(cmd, status);
        return false;
    }
    count = row1.LogRowCount;
    return true;
}

int Zentrovactl::ReportCommandRows(const CtlCommandLine& cmd, int countBefore) {
    TUpsLogLine row1{};
    row1.RowNo = 1;
    if (m_env.session.Request(kCmdGetLogLine, row1) != ExchangeStatus::Ok) {
        m_env.err << "zentrovactl: агент " << Endpoint(cmd) << " выполнил команду " << cmd.command
                  << ", но не отдал журнал; результат не проверен (zentrovactl log --count 20).\n";
        return kExitFailed;
    }
    // A log cleared meanwhile starts again at row 1.
    const int first = row1.LogRowCount < countBefore ? 1 : countBefore + 1;
    bool refused = false;
    for (int k = first; k <= row1.LogRowCount; ++k) {
        TUpsLogLine line = row1;
        if (k != 1) {
            line = {};
            line.RowNo = k;
            if (m_env.session.Request(kCmdGetLogLine, line) != ExchangeStatus::Ok)
                break;
        }
        PrintLogRow(m_env.out, k, line);
        // Each new row is printed and checked, so a refusal in any of them makes the exit code
        // kExitRefused.
        refused = refused || IsRefusalRow(line.RowText.Load());
    }
    if (refused) {
        m_env.err << "zentrovactl: команда " << cmd.command
                  << " не выполнена: агент записал в журнал отказ (строка выше).\n";
        return kExitRefused;
    }
    return kExitOk;
}

void Zentrovactl::AwaitSelfTestResult(const CtlCommandLine& cmd) {
    // The result shows in the state once the agent has polled the UPS again, every few seconds;
    // the state carries no time of its own, so the client watches it for a bounded while.
    constexpr int64_t kWatchMs = 6000;
    const int64_t start = m_env.nowMs();
    // The watch lasts at most 6 s, or less when --wait is shorter (--wait 2 gives 2000 ms). The
    // loop always sends at least one request before it checks the time.
    const int64_t watch = std::min<int64_t>(kWatchMs, int64_t{cmd.waitSeconds} * 1000);
    TUpsState state{};
    bool have = false;
    while (true) {
        TUpsState now{};
        if (m_env.session.Request(kCmdGetUpsState, now) == ExchangeStatus::Ok) {
            state = now;
            have = true;
            // The replace-battery lamp ends the watch at once; otherwise the last state read is
            // reported when the time runs out.
            if (now.LedReplaceBattery)
                break;
        }
        if (m_env.nowMs() - start >= watch)
            break;
        m_env.sleeper.SleepMs(CommandPoller::kPollMs);
    }
    if (!have) {
        m_env.out << "Команда выполнена: selftest; состояние после теста не прочитано.\n";
        return;
    }
    m_env.out << "Результат самотестирования: "
              << (state.LedReplaceBattery ? "требуется замена батарей" : "замена батарей не требуется") << "; "
              << StatusText(state) << '\n';
}

int Zentrovactl::UpsCommand(const CtlCommandLine& cmd) {
    const int32_t index = cmd.commandIndex;
    // Answering an event and a test mail are the agent's own business; everything else goes to the UPS.
    const bool needsUps = index != 41 && index != 51;
    TUpsState before{};
    if (auto status = m_env.session.Request(kCmdGetUpsState, before); status != ExchangeStatus::Ok)
        return Failure(cmd, status);
    // DataInUpsStateIsReady tells an agent that has not polled the UPS yet from one that has lost
    // it, and each case gets its own message.
    if (needsUps && (!before.DataInUpsStateIsReady || !before.UPSReady)) {
        m_env.err << "zentrovactl: "
                  << (before.DataInUpsStateIsReady ? "у агента " + Endpoint(cmd) + " нет связи с ИБП"
                                                   : "агент " + Endpoint(cmd) + " ещё не опросил ИБП")
                  << "; команда " << cmd.command
                  << " не отправлена. Проверьте кабель и питание ИБП (zentrovactl state, zentrovactl log --count "
                     "20).\n";
        return kExitNoUps;
    }
    // An answer is refused here, without sending, when the state shows no open event.
    if (index == 41 && !AnyEventOpen(before)) {
        m_env.err << "zentrovactl: ни одно событие (сбой питания, перегрев, планировщик) не ждёт ответа; ответ не "
                     "отправлен.\n";
        return kExitRefused;
    }
    std::optional<double> oldValue;
    TUpsSetting setting{};
    const UpsSettingField* pauseField = nullptr;
    if (cmd.step) {
        // A step tied to a setting key takes its old value from the agent's settings, parsed as an
        // integer, and that value is left empty if parsing fails. Other steps take it from
        // StepValueBefore applied to the state just read.
        if (cmd.step->settingKey) {
            int rc = kExitOk;
            if (!FetchSettings(cmd, setting, rc))
                return rc;
            pauseField = FindSettingField(cmd.step->settingKey);
            int n = 0;
            if (pauseField && ParseInt(GetSettingField(setting, *pauseField), n))
                oldValue = n;
        } else {
            oldValue = StepValueBefore(*cmd.step, before);
        }
    }
    int countBefore = 0;
    // The row count is taken after every check and just before sending, so ReportCommandRows later
    // shows only the rows written since.
    if (int rc = kExitOk; !LogRowCount(cmd, countBefore, rc))
        return rc;

    TUpsCommand command{};
    command.CmdId = NewCmdId();
    command.CommandIndex = index;
    command.sParam.Store(cmd.sParam);
    command.iParam = cmd.iParam;
    // Only for this command is the poller told that the agent will stop answering for a while.
    const bool serverStops = index == kCmdAdaptBatteryHealth;
    if (serverStops)
        m_env.err << "zentrovactl: процедура займёт несколько минут, агент всё это время не отвечает; ожидание "
                  << cmd.waitSeconds << " с (--wait).\n";

    CommandPoller poller(m_env.session, m_env.sleeper, m_env.nowMs);
    auto outcome = poller.Run(command, std::chrono::seconds(cmd.waitSeconds), serverStops);
    switch (outcome.kind) {
    case CommandPoller::Outcome::FirstSendFailed:
        return Failure(cmd, outcome.status);
    case CommandPoller::Outcome::Executed: {
        // The rows are reported first, but a lost UPS link takes precedence over their exit code,
        // so both messages can appear.
        const int rowsRc = ReportCommandRows(cmd, countBefore);
        TUpsState after{};
        // Only a state that was read, has data and shows no UPS counts as a lost link; a failed
        // read here does not.
        if (needsUps && m_env.session.Request(kCmdGetUpsState, after) == ExchangeStatus::Ok &&
            after.DataInUpsStateIsReady && !after.UPSReady) {
            m_env.err << "zentrovactl: агент " << Endpoint(cmd) << " потерял связь с ИБП; команда " << cmd.command
                      << " не подтверждена.\n";
            return kExitNoUps;
        }
        if (rowsRc != kExitOk)
            return rowsRc;
        if (cmd.upsCommand->argument == UpsCommandSpec::Date) {
            m_env.out << outcome.command.sParam.Load() << '\n';
        } else if (cmd.step) {
            double value = outcome.command.rParam;
            // The agent's "no delay" for the switch-off pause.
            if (index == kCmdStepOffDelay && std::lround(value) == -1)
                value = 0;
            if (pauseField) {
                // The console shows the new pause and stores it with its settings; so does the client.
                SetSettingField(setting, *pauseField, std::to_string(std::lround(value)));
                TUpsSetting stored = setting;
                if (auto status = m_env.session.Request(kCmdWriteSetting, stored); status != ExchangeStatus::Ok)
                    return Failure(cmd, status);
                // A mismatch means the UPS already runs with the new pause while the agent's saved
                // settings do not hold it, so the run fails.
                if (GetSettingField(stored, *pauseField) != GetSettingField(setting, *pauseField)) {
                    m_env.err << "zentrovactl: ИБП перешёл на паузу " << std::lround(value)
                              << " с, но агент не сохранил " << pauseField->key
                              << ". Проверьте, что агент может записать свой файл настроек.\n";
                    return kExitFailed;
                }
            }
            m_env.out << StepChangeText(*cmd.step, oldValue, value) << '\n';
        } else if (index == 1) {
            AwaitSelfTestResult(cmd);
        } else {
            m_env.out << "Команда выполнена: " << cmd.command << '\n';
        }
        return kExitOk;
    }
    case CommandPoller::Outcome::ServerRestarted:
        if (int rowsRc = ReportCommandRows(cmd, countBefore); rowsRc != kExitOk)
            return rowsRc;
        // After a restart, the battery health is taken from the state the poller read once the
        // agent was answering again.
        m_env.out << "Команда выполнена: " << cmd.command
                  << "; оценка качества батарей: " << BatteryHealthText(outcome.state.BatteryHealth) << '\n';
        return kExitOk;
    case CommandPoller::Outcome::NotConfirmed:
        break;
    }
    // A non-Ok status means the agent stopped answering. Ok means it answered throughout but never
    // reported the command done within the wait.
    if (outcome.status != ExchangeStatus::Ok)
        m_env.err << "zentrovactl: агент " << Endpoint(cmd) << " принял команду " << cmd.command
                  << ", но перестал отвечать; выполнение не подтверждено.";
    else
        m_env.err << "zentrovactl: агент " << Endpoint(cmd) << " принял команду " << cmd.command
                  << ", но не сообщил о её выполнении за отведённое время.";
    m_env.err << " Проверьте состояние ИБП и журнал агента (zentrovactl log --count 20); команду не повторяйте "
                 "вслепую.\n";
    return kExitNotExecuted;
}

int Zentrovactl::HashPassword(const CtlCommandLine&) {
    // Without a reader in the environment, the outcome is the same as a password that was not
    // read.
    auto stored = m_env.readNewPassword ? m_env.readNewPassword() : std::nullopt;
    if (!stored)
        return kExitNoPassword; // the reader said why
    m_env.out << *stored << '\n';
    return kExitOk;
}

int Zentrovactl::ConfigSetPassword(const CtlCommandLine& cmd) {
    // An empty --config falls back to Tessbar.ini in the program's data folder.
    const std::string path = cmd.configPath.empty() ? DataPath("Tessbar.ini") : cmd.configPath;
    std::string error;
    // The file is checked before the password is typed, and again when it is written.
    auto lines = ConfiguredLines::ReadAgentLines(path, error);
    // A readable file with no line of this number is refused before the user is asked for a
    // password.
    if (lines && std::none_of(lines->begin(), lines->end(), [&](const auto& l) { return l.lineNo == cmd.line; }))
        error = "в файле конфигурации " + path + " нет линии ИБП " + std::to_string(cmd.line);
    if (!error.empty()) {
        m_env.err << "zentrovactl: " << error << ".\n";
        return kExitConfig;
    }
    auto stored = m_env.readNewPassword ? m_env.readNewPassword() : std::nullopt;
    if (!stored)
        return kExitNoPassword;
    if (!WriteLinePassword(path, cmd.line, *stored, error)) {
        m_env.err << "zentrovactl: " << error << ".\n";
        return kExitConfig;
    }
    m_env.out << "Пароль линии " << cmd.line << " записан в " << path << " ([Ups" << cmd.line
              << "] AcPass). Агент применит его после перезапуска службы (systemctl restart "
                 "harvola).\n";
    return kExitOk;
}

int Zentrovactl::Metrics(const CtlCommandLine& cmd) {
    std::vector<MetricsSample> samples;
    // With --all, each configured line is queried through its own link and session with that
    // line's stored password. A failed request gives a sample marked down, not an error.
    if (cmd.allLines) {
        const std::string path = cmd.configPath.empty() ? DataPath("Tessbar.ini") : cmd.configPath;
        std::string error;
        auto lines = ConfiguredLines::ReadAgentLines(path, error);
        if (!lines) {
            m_env.err << "zentrovactl: " << error << ".\n";
            return kExitConfig;
        }
        for (const auto& line : *lines) {
            MetricsSample sample;
            // A line without a name is labelled by its client host and port.
            sample.ups = line.name.empty() ? line.ClientHost() + ":" + std::to_string(line.port) : line.name;
            sample.line = std::to_string(line.lineNo);
            if (m_env.openLink) {
                auto link = m_env.openLink(line.ClientHost(), line.port);
                AgentSession session(*link, line.storedPass);
                sample.up = session.Request(kCmdGetUpsState, sample.state) == ExchangeStatus::Ok;
            }
            samples.push_back(sample);
        }
    } else {
        MetricsSample sample;
        sample.ups = sample.line = Endpoint(cmd);
        sample.up = m_env.session.Request(kCmdGetUpsState, sample.state) == ExchangeStatus::Ok;
        // The line's name and number, when the agent lists one on its port.
        TUpsListEntry head{};
        if (sample.up && m_env.session.Request(kCmdGetUpsList, head) == ExchangeStatus::Ok) {
            // At most 64 entries are scanned. The first entry whose UDP port equals the port
            // contacted gives the line number and, when it is not empty, the name.
            for (int32_t n = 1; n <= head.LineCount && n <= 64; ++n) {
                TUpsListEntry entry{};
                entry.LineNo = n;
                if (m_env.session.Request(kCmdGetUpsList, entry) != ExchangeStatus::Ok)
                    break;
                if (entry.UDPport == cmd.port) {
                    sample.line = std::to_string(n);
                    if (!entry.UPSName.Load().empty())
                        sample.ups = entry.UPSName.Load();
                    break;
                }
            }
        }
        samples.push_back(sample);
    }
    const std::string text = FormatMetrics(samples);
    if (cmd.outputPath.empty()) {
        m_env.out << text;
        return kExitOk;
    }
    // The textfile collector may read at any moment: the file is replaced whole. A symlink is written
    // through; a device, FIFO or folder is never swapped for a regular file.
    struct stat target {};
    const auto resolved = ResolveWriteTarget(cmd.outputPath);
    // Only a target that exists and is not a regular file is refused; a target that does not exist
    // yet goes on to ReplaceFile.
    if (resolved && ::stat(resolved->c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        m_env.err << "zentrovactl: " << cmd.outputPath
                  << " - не обычный файл (устройство, канал или папка); метрики записываются только в обычный "
                     "файл.\n";
        return kExitFailed;
    }
    // Mode 0644 leaves the file readable by other users.
    if (!ReplaceFile(cmd.outputPath, text, 0644, false)) {
        m_env.err << "zentrovactl: не удалось записать " << cmd.outputPath << ".\n";
        return kExitFailed;
    }
    return kExitOk;
}

int Zentrovactl::ConfigSetTls(const CtlCommandLine& cmd) {
    const std::string path = cmd.configPath.empty() ? DataPath("Tessbar.ini") : cmd.configPath;
    std::string error;
    if (!WriteLineValue(path, cmd.line, "Tls", std::to_string(cmd.tlsMode), "режим TLS не записан", error)) {
        m_env.err << "zentrovactl: " << error << ".\n";
        return kExitConfig;
    }
    m_env.out << "Режим TLS линии " << cmd.line << " (" << cmd.tlsMode << ") записан в " << path << " ([Ups" << cmd.line
              << "] Tls). Агент применит его после перезапуска службы (systemctl restart harvola).\n";
    return kExitOk;
}

int Zentrovactl::TlsFingerprint(const CtlCommandLine& cmd) {
    const std::string config = cmd.configPath.empty() ? DataPath("Tessbar.ini") : cmd.configPath;
    const int line = cmd.line > 0 ? cmd.line : 1;
    const TlsIdentityFiles files = TlsIdentity::FilesOfLine(config, line, FolderOf(config));
    const std::string fingerprint = TlsIdentity::FileFingerprint(files.certificate);
    if (fingerprint.empty()) {
        m_env.err << "zentrovactl: не удалось прочитать сертификат линии " << line << " (" << files.certificate
                  << "). Агент делает свой сертификат при первом запуске с Tls=1 или Tls=2.\n";
        return kExitConfig;
    }
    // The line openssl x509 -noout -fingerprint -sha256 prints, for comparing at a glance.
    m_env.out << "sha256 Fingerprint=" << fingerprint << '\n';
    return kExitOk;
}

int Zentrovactl::NutUserAdd(const CtlCommandLine& cmd) {
    std::string path = cmd.usersPath;
    if (path.empty()) {
        const std::string config = cmd.configPath.empty() ? DataPath("Tessbar.ini") : cmd.configPath;
        // Without --users, the path comes from [Nut] Users in the config, with no default path.
        path = Tini(config).ReadString("Nut", "Users", "");
        if (path.empty()) {
            m_env.err << "zentrovactl: в " << config
                      << " нет [Nut] Users; укажите файл пользователей (--users ФАЙЛ) и впишите его туда.\n";
            return kExitConfig;
        }
    }
    // The file is checked before the password is typed.
    std::string error;
    // Only a file that already exists has to load; a path with no file yet goes on to SetNutUser.
    if (std::filesystem::exists(path) && !LoadNutUsers(path, error)) {
        m_env.err << "zentrovactl: " << error << ".\n";
        return kExitConfig;
    }
    auto hash = m_env.readNewNutPasswordHash ? m_env.readNewNutPasswordHash() : std::nullopt;
    if (!hash)
        return kExitNoPassword;
    if (!SetNutUser(path, cmd.nutUser, *hash, error)) {
        m_env.err << "zentrovactl: " << error << ".\n";
        return kExitConfig;
    }
    m_env.out << "Пользователь NUT " << cmd.nutUser << " записан в " << path
              << ". Пароль передаётся по сети открытым текстом: не используйте пароли агентов и учётных записей.\n";
    return kExitOk;
}

} // namespace zentrova::ctl
