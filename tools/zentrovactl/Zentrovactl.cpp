#include "tools/zentrovactl/Zentrovactl.h"

#include "shared/ExchData.h"
#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "tools/zentrovactl/CommandPoller.h"
#include "tools/zentrovactl/JsonText.h"
#include "tools/zentrovactl/StateFormat.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace zentrova::ctl {
namespace {

using Action = CtlCommandLine::Action;

constexpr int32_t kMaxCmdId = 99'999'999;
constexpr int32_t kClearLogSize = 260; // the agent takes any size; consoles have always sent a log line's

std::string Endpoint(const CtlCommandLine& cmd) {
    std::string host = cmd.host.find(':') != std::string::npos ? "[" + cmd.host + "]" : cmd.host;
    return host + ":" + std::to_string(cmd.port);
}

std::string FormatNumber(double value) {
    std::ostringstream s;
    s.precision(10);
    s << value;
    return s.str();
}

void PrintLogRow(std::ostream& out, const TUpsLogLine& line) {
    out << static_cast<int>(line.Importance) << ';' << line.RowText.Load() << '\n';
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
    case Action::MailSettings:
    case Action::MailSettingsSet:
        return RunMailSettings(m_env.session, cmd.mailAssignments, cmd.json, m_env.out, m_env.err,
                               [&](ExchangeStatus status) { return Failure(cmd, status); });
    }
    return kExitFailed;
}

int Zentrovactl::Failure(const CtlCommandLine& cmd, ExchangeStatus status) {
    switch (status) {
    case ExchangeStatus::Ok:
        return kExitOk;
    case ExchangeStatus::NoAgent:
        m_env.err << ExchangeClient::kNoAgentText << "\nzentrovactl: нет соединения с агентом " << Endpoint(cmd)
                  << ". Проверьте, что агент (nodrik) запущен, и адрес и порт в --agent.\n";
        return kExitNoAgent;
    case ExchangeStatus::NoAnswer:
        m_env.err << ExchangeClient::kBadAnswerText << "\nzentrovactl: агент " << Endpoint(cmd)
                  << " принял соединение, но не ответил: неверный пароль доступа или другая версия протокола. "
                     "Укажите пароль (--password, ZENTROVA_PASSWORD или --ask-password) или проверьте версию "
                     "агента; при медленной сети увеличьте --timeout.\n";
        return kExitNoAnswer;
    case ExchangeStatus::TooLarge:
        m_env.err << "zentrovactl: запрос не помещается в пакет обмена; это ошибка программы.\n";
        return kExitFailed;
    }
    return kExitFailed;
}

int32_t Zentrovactl::NewCmdId() {
    if (m_env.newCmdId)
        return m_env.newCmdId();
    static std::mt19937 random(std::random_device{}());
    return std::uniform_int_distribution<int32_t>(0, kMaxCmdId)(random);
}

int Zentrovactl::State(const CtlCommandLine& cmd) {
    TUpsState state{};
    if (auto status = m_env.session.Request(kCmdGetUpsState, state); status != ExchangeStatus::Ok)
        return Failure(cmd, status);
    m_env.out << (cmd.json ? FormatStateJson(state) : FormatStateText(state));
    if (!state.DataInUpsStateIsReady)
        m_env.err << "zentrovactl: агент ещё не завершил опрос ИБП, значения могут быть неполными.\n";
    return kExitOk;
}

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

    if (cmd.json) {
        m_env.out << "{\n  \"LineCount\": " << head.LineCount << ",\n  \"Lines\": [";
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto& l = lines[i];
            m_env.out << (i ? ",\n    " : "\n    ") << "{\"LineNo\": " << i + 1
                      << ", \"UPSserverIP\": " << JsonQuote(l.UPSserverIP.Load()) << ", \"UDPport\": " << l.UDPport
                      << ", \"UPSName\": " << JsonQuote(l.UPSName.Load())
                      << ", \"ComPort\": " << JsonQuote(l.ComPort.Load()) << "}";
        }
        m_env.out << (lines.empty() ? "]\n}\n" : "\n  ]\n}\n");
        return kExitOk;
    }
    m_env.out << "Линий ИБП: " << head.LineCount << '\n';
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        m_env.out << "Ups" << i + 1 << "  " << l.UPSserverIP.Load() << ':' << l.UDPport << "  " << l.ComPort.Load()
                  << "  " << l.UPSName.Load() << '\n';
    }
    return kExitOk;
}

