// upssim: a simulated smart-protocol UPS on a pseudo-terminal (or a real serial device), controlled
// from stdin, a Unix socket or a script. One thread: everything is driven by one poll loop.
#include "tools/upssim/ControlCommand.h"
#include "tools/upssim/SmartUpsModel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace zentrova::upssim;
using Clock = std::chrono::steady_clock;

// Fine enough for the UPS's own timers even at a high time scale, cheap enough to idle.
constexpr int kTickMs = 20;
// The most bytes taken from the line per read; each one still goes through the model separately.
constexpr std::size_t kReadChunk = 256;
// A peer whose unfinished line grows past this is dropped, which bounds the memory held for it.
constexpr std::size_t kMaxControlLine = 4096;

// The same text goes to stdout for --help and to stderr after a bad command line.
void PrintUsage(FILE* to) {
    std::fputs("usage: upssim [options]\n"
               "  A simulated smart-protocol UPS. By default it creates a pseudo-terminal and prints\n"
               "  \"PTY <slave path>\" as its first line on stdout; control commands are read from stdin.\n"
               "\n"
               "  --device PATH           use an existing serial device (set to raw 2400 8N1) instead of a pty\n"
               "  --link PATH             make PATH a symbolic link to the pty (removed at exit)\n"
               "  --control PATH          also accept control commands on a Unix socket at PATH (removed at exit)\n"
               "  --script FILE           run control commands from FILE at start; \"wait SECONDS\" pauses it\n"
               "  --log-bytes FILE        append one line per received byte: <monotonic ms> <hex> <char or .>\n"
               "  --time-scale N          run the UPS's own clock N times faster (default 1; 60: a minute a second)\n"
               "  --lack CMDS             commands answered \"NA\", e.g. C,B or 0x01 (default none)\n"
               "  --model TEXT            model name (default \"Simulated UPS 1500\")\n"
               "  --serial TEXT           serial number (default SIM0001234)\n"
               "  --made dd/mm/yy         date of manufacture (default 12/03/21)\n"
               "  --battery-date dd/mm/yy battery replacement date (default 12/03/21)\n"
               "  --charge PCT            battery charge at start (default 100)\n"
               "  --load PCT              load (default 23.4)\n"
               "  --temp C                temperature (default 32.4)\n"
               "  --voltage V             mains voltage (default 229.4)\n"
               "  --health HEX            battery-health estimate, 00 to FE (default E6)\n"
               "  --discharge-rate PCT    charge lost per UPS minute on battery at 50% load (default 2);\n"
               "                          the rate grows with the load, the run time follows\n"
               "  --recharge-rate PCT     charge gained per UPS minute on mains (default 1)\n"
               "  --low-battery PCT       charge below which the battery is low (default 25)\n"
               "  --calibration-time S    UPS seconds a calibration lasts (default 120)\n"
               "  --pair-window MS        longest real gap between the bytes of Z-Z and 0x0E-0x0E (default 3000)\n"
               "  --help                  this text\n"
               "\n"
               "Control commands, one a line, each answered with one line \"OK ...\" or \"ERR ...\":\n"
               "  mains on|off, temp <celsius>, charge <percent>, load <percent>, voltage <volts>,\n"
               "  silent (hear and say nothing, as if the cable were pulled), resume, garbage <n> (send n\n"
               "  random bytes), lack <cmds>|none, drop <cmds> [n] (the next n answers to each of those\n"
               "  commands are lost, default 1), replace on|off, cal on|off, status (key=value state),\n"
               "  help, quit; in scripts also wait <seconds>. The end of stdin does not end the program.\n"
               "\n"
               "Protocol notes:\n"
               "  Text answers end with CR LF. The acknowledgements \"|\" (a \"-\" step) and \"*\" (a completed\n"
               "  Z-Z or 0x0E-0x0E pair) go out bare, like the signal characters ! $ % + ? = #.\n"
               "  The UPS starts in smart mode; after \"R\" it hears only \"Y\".\n"
               "  \"S\" (on battery only) and \"@ddd\" switch the output off after the delay \"p\"; \"S\" brings it\n"
               "  back when the mains returns (after the delay \"r\"), \"@ddd\" after ddd x 6 minutes once mains\n"
               "  is present. Z-Z switches off until 0x0E-0x0E. 0x7F cancels a pending switch-off.\n"
               "  The gaps allowed inside \"1\"-\"1\" (4 s), Z-Z and 0x0E-0x0E (--pair-window) and between the\n"
               "  digits after \"@\" (3 s), and the moment of \"U\" (3 s), are real time; the delays, the\n"
               "  battery and the calibration run on the UPS's clock (--time-scale).\n"
               "  While the output is off and no mains is present the UPS is without power: it answers and\n"
               "  sends nothing until the mains returns. With mains present it answers while its output is off.\n"
               "\n"
               "SIGTERM and SIGINT end the program cleanly.\n",
               to);
}

