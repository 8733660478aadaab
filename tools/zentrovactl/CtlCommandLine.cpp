/*
 * Turns the client's argument list into a CtlCommandLine. Parse walks the arguments, matches
 * options against one table and collects the other words as positional ones. ParseAction then maps
 * the first positional word to an action and checks that action's arguments. After that, every
 * option given is checked against the commands it belongs to, and a dangerous command is refused
 * unless --yes was given. ResolvePassword picks the stored password form from the parsed options
 * or from a given variable value, and UsageText holds the help text.
 */
#include "tools/zentrovactl/CtlCommandLine.h"

#include "shared/NutUsersFile.h"

#include "shared/AcPassHash.h"
#include "shared/TextUtils.h"

#include <algorithm>
#include <cctype>

namespace zentrova::ctl {
namespace {

using Action = CtlCommandLine::Action;

bool ParseEndpoint(const std::string& text, std::string& host, int& port) {
    std::string portText;
    if (text.starts_with('[')) {
        size_t close = text.find(']');
        // An opening bracket with no closing one is rejected.
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        std::string rest = text.substr(close + 1);
        // After "]" only nothing or ":port" may follow, so "[::1]x" fails.
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            portText = rest.substr(1);
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        size_t colon = text.find(':');
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    } else {
        host = text; // a name, an IPv4 address or a bare IPv6 address
    }
    // An empty host, as in ":7050" or "[]", is rejected.
    if (host.empty())
        return false;
    // The default is stored first, so an address without port text keeps it. A trailing colon, as
    // in "host:", also leaves the port text empty and keeps the default. When port text is
    // present, it must parse and lie in 1..65535.
    port = kDefaultAgentPort;
    return portText.empty() || (ParseInt(portText, port) && port >= 1 && port <= 65535);
}

// Both bounds are inclusive, and the text must parse as well as fit. For example, "0" fails for
// --timeout, whose range starts at 1.
bool ParseBounded(const std::string& text, int low, int high, int& value) {
    return ParseInt(text, value) && value >= low && value <= high;
}

// dd/mm/yy as the UPS stores it.
bool IsBatteryDate(const std::string& text) {
    // Only the shape is checked: two digits, a slash, two digits, a slash, two digits, as in
    // 05/03/24.
    if (text.size() != 8 || text[2] != '/' || text[5] != '/')
        return false;
    for (size_t i : {0, 1, 3, 4, 6, 7})
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// One entry of the option table: the option's spelling, whether a value follows it, and the
// commands it may be used with.
struct OptionSpec {
    const char* name;
    bool takesValue;
    // The commands it belongs to; empty: every command.
    std::vector<Action> actions;
};

// The table is built once, on the first call, as a function-local static. All names in it are
// distinct, so the order of the entries does not affect lookup.
const std::vector<OptionSpec>& Options() {
    static const std::vector<OptionSpec> kOptions = {
        {"--agent", true, {}},
        {"--password", true, {}},
        {"--password-hash", true, {}},
        {"--ask-password", false, {}},
        {"--timeout", true, {}},
        {"--yes", false, {}},
        {"--tls", false, {}},
        {"--trust-new", false, {}},
        {"--help", false, {}},
        {"--json",
         false,
         {Action::State, Action::List, Action::Settings, Action::SettingsSet, Action::MailSettings,
          Action::MailSettingsSet}},
        {"--raw", false, {Action::State}},
        {"--config",
         true,
         {Action::ConfigSetPassword, Action::Metrics, Action::NutUserAdd, Action::TlsFingerprint,
          Action::ConfigSetTls}},
        {"--users", true, {Action::NutUserAdd}},
        {"--all", false, {Action::Metrics}},
        {"--output", true, {Action::Metrics}},
        {"--from", true, {Action::Log}},
        {"--count", true, {Action::Log}},
        {"--follow", false, {Action::Log}},
        {"--wait", true, {Action::UpsCommand}},
    };
    return kOptions;
}

// Looks the name up by exact match. Before this, any "=value" has been cut off and "-h" has been
// mapped to "--help".
const OptionSpec* FindOption(const std::string& name) {
    for (const auto& o : Options())
        if (name == o.name)
            return &o;
    return nullptr;
}

// Sets cmd.action from cmd.command and checks rest, the positional words after it. On failure it
// writes error and returns false. The fixed words are tried first; any other word is looked up as
// a UPS command. rest is taken by value so the settings branches can drop their subcommand word.
bool ParseAction(CtlCommandLine& cmd, std::vector<std::string> rest, std::string& error) {
    const std::string& word = cmd.command;
    // Succeeds only when no words remain; otherwise the error names the first extra word.
    auto noArguments = [&] {
        if (rest.empty())
            return true;
        error = "лишний аргумент команды " + word + ": " + rest[0];
        return false;
    };
    if (word == "state") {
        cmd.action = Action::State;
        return noArguments();
    }
    if (word == "list") {
        cmd.action = Action::List;
        return noArguments();
    }
    if (word == "log") {
        cmd.action = Action::Log;
        return noArguments();
    }
    if (word == "clear-log") {
        cmd.action = Action::ClearLog;
        return noArguments();
    }
    if (word == "hash-password") {
        cmd.action = Action::HashPassword;
        return noArguments();
    }
    if (word == "metrics") {
        cmd.action = Action::Metrics;
        return noArguments();
    }
    if (word == "nut-user") {
        // Needs exactly "add NAME", and the name must pass ValidNutUserName.
        if (rest.size() != 2 || rest[0] != "add") {
            error = "ожидается nut-user add ИМЯ";
            return false;
        }
        cmd.action = Action::NutUserAdd;
        cmd.nutUser = rest[1];
        if (!ValidNutUserName(cmd.nutUser)) {
            error = "nut-user add: имя из латинских букв, цифр и «._-@», до 64 знаков; дано: " + cmd.nutUser;
            return false;
        }
        return true;
    }
    if (word == "tls") {
        // The line number is optional and must be 1..9999. Without it, cmd.line keeps the value
        // CtlCommandLine starts with.
        if (rest.empty() || rest.size() > 2 || rest[0] != "fingerprint") {
            error = "ожидается tls fingerprint [N] (N - номер линии ИБП, секция [UpsN]; по умолчанию 1)";
            return false;
        }
        cmd.action = Action::TlsFingerprint;
        if (rest.size() == 2 && !ParseBounded(rest[1], 1, 9999, cmd.line)) {
            error = "tls fingerprint: номер линии от 1; дано: " + rest[1];
            return false;
        }
        return true;
    }
    // This branch is tested before the general config branch, so "config set-tls" never reaches
    // the set-password error.
    if (word == "config" && !rest.empty() && rest[0] == "set-tls") {
        cmd.action = Action::ConfigSetTls;
        // Needs exactly "set-tls N MODE", with N in 1..9999 and MODE in 0..2.
        if (rest.size() != 3 || !ParseBounded(rest[1], 1, 9999, cmd.line) ||
            !ParseBounded(rest[2], 0, 2, cmd.tlsMode)) {
            error = "ожидается config set-tls N РЕЖИМ (N - номер линии ИБП; РЕЖИМ 0 - без TLS, 1 - TLS и без него, 2 - "
                    "только TLS)";
            return false;
        }
        return true;
    }
    if (word == "config") {
        if (rest.size() != 2 || rest[0] != "set-password") {
            error = "ожидается config set-password N (N - номер линии ИБП, секция [UpsN])";
            return false;
        }
        cmd.action = Action::ConfigSetPassword;
        if (!ParseBounded(rest[1], 1, 9999, cmd.line)) {
            error = "config set-password: номер линии от 1; дано: " + rest[1];
            return false;
        }
        return true;
    }
    // A bare "settings" reads the settings, "describe" takes no further words, and "set" needs at
    // least one KEY=VALUE word.
    if (word == "settings") {
        if (rest.empty()) {
            cmd.action = Action::Settings;
            return true;
        }
        if (rest[0] == "describe") {
            cmd.action = Action::SettingsDescribe;
            rest.erase(rest.begin());
            return noArguments();
        }
        if (rest[0] != "set") {
            error = "после settings ожидается set КЛЮЧ=ЗНАЧЕНИЕ ... или describe, дано: " + rest[0];
            return false;
        }
        rest.erase(rest.begin());
        if (rest.empty()) {
            error = "settings set: укажите хотя бы одно КЛЮЧ=ЗНАЧЕНИЕ";
            return false;
        }
        cmd.action = Action::SettingsSet;
        auto assignments = ParseSettingAssignments(rest, error);
        if (!assignments)
            return false;
        cmd.assignments = std::move(*assignments);
        return true;
    }
    if (word == "mail-settings") {
        if (rest.empty()) {
            cmd.action = Action::MailSettings;
            return true;
        }
        // The size check runs before "set" is removed, so at least one assignment must follow it.
        // mail-settings has no describe form.
        if (rest[0] != "set" || rest.size() < 2) {
            error = "после mail-settings ожидается set КЛЮЧ=ЗНАЧЕНИЕ ...";
            return false;
        }
        rest.erase(rest.begin());
        cmd.action = Action::MailSettingsSet;
        auto assignments = ParseMailAssignments(rest, error);
        if (!assignments)
            return false;
        cmd.mailAssignments = std::move(*assignments);
        return true;
    }
    // Any word not matched above must name a UPS command.
    const UpsCommandSpec* spec = FindUpsCommand(word);
    if (!spec) {
        error = "неизвестная команда: " + word;
        return false;
    }
    cmd.action = Action::UpsCommand;
    cmd.upsCommand = spec;
    // commandIndex starts as the command's own index; a Step argument replaces it with the step's
    // code below.
    cmd.commandIndex = spec->index;
    if (spec->argument == UpsCommandSpec::None)
        return noArguments();
    if (rest.size() != 1) {
        // With too many words, the second one is named as the extra, because the first is taken as
        // the argument.
        error = word + ": " + (rest.empty() ? "не хватает аргумента" : "лишний аргумент " + rest[1]);
        return false;
    }
    const std::string& arg = rest[0];
    switch (spec->argument) {
    case UpsCommandSpec::Date:
        if (!IsBatteryDate(arg)) {
            error = "set-battery-date: дата в виде ДД/ММ/ГГ, например 05/03/24; дано: " + arg;
            return false;
        }
        cmd.sParam = arg;
        return true;
    case UpsCommandSpec::Step:
        cmd.step = FindUpsStep(arg);
        // An unknown parameter gives a null step and therefore index 0. A step whose code is 0 is
        // refused the same way.
        cmd.commandIndex = cmd.step ? cmd.step->code : 0;
        if (cmd.commandIndex == 0) {
            error = "step: неизвестный параметр " + arg +
                    " (hi-transfer, lo-transfer, selftest-interval, alarm, charge-for-on, on-delay, sensitivity, "
                    "low-battery-warning, off-delay, overheat-off-delay)";
            return false;
        }
        return true;
    case UpsCommandSpec::Answer:
        if (arg != "act" && arg != "cancel") {
            error = "answer: ожидается act или cancel; дано: " + arg;
            return false;
        }
        // "act" is sent as 1 and "cancel" as 2.
        cmd.iParam = arg == "act" ? 1 : 2;
        return true;
    // Any other argument kind is accepted without a check and stores nothing.
    default:
        return true;
    }
}

} // namespace

// Makes one pass over args. Words that do not start with "-", the lone "-", and every word after
// "--" are positional, so they may sit between options. Options are given either as "--name=value"
// or as "--name value". On any problem, error is set and nothing is returned.
std::optional<CtlCommandLine> CtlCommandLine::Parse(const std::vector<std::string>& args, std::string& error) {
    CtlCommandLine cmd;
    std::vector<std::string> positional;
    std::vector<const OptionSpec*> given;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" counts as a positional word, not as an option.
        if (optionsEnded || !arg.starts_with("-") || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "-h" is the only short alias; any other single-dash word is reported as an unknown
        // option.
        if (arg == "-h")
            arg = "--help";
        std::string value;
        bool inlineValue = false;
        // Only long options are split, and only at the first "=". For example, "--password=a=b"
        // gives the name "--password" and the value "a=b".
        if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        const OptionSpec* option = FindOption(arg);
        if (!option) {
            error = "неизвестный параметр: " + arg;
            return std::nullopt;
        }
        if (option->takesValue && !inlineValue) {
            // A value-taking option at the end of the list is an error. Otherwise the next word is
            // consumed even if it starts with "-", so "--password -x" sets the password to "-x".
            if (i + 1 >= args.size()) {
                error = "параметру " + arg + " нужно значение";
                return std::nullopt;
            }
            value = args[++i];
        } else if (!option->takesValue && inlineValue) {
            error = "параметр " + arg + " не принимает значения";
            return std::nullopt;
        }
        // Each occurrence is recorded for the later check against the chosen command. When an
        // option is repeated, the later value overwrites the earlier one.
        given.push_back(option);

        if (arg == "--agent") {
            if (!ParseEndpoint(value, cmd.host, cmd.port)) {
                error = "--agent: ожидается АДРЕС[:ПОРТ], например 127.0.0.1:7050 или [::1]:7050; дано: " + value;
                return std::nullopt;
            }
        } else if (arg == "--password") {
            cmd.password = value;
        } else if (arg == "--password-hash") {
            cmd.passwordHash = value;
        } else if (arg == "--ask-password") {
            cmd.askPassword = true;
        } else if (arg == "--timeout") {
            if (!ParseBounded(value, 1, 600'000, cmd.timeoutMs)) {
                error = "--timeout: миллисекунды от 1 до 600000; дано: " + value;
                return std::nullopt;
            }
        } else if (arg == "--wait") {
            if (!ParseBounded(value, 1, 86'400, cmd.waitSeconds)) {
                error = "--wait: секунды от 1 до 86400; дано: " + value;
                return std::nullopt;
            }
        } else if (arg == "--from" || arg == "--count") {
            // --from and --count share one range check, and the value goes into whichever field
            // matches the name.
            if (!ParseBounded(value, 1, 2'000'000'000, arg == "--from" ? cmd.from : cmd.count)) {
                error = arg + ": ожидается число строк от 1; дано: " + value;
                return std::nullopt;
            }
        } else if (arg == "--yes") {
            cmd.yes = true;
        } else if (arg == "--tls") {
            cmd.tls = true;
        } else if (arg == "--trust-new") {
            cmd.trustNew = true;
        } else if (arg == "--json") {
            cmd.json = true;
        } else if (arg == "--raw") {
            cmd.raw = true;
        } else if (arg == "--all") {
            cmd.allLines = true;
        } else if (arg == "--config") {
            cmd.configPath = value;
        } else if (arg == "--users") {
            cmd.usersPath = value;
        } else if (arg == "--output") {
            cmd.outputPath = value;
        } else if (arg == "--follow") {
            cmd.follow = true;
        } else if (arg == "--help") {
            // --help returns at once. The remaining arguments, the password exclusivity check and
            // the command checks are all skipped.
            cmd.action = Action::Help;
            return cmd;
        }
    }

    // The three password sources exclude each other. Giving the same one twice still counts once,
    // since only whether it is present matters.
    if (int n = (cmd.password ? 1 : 0) + (cmd.passwordHash ? 1 : 0) + (cmd.askPassword ? 1 : 0); n > 1) {
        error = "укажите только одно из --password, --password-hash, --ask-password";
        return std::nullopt;
    }
    // A command word is required unless --help ended parsing earlier.
    if (positional.empty()) {
        error = "не указана команда";
        return std::nullopt;
    }
    cmd.command = positional[0];
    if (!ParseAction(cmd, {positional.begin() + 1, positional.end()}, error))
        return std::nullopt;

    // This check runs after ParseAction because the action is known only then. Options with an
    // empty list fit every command; for example, "--raw" with "list" fails.
    for (const OptionSpec* option : given) {
        if (!option->actions.empty() &&
            std::find(option->actions.begin(), option->actions.end(), cmd.action) == option->actions.end()) {
            error = std::string("параметр ") + option->name + " не относится к команде " + cmd.command;
            return std::nullopt;
        }
    }
    // clear-log carries a fixed warning, and UPS commands take theirs from their spec. A null text
    // lets the command run without --yes.
    const char* danger = cmd.action == Action::ClearLog ? "удаляет все строки журнала агента"
                         : cmd.upsCommand               ? cmd.upsCommand->danger
                                                        : nullptr;
    if (danger && !cmd.yes) {
        error = cmd.command + " " + danger + ": подтвердите параметром --yes";
        return std::nullopt;
    }
    return cmd;
}

// Tried in this order: the hash as given, then the plain password hashed, then the variable's
// value hashed unless --ask-password was given. Otherwise the result is an empty string with
// false, meaning no password has been chosen yet. Parse has already ensured that at most one of
// the three options is set.
PasswordChoice ResolvePassword(const CtlCommandLine& cmd, const char* passwordVariable) {
    if (cmd.passwordHash)
        return {*cmd.passwordHash, true};
    if (cmd.password)
        return {AcPassHash(*cmd.password), true};
    if (passwordVariable && !cmd.askPassword)
        return {AcPassHash(passwordVariable), true};
    return {"", false};
}

// The help text is a raw string, so it prints exactly as laid out. Its option list is not derived
// from Options(), so a new option has to be described here as well.
const char* UsageText() {
    return R"(Использование: zentrovactl [ПАРАМЕТРЫ] КОМАНДА [АРГУМЕНТЫ]
Управление агентом Zentrova (nodrik) по сети: состояние ИБП, команды, журнал, настройки.

Параметры:
  --agent АДРЕС[:ПОРТ]   агент (по умолчанию 127.0.0.1:7050; IPv6: [::1]:7050)
  --password П           пароль доступа агента (лучше ZENTROVA_PASSWORD или запрос пароля)
  --password-hash Х      пароль в сохранённом виде (16 шестнадцатеричных цифр из Tessbar.ini)
  --ask-password         запросить пароль (без эха) до первого запроса
  --timeout МС           ожидание ответа агента, мс (по умолчанию 500)
  --wait С               ожидание выполнения команды ИБП, с (по умолчанию 30)
  --yes                  подтвердить команду, которая отключает нагрузку или удаляет данные
  --tls                  соединяться с агентом по TLS (для линий этого компьютера - и когда
                         в их [UpsN] Tls не 0); сертификат сверяется с файлом known_agents
                         (~/.config/zentrova/known_agents), а для линий этого компьютера - с
                         сертификатом агента
  --trust-new            внести в known_agents отпечаток агента, увиденного впервые, и вывести его
  --json                 вывод в JSON (state, list, settings, mail-settings)
  --raw                  state: поля записи агента как есть, без расшифровки
  --config ФАЙЛ          файл конфигурации агентов (по умолчанию Data/Tessbar.ini рядом с программой)
  --all                  metrics: все линии ИБП из файла конфигурации (пароли оттуда же)
  --output ФАЙЛ          metrics: записать в файл (целиком заменяя его), а не на стандартный вывод
  -h, --help             эта справка
Без пароля в параметрах и в ZENTROVA_PASSWORD пароль запрашивается с терминала, если агент
отклонил запрос.

Команды:
  state [--json] [--raw]     состояние ИБП: строка режима, затем значения (input.voltage,
                             battery.charge, ...) с единицами; коды расшифрованы
  list                       линии ИБП на компьютере агента
  selftest                   самотестирование
  calibrate                  калибровка батарей
  panel-test                 тест передней панели
  power-on                   включить ИБП
  cancel-off                 отменить отключение ИБП
  simulate-failure           имитация сбоя питания
  test-mail                  отправить тестовое сообщение
  power-off --yes            отключить ИБП
  off-until-mains --yes      отключить ИБП до появления напряжения в сети
  factory-reset --yes        сброс ИБП на заводские настройки
  battery-health-max --yes   оценка качества батарей -> "новые" (несколько минут; --wait 600)
  set-battery-date ДД/ММ/ГГ  дата замены батарей; выводит дату, прочитанную из ИБП
  step ПАРАМЕТР              следующее значение параметра ИБП; выводит старое и новое значение
                             hi-transfer lo-transfer selftest-interval alarm charge-for-on
                             on-delay sensitivity low-battery-warning off-delay overheat-off-delay
                             (две последние - паузы перед отключением, сохраняются в настройках)
  answer act|cancel          ответ на событие (сбой питания, перегрев, планировщик)
  log [--from N] [--count N] [--follow]
                             журнал агента: "номер;важность;текст"; --count без --from: последние N
                             строк; --follow: ждать новые строки до Ctrl+C
  clear-log --yes            очистить журнал агента
  settings                   настройки защитных действий, КЛЮЧ=ЗНАЧЕНИЕ
  settings set КЛЮЧ=ЗНАЧЕНИЕ ...
                             изменить настройки (в пределах редактора консоли) и вывести
                             сохранённые агентом
  mail-settings              настройки сообщений (почта, сервис уведомлений), КЛЮЧ=ЗНАЧЕНИЕ;
                             пароль SMTP не выводится
  mail-settings set КЛЮЧ=ЗНАЧЕНИЕ ...
                             изменить настройки сообщений и вывести сохранённые агентом
  settings describe          ключи настроек: пределы, единицы, описание
  hash-password              вывести сохранённый вид пароля (ввод без эха; для скриптов -
                             одна строка со стандартного входа)
  config set-password N      записать пароль линии N в [UpsN] AcPass файла конфигурации;
                             агент применит его после перезапуска службы
  nut-user add ИМЯ [--users ФАЙЛ]
                             добавить пользователя моста NUT (zentrova-nutd) или сменить его
                             пароль (ввод без эха); файл - [Nut] Users файла конфигурации
  config set-tls N РЕЖИМ     TLS линии N ([UpsN] Tls): 0 - без TLS, 1 - TLS и без него, 2 - только
                             TLS; агент применит его после перезапуска службы
  tls fingerprint [N]        отпечаток SHA-256 сертификата агента линии N (по умолчанию 1), как
                             его выводит openssl x509 -noout -fingerprint -sha256
  metrics [--all] [--output ФАЙЛ]
                             состояние в текстовом формате Prometheus (для node_exporter)
Команда ИБП отправляется, только когда у агента есть связь с ИБП; после выполнения выводятся
строки журнала агента, которые она вызвала.

Коды выхода: 0 успех; 1 прочая ошибка; 2 неверная командная строка (в том числе неизвестный
ключ или значение вне пределов); 3 агент не отвечает (нет соединения); 4 нет правильного ответа
(неверный пароль или версия агента); 5 команда ИБП не подтверждена за время ожидания; 6 у агента
нет связи с ИБП; 7 агент записал отказ или нечего отвечать; 8 файл конфигурации не читается или не
записывается; 9 пароль не прочитан (вход закрыт или пуст, пароли не совпали); 10 сертификат агента не
подтверждён (неизвестный отпечаток, см. --trust-new); 11 сертификат агента сменился.
)";
}

} // namespace zentrova::ctl