int Zentrovactl::PrintLogRows(const CtlCommandLine& cmd, int first, int last, const TUpsLogLine* row1) {
    for (int k = first; k <= last; ++k) {
        if (k == 1 && row1) {
            PrintLogRow(m_env.out, *row1);
            continue;
        }
        TUpsLogLine line{};
        line.RowNo = k;
        if (auto status = m_env.session.Request(kCmdGetLogLine, line); status != ExchangeStatus::Ok)
            return Failure(cmd, status);
        PrintLogRow(m_env.out, line);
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
    while (!m_env.stopRequested()) {
        m_env.sleeper.SleepMs(kFollowIntervalMs);
        if (m_env.stopRequested())
            break;
        TUpsLogLine head{};
        head.RowNo = 1;
        if (m_env.session.Request(kCmdGetLogLine, head) != ExchangeStatus::Ok) {
            if (!silent)
                m_env.err << "zentrovactl: агент " << Endpoint(cmd) << " не отвечает, жду...\n";
            silent = true;
            continue;
        }
        if (silent)
            m_env.err << "zentrovactl: агент снова отвечает.\n";
        silent = false;
        if (head.LogRowCount < seen || (seen > 0 && head.RowText.Load() != firstRow)) {
            m_env.err << "zentrovactl: журнал агента очищен.\n";
            seen = 0;
        }
        firstRow = head.RowText.Load();
        // A row that cannot be fetched now is tried again, from the same row, on the next pass.
        for (int k = seen + 1; k <= head.LogRowCount; ++k) {
            TUpsLogLine line = head;
            if (k != 1) {
                line = {};
                line.RowNo = k;
                if (m_env.session.Request(kCmdGetLogLine, line) != ExchangeStatus::Ok)
                    break;
            }
            PrintLogRow(m_env.out, line);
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
        setting = stored;
    }
    m_env.out << (cmd.json ? FormatSettingsJson(setting) : FormatSettingsText(setting));
    return kExitOk;
}

int Zentrovactl::UpsCommand(const CtlCommandLine& cmd) {
    TUpsCommand command{};
    command.CmdId = NewCmdId();
    command.CommandIndex = cmd.commandIndex;
    command.sParam.Store(cmd.sParam);
    command.iParam = cmd.iParam;
    const bool serverStops = cmd.commandIndex == kBatteryHealthToMaxIndex;
    if (serverStops)
        m_env.err << "zentrovactl: процедура займёт несколько минут, агент всё это время не отвечает; ожидание "
                  << cmd.waitSeconds << " с (--wait).\n";

    CommandPoller poller(m_env.session, m_env.sleeper, m_env.nowMs);
    auto outcome = poller.Run(command, std::chrono::seconds(cmd.waitSeconds), serverStops);
    switch (outcome.kind) {
    case CommandPoller::Outcome::FirstSendFailed:
        return Failure(cmd, outcome.status);
    case CommandPoller::Outcome::Executed:
        if (cmd.upsCommand->argument == UpsCommandSpec::Date) {
            m_env.out << outcome.command.sParam.Load() << '\n';
        } else if (cmd.upsCommand->argument == UpsCommandSpec::Step) {
            double value = outcome.command.rParam;
            // The agent's "no delay" for the switch-off pause.
            if (cmd.commandIndex == kOffDelayStepIndex && std::lround(value) == -1)
                value = 0;
            m_env.out << FormatNumber(value) << '\n';
        } else {
            m_env.out << "Команда выполнена: " << cmd.command << '\n';
        }
        return kExitOk;
    case CommandPoller::Outcome::ServerRestarted:
        m_env.out << "Команда выполнена: " << cmd.command
                  << "; оценка качества батарей: " << static_cast<int>(outcome.state.BatteryHealth) << '\n';
        return kExitOk;
    case CommandPoller::Outcome::NotConfirmed:
        break;
    }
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

} // namespace zentrova::ctl