struct Options {
    std::string device;
    std::string link;
    std::string control;
    std::string script;
    std::string logBytes;
    SmartUpsModel::Config config;
};

// The whole text must be a number: "12abc" and "" are rejected, as is a value strtod reports out
// of range; "1e3" gives 1000.
std::optional<double> Number(const char* text) {
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0)
        return std::nullopt;
    return value;
}

// Nothing when the command line is wrong; the reason is already printed.
std::optional<Options> ParseOptions(int argc, char** argv, bool& help) {
    Options options;
    help = false;
    // The lambda returns std::nullopt, which converts to an empty optional<Options> at each return
    // site.
    auto bad = [](const std::string& what) {
        std::fprintf(stderr, "upssim: %s\n", what.c_str());
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Help returns at once and ignores the remaining arguments; main checks `help` before the
        // result.
        if (arg == "--help" || arg == "-h") {
            help = true;
            return options;
        }
        // Every other option takes a value, so a lone last argument is reported this way even when
        // it is not an option at all.
        if (i + 1 >= argc)
            return bad("unknown argument or missing value: " + std::string(arg));
        const char* value = argv[++i];
        // Both limits are inclusive; a value outside them or not a number fails.
        auto number = [&](double low, double high) -> std::optional<double> {
            std::optional<double> n = Number(value);
            if (!n || *n < low || *n > high)
                return std::nullopt;
            return n;
        };
        std::optional<double> n;
        if (arg == "--device") {
            options.device = value;
        } else if (arg == "--link") {
            options.link = value;
        } else if (arg == "--control") {
            options.control = value;
        } else if (arg == "--script") {
            options.script = value;
        } else if (arg == "--log-bytes") {
            options.logBytes = value;
        } else if (arg == "--model") {
            options.config.model = value;
        } else if (arg == "--serial") {
            options.config.serial = value;
        } else if (arg == "--made") {
            options.config.manufactureDate = value;
        } else if (arg == "--battery-date") {
            options.config.batteryDate = value;
        } else if (arg == "--lack") {
            auto bytes = ControlCommand::ParseByteList(value);
            if (!bytes)
                return bad("--lack wants commands separated by commas, e.g. C,B,0x01");
            options.config.lacking = *bytes;
        } else if (arg == "--health") {
            char* end = nullptr;
            // Base 16, so "E6" gives 230; strtol also accepts a leading "0x". An empty value is
            // rejected separately because strtol would give 0 with `end` at the start.
            long health = std::strtol(value, &end, 16);
            if (*value == '\0' || *end != '\0' || health < 0 || health > 0xFE)
                return bad("--health wants a hexadecimal value from 00 to FE");
            options.config.health = static_cast<int>(health);
        } else if (arg == "--time-scale") {
            // The lower limit keeps the scale positive, which UpsSeconds divides by.
            if (!(n = number(0.001, 1e6)))
                return bad("--time-scale wants a positive number");
            options.config.timeScale = *n;
        } else if (arg == "--charge") {
            if (!(n = number(0, 100)))
                return bad("--charge wants a percentage");
            options.config.charge = *n;
        } else if (arg == "--load") {
            if (!(n = number(0, 1000)))
                return bad("--load wants a percentage");
            options.config.load = *n;
        } else if (arg == "--temp") {
            if (!(n = number(-40, 150)))
                return bad("--temp wants degrees from -40 to 150");
            options.config.temperature = *n;
        } else if (arg == "--voltage") {
            if (!(n = number(0, 500)))
                return bad("--voltage wants volts from 0 to 500");
            options.config.inputVoltage = *n;
        } else if (arg == "--discharge-rate") {
            if (!(n = number(0, 1e6)))
                return bad("--discharge-rate wants a non-negative number");
            options.config.dischargeRate = *n;
        } else if (arg == "--recharge-rate") {
            if (!(n = number(0, 1e6)))
                return bad("--recharge-rate wants a non-negative number");
            options.config.rechargeRate = *n;
        } else if (arg == "--low-battery") {
            if (!(n = number(0, 100)))
                return bad("--low-battery wants a percentage");
            options.config.lowBatteryPercent = *n;
        } else if (arg == "--calibration-time") {
            if (!(n = number(0, 1e6)))
                return bad("--calibration-time wants seconds");
            options.config.calibrationSeconds = *n;
        } else if (arg == "--pair-window") {
            if (!(n = number(1, 60000)))
                return bad("--pair-window wants milliseconds from 1 to 60000");
            // Fractional milliseconds are truncated.
            options.config.pairWindow = std::chrono::milliseconds(static_cast<long>(*n));
        } else {
            return bad("unknown argument: " + std::string(arg));
        }
    }
    // The link points at the pseudo-terminal's slave path, which does not exist when a device is
    // used.
    if (!options.device.empty() && !options.link.empty())
        return bad("--link names a pseudo-terminal; it cannot go with --device");
    return options;
}

// Raw 8N1 without hardware flow control or parity; CLOCAL ignores the modem lines, and VMIN 1 with
// VTIME 0 makes a blocking read return once at least one byte is there. If tcgetattr fails, the
// line is left as it was.
void SetRaw(int fd, bool setSpeed) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSTOPB | CRTSCTS | PARENB | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (setSpeed) {
        cfsetispeed(&tio, B2400);
        cfsetospeed(&tio, B2400);
    }
    tcsetattr(fd, TCSANOW, &tio);
}

// Adds O_NONBLOCK to the existing flags and keeps the others.
int SetNonBlocking(int fd) {
    return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A line-oriented peer: stdin, a control client or the script. Replies go to `replyFd`.
struct ControlPeer {
    // Read side: stdin or a client socket.
    int fd = -1;
    // Where Execute sends replies: stdout for stdin and the script, the same socket for a client.
    int replyFd = -1;
    // Bytes read but not yet ended by a newline.
    std::string buffer;
};

class Simulator {
public:
    // m_options is declared before m_model, so it has already received the moved options when the
    // model is built from its config.
    Simulator(Options options) : m_options(std::move(options)), m_model(m_options.config) {}
    // Cleanup also runs when Run returns early after a failed setup step.
    ~Simulator() { Cleanup(); }

    int Run();

private:
    bool OpenDevice();
    bool OpenControl();
    bool LoadScript();
    void ReadDevice();
    void WriteDevice(const std::string& bytes);
    void LogByte(unsigned char byte);
    void AcceptClient();
    // False when the peer is gone.
    bool ReadPeer(ControlPeer& peer);
    void Execute(const std::string& line, int replyFd, bool fromScript);
    void RunScript();
    void Cleanup();

    Options m_options;
    SmartUpsModel m_model;
    // The master side of the pty, or the serial device given with --device.
    int m_deviceFd = -1;
    // Used only for a pty; see OpenDevice for why it stays open.
    int m_slaveFd = -1;
    std::string m_slavePath;
    // Set only after the symlink was created, so Cleanup removes nothing it did not make.
    bool m_linkMade = false;
    int m_controlFd = -1;
    int m_signalFd = -1;
    FILE* m_byteLog = nullptr;
    // Cleared when stdin ends or fails; the loop then stops polling it.
    bool m_stdinOpen = true;
    ControlPeer m_stdin{STDIN_FILENO, STDOUT_FILENO, {}};
    std::vector<ControlPeer> m_clients;
    std::vector<std::string> m_script;
    // Index of the next script line to run.
    std::size_t m_scriptNext = 0;
    // Script lines wait until this time, which "wait" moves forward.
    Clock::time_point m_scriptResumeAt{};
    bool m_quit = false;
    // Limits the "not being read" warning to one message per stretch of failed writes.
    bool m_dropWarned = false;
    std::mt19937 m_random{std::random_device{}()};
};

bool Simulator::OpenDevice() {
    if (!m_options.device.empty()) {
        // Opened non-blocking, so neither the open nor later reads and writes stall the loop.
        m_deviceFd = open(m_options.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_deviceFd < 0) {
            std::fprintf(stderr, "upssim: cannot open %s: %s\n", m_options.device.c_str(), std::strerror(errno));
            return false;
        }
        SetRaw(m_deviceFd, true);
        std::printf("DEVICE %s\n", m_options.device.c_str());
        std::fflush(stdout);
        return true;
    }
    m_deviceFd = posix_openpt(O_RDWR | O_NOCTTY);
    // ptsname is also checked here, because the slave path is needed just below.
    if (m_deviceFd < 0 || grantpt(m_deviceFd) != 0 || unlockpt(m_deviceFd) != 0 || !ptsname(m_deviceFd)) {
        std::fprintf(stderr, "upssim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return false;
    }
    m_slavePath = ptsname(m_deviceFd);
    // Held open for the whole run: when the last slave descriptor closes, the master reads EIO and
    // the line is hung up, which a port that the agent closes and reopens must not cause.
    m_slaveFd = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (m_slaveFd < 0) {
        std::fprintf(stderr, "upssim: cannot open %s: %s\n", m_slavePath.c_str(), std::strerror(errno));
        return false;
    }
    // Raw from the start, so nothing is echoed or cooked before the client sets up the line.
    SetRaw(m_slaveFd, true);
    // The master must not block, since ReadDevice and WriteDevice run inside the single poll loop.
    SetNonBlocking(m_deviceFd);
    if (!m_options.link.empty()) {
        struct stat st {};
        // Only an existing symlink is replaced; any other file at the path makes symlink fail and
        // startup stop.
        if (lstat(m_options.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(m_options.link.c_str());
        if (symlink(m_slavePath.c_str(), m_options.link.c_str()) != 0) {
            std::fprintf(stderr, "upssim: cannot create the link %s: %s\n", m_options.link.c_str(),
                         std::strerror(errno));
            return false;
        }
        m_linkMade = true;
    }
    // Printed last, so whoever reads this line knows the script, the control socket and any link
    // are already set up.
    std::printf("PTY %s\n", m_slavePath.c_str());
    std::fflush(stdout);
    return true;
}

bool Simulator::OpenControl() {
    if (m_options.control.empty())
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, hence the >=.
    if (m_options.control.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "upssim: the control socket path is too long: %s\n", m_options.control.c_str());
        return false;
    }
    std::strcpy(address.sun_path, m_options.control.c_str());
    // A socket left behind by a simulator that was killed would block the bind forever.
    struct stat st {};
    // Only a socket is removed; any other file at the path makes bind fail.
    if (lstat(m_options.control.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(m_options.control.c_str());
    // Non-blocking, so AcceptClient returns at once if the peer has already gone.
    m_controlFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_controlFd < 0 || bind(m_controlFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_controlFd, 8) != 0) {
        std::fprintf(stderr, "upssim: cannot listen on %s: %s\n", m_options.control.c_str(), std::strerror(errno));
        if (m_controlFd >= 0)
            close(m_controlFd);
        m_controlFd = -1;
        return false;
    }
    return true;
}

bool Simulator::LoadScript() {
    if (m_options.script.empty())
        return true;
    // The whole script is read at start; its lines run later, one poll round at a time.
    std::ifstream in(m_options.script);
    if (!in) {
        std::fprintf(stderr, "upssim: cannot read the script %s\n", m_options.script.c_str());
        return false;
    }
    for (std::string line; std::getline(in, line);)
        m_script.push_back(line);
    // Set to now, so the first lines run in the loop's first round.
    m_scriptResumeAt = Clock::now();
    return true;
}

void Simulator::LogByte(unsigned char byte) {
    if (!m_byteLog)
        return;
    // Milliseconds of the monotonic steady clock, not wall-clock time; a line looks like "123456
    // 5A Z".
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    std::fprintf(m_byteLog, "%lld %02X %c\n", static_cast<long long>(ms), byte, std::isgraph(byte) ? byte : '.');
    // Flushed per byte, so the log is complete up to the last byte even if the process is killed.
    std::fflush(m_byteLog);
}

void Simulator::WriteDevice(const std::string& bytes) {
    std::size_t done = 0;
    // Loops over partial writes. EAGAIN on a full buffer, or any other failure except EINTR, drops
    // the rest of this chunk.
    while (done < bytes.size()) {
        ssize_t n = write(m_deviceFd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nobody reads the line and its buffer is full: a real UPS's bytes would be lost as well.
        if (!m_dropWarned) {
            std::fprintf(stderr, "upssim: the line is not being read; dropping output\n");
            m_dropWarned = true;
        }
        return;
    }
    // A complete write re-arms the warning for the next blocked stretch.
    m_dropWarned = false;
}

void Simulator::ReadDevice() {
    unsigned char buffer[kReadChunk];
    ssize_t n = read(m_deviceFd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // End of file or an error ends the program. With a pty the slave held open keeps a closing
    // client from causing this.
    if (n <= 0) {
        std::fprintf(stderr, "upssim: the device is gone: %s\n", n == 0 ? "end of file" : std::strerror(errno));
        m_quit = true;
        return;
    }
    // Byte by byte, as the answers of a real UPS follow each received byte.
    for (ssize_t i = 0; i < n; ++i) {
        LogByte(buffer[i]);
        WriteDevice(m_model.Receive(std::string_view(reinterpret_cast<char*>(buffer + i), 1)));
    }
}

void Simulator::AcceptClient() {
    int fd = accept4(m_controlFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // A failed accept is ignored; the client's replies go back over the same socket.
    if (fd >= 0)
        m_clients.push_back({fd, fd, {}});
}

bool Simulator::ReadPeer(ControlPeer& peer) {
    char buffer[512];
    // A read error or end of file returns false, and the caller closes the peer.
    ssize_t n = read(peer.fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    peer.buffer.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline;
    // Several lines from one read are executed in order; a trailing CR is removed so CR LF lines
    // work too.
    while ((newline = peer.buffer.find('\n')) != std::string::npos) {
        std::string line = peer.buffer.substr(0, newline);
        peer.buffer.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Execute(line, peer.replyFd, false);
    }
    // Checked after complete lines are consumed, so only an unterminated remainder counts against
    // the limit.
    if (peer.buffer.size() > kMaxControlLine)
        return false;
    return true;
}

void Simulator::Execute(const std::string& line, int replyFd, bool fromScript) {
    std::string error;
    std::optional<ControlCommand> command = ControlCommand::Parse(line, error);
    std::string reply;
    if (!command) {
        // A line that Parse rejects without an error text gets no reply at all.
        if (error.empty())
            return;
        reply = "ERR " + error;
    } else {
        switch (command->kind) {
        case ControlCommand::Kind::Quit:
            reply = "OK bye";
            // The loop ends after the current round, and the destructor then cleans up.
            m_quit = true;
            break;
        case ControlCommand::Kind::Wait:
            if (fromScript) {
                // Only moves the resume time; RunScript stops at its next check, and the remaining
                // lines run in a later round.
                m_scriptResumeAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(command->value));
                reply = "OK waiting";
            } else {
                reply = "ERR wait belongs in scripts";
            }
            break;
        case ControlCommand::Kind::Garbage:
            // Random bytes go straight onto the line as if the UPS had sent them; the model does
            // not see them.
            if (m_model.Silent()) {
                reply = "OK silent, nothing sent";
            } else {
                std::string bytes;
                for (int i = 0; i < command->count; ++i)
                    bytes += static_cast<char>(m_random() & 0xFF);
                WriteDevice(bytes);
                reply = "OK sent " + std::to_string(command->count) + " bytes";
            }
            break;
        default:
            // Every other command acts on the model, and its reply text comes from Apply.
            reply = command->Apply(m_model);
            break;
        }
    }
    // Signal characters caused by the command go out before the reply, so a client that waits for
    // the reply may already read them from the line.
    WriteDevice(m_model.Tick());
    // A negative descriptor means no one wants the reply.
    if (replyFd < 0)
        return;
    reply += '\n';
    if (replyFd == STDOUT_FILENO) {
        std::fputs(reply.c_str(), stdout);
        std::fflush(stdout);
    } else {
        // MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE; a failed send is not checked
        // here, and the closed peer is found on its next read.
        send(replyFd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
}

void Simulator::RunScript() {
    // For example, after "wait 2.5" the lines that follow run in the first loop round at least 2.5
    // s later, within about one kTickMs.
    while (!m_quit && m_scriptNext < m_script.size() && Clock::now() >= m_scriptResumeAt)
        Execute(m_script[m_scriptNext++], STDOUT_FILENO, true);
}

int Simulator::Run() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocked, these signals arrive only through the signalfd below, so they end the loop rather
    // than the process; SIGHUP is handled the same way as SIGINT and SIGTERM.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    // Writes to a pty or socket whose reader is gone fail with an error instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // Started in the background of a shell, a read of the terminal would stop the whole simulator;
    // ignored, it fails instead and the simulator just stops listening to stdin.
    signal(SIGTTIN, SIG_IGN);
    m_signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

    if (!m_options.logBytes.empty()) {
        m_byteLog = std::fopen(m_options.logBytes.c_str(), "a");
        if (!m_byteLog) {
            std::fprintf(stderr, "upssim: cannot open %s: %s\n", m_options.logBytes.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // The device comes last, so the "PTY" or "DEVICE" line appears only after the script and the
    // control socket are ready.
    if (!LoadScript() || !OpenControl() || !OpenDevice())
        return 1;

    while (!m_quit) {
        RunScript();
        if (m_quit)
            break;
        // Rebuilt each round. poll ignores entries whose fd is -1, so slots 0 to 3 keep fixed
        // meanings and clients start at slot 4.
        std::vector<pollfd> fds;
        fds.push_back({m_signalFd, POLLIN, 0});
        fds.push_back({m_deviceFd, POLLIN, 0});
        fds.push_back({m_stdinOpen ? STDIN_FILENO : -1, POLLIN, 0});
        fds.push_back({m_controlFd, POLLIN, 0});
        for (const ControlPeer& client : m_clients)
            fds.push_back({client.fd, POLLIN, 0});
        // The timeout makes the loop Tick the model about every kTickMs even when nothing arrives.
        if (poll(fds.data(), fds.size(), kTickMs) < 0 && errno != EINTR) {
            std::fprintf(stderr, "upssim: poll failed: %s\n", std::strerror(errno));
            return 1;
        }
        // Any signal on the signalfd ends the loop; the destructor then cleans up.
        if (fds[0].revents)
            break;
        if (fds[1].revents)
            ReadDevice();
        // The end of stdin only stops polling it; the program keeps running.
        if (fds[2].revents && !ReadPeer(m_stdin))
            m_stdinOpen = false;
        if (fds[3].revents)
            AcceptClient();
        // Clients accepted in this round are not in fds; they are polled from the next round on.
        std::vector<ControlPeer> kept;
        for (std::size_t i = 0; i < m_clients.size(); ++i) {
            // Only clients that were in this round's fds can have events.
            bool polled = i + 4 < fds.size();
            // A peer that ended or overran its line limit is closed and left out of the new list.
            if (polled && fds[i + 4].revents && !ReadPeer(m_clients[i])) {
                close(m_clients[i].fd);
                continue;
            }
            kept.push_back(std::move(m_clients[i]));
        }
        m_clients = std::move(kept);
        // Signals that became due during the round go out even when no byte arrived.
        WriteDevice(m_model.Tick());
    }
    return 0;
}

// Can run more than once, because each closed resource is reset to -1 or null.
void Simulator::Cleanup() {
    for (const ControlPeer& client : m_clients)
        close(client.fd);
    m_clients.clear();
    if (m_controlFd >= 0) {
        close(m_controlFd);
        // Removes the socket path created by OpenControl.
        unlink(m_options.control.c_str());
        m_controlFd = -1;
    }
    if (m_linkMade) {
        // Only our own link: another simulator may have taken the name over since.
        char target[512];
        // readlink does not add a NUL, so only the n bytes it returns are compared with the slave
        // path.
        ssize_t n = readlink(m_options.link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == m_slavePath)
            unlink(m_options.link.c_str());
        m_linkMade = false;
    }
    if (m_slaveFd >= 0)
        close(m_slaveFd);
    if (m_deviceFd >= 0)
        close(m_deviceFd);
    if (m_signalFd >= 0)
        close(m_signalFd);
    if (m_byteLog)
        std::fclose(m_byteLog);
    // Reset so that a second Cleanup, from the destructor, closes nothing twice.
    m_slaveFd = m_deviceFd = m_signalFd = -1;
    m_byteLog = nullptr;
}

} // namespace

// Exits 0 after --help, 2 after a bad command line, and otherwise with Run's result.
int main(int argc, char** argv) {
    bool help = false;
    std::optional<Options> options = ParseOptions(argc, argv, help);
    if (help) {
        PrintUsage(stdout);
        return 0;
    }
    if (!options) {
        PrintUsage(stderr);
        return 2;
    }
    Simulator simulator(std::move(*options));
    return simulator.Run();
}
