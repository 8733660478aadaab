// modbussim: a simulated ModBus RTU UPS (slave 1) on a pseudo-terminal. The framing, the CRC and
// the answers (exceptions included) come from libmodbus's RTU server, an implementation of its own,
// so the agent's driver is checked against an independent peer. One thread, one poll loop.
#include "tools/modbussim/ModbusUpsModel.h"

#include <modbus/modbus.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using zentrova::modbussim::ModbusUpsModel;
using Clock = std::chrono::steady_clock;

// Set by the signal handler and by the "quit" command. Volatile sig_atomic_t makes the handler's
// store visible to the loop condition.
volatile sig_atomic_t g_stop = 0;

void Usage(FILE* to) {
    std::fputs("usage: modbussim [options]\n"
               "  A simulated ModBus RTU UPS (slave 1, 9600 8N1) on a pseudo-terminal; prints\n"
               "  \"PTY <slave path>\" first. Control commands come from stdin and the control socket.\n"
               "\n"
               "  --link PATH        make PATH a symbolic link to the pty (removed at exit)\n"
               "  --control PATH     accept control commands on a Unix socket at PATH\n"
               "  --log FILE         append one line per write the UPS accepted: <monotonic ms> <what>\n"
               "  --log-reads        log the reads too (\"read register=0x0000 count=2\"), for timing\n"
               "  --groups HEX       outlet-group configuration, bit g = group g present (default 07)\n"
               "  --charge PCT       battery charge (default 100)   --load PCT (default 31.5)\n"
               "  --temp C           temperature (default 27.5)     --voltage V (default 229.5)\n"
               "  --discharge-rate P charge lost per minute on battery at 50% load (default 2)\n"
               "  --model TEXT       model name                     --serial TEXT\n"
               "  --sku TEXT         SKU registers (default: the model name)\n"
               "\n"
               "Control commands, each answered with one line \"OK ...\" or \"ERR ...\":\n"
               "  mains on|off, charge <pct>, temp <c>, load <pct>, voltage <v>, groups <hex>, cal on|off,\n"
               "  silent (hear and say nothing), resume, status, quit,\n"
               "  echo on|off (send every request back as it came, as a loopback plug does),\n"
               "  noise on|off (bytes of noise towards the computer, about 20 kB/s, answers still sent),\n"
               "  drop-read <hex register> [n] (the next n reads of that register get no answer),\n"
               "  counters (requests echoed, reads dropped and requests unheard while silent so far).\n",
               to);
}

// Milliseconds on the steady clock, whose epoch is arbitrary. Log timestamps can therefore be
// compared only with each other within one run.
long long MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// cfmakeraw turns off echo, line buffering and byte translation, so ModBus frames pass through
// unchanged. If tcgetattr fails the descriptor is left as it was.
void SetRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

} // namespace

int main(int argc, char** argv) {
    ModbusUpsModel::Options o;
    std::string link, controlPath, logPath;
    bool logReads = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the option's value and advances i past it. An option with no value prints usage
        // and exits with status 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage(stderr);
                std::exit(2);
            }
            return argv[++i];
        };
        // std::stoul and std::stod throw on text with no leading number or on values out of range.
        // The catch below turns that into exit status 2. "--groups" reads hex, so "07" and "7"
        // both mean groups 0 to 2.
        try {
            if (a == "--link")
                link = next();
            else if (a == "--control")
                controlPath = next();
            else if (a == "--log")
                logPath = next();
            else if (a == "--log-reads")
                logReads = true;
            else if (a == "--groups")
                o.relayConfig = static_cast<uint16_t>(std::stoul(next(), nullptr, 16));
            else if (a == "--charge")
                o.charge = std::stod(next());
            else if (a == "--load")
                o.load = std::stod(next());
            else if (a == "--temp")
                o.temperature = std::stod(next());
            else if (a == "--voltage")
                o.voltage = std::stod(next());
            else if (a == "--discharge-rate")
                o.dischargePerMinute = std::stod(next());
            else if (a == "--model")
                o.model = next();
            else if (a == "--sku")
                o.sku = next();
            else if (a == "--serial")
                o.serial = next();
            else if (a == "--help") {
                Usage(stdout);
                return 0;
            } else {
                Usage(stderr);
                return 2;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "modbussim: bad value for %s\n", a.c_str());
            return 2;
        }
    }

    // With SIGPIPE ignored, writing to a control client or pty reader that has gone away returns
    // an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    // sa_flags is zero, so SA_RESTART is off. A signal interrupts poll with EINTR, which the loop
    // tolerates before it sees g_stop.
    sa.sa_handler = [](int) { g_stop = 1; };
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("modbussim: pty");
        return 1;
    }
    // The name is copied at once into a std::string because ptsname may return static storage.
    const std::string slavePath = ptsname(master);
    // Held open for the whole run, raw, so the line never echoes and the master never sees a hang-up
    // when the agent closes its end.
    int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        std::perror("modbussim: pty slave");
        return 1;
    }
    SetRaw(slave);
    SetRaw(master);
    if (!link.empty()) {
        // symlink fails if the path exists, so a link left over from an earlier run is removed
        // first.
        unlink(link.c_str());
        if (symlink(slavePath.c_str(), link.c_str()) != 0) {
            std::perror("modbussim: link");
            return 1;
        }
    }

    int control = -1;
    if (!controlPath.empty()) {
        control = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The check leaves room for the terminating NUL, so the strcpy below fits in sun_path.
        if (controlPath.size() >= sizeof addr.sun_path) {
            std::fprintf(stderr, "modbussim: control path too long\n");
            return 1;
        }
        std::strcpy(addr.sun_path, controlPath.c_str());
        // A stale socket file from an earlier run would make bind fail, so it is removed first.
        unlink(controlPath.c_str());
        if (bind(control, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(control, 4) != 0) {
            std::perror("modbussim: control socket");
            return 1;
        }
    }
    // Append mode keeps earlier runs' lines. If fopen fails, log stays null and nothing is logged.
    FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "a");

    // The device name is only stored. modbus_connect is never called, and the descriptor comes
    // from modbus_set_socket below.
    modbus_t* ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    // Holding registers 0x0000 to 0x06FF only. libmodbus answers reads or writes outside that
    // range itself, without the model.
    modbus_mapping_t* map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, 0x0700, 0, 0);
    if (ctx == nullptr || map == nullptr) {
        std::fprintf(stderr, "modbussim: libmodbus: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_set_slave(ctx, 1);
    // libmodbus serves the pty's master end directly; its own open of a device is not needed.
    modbus_set_socket(ctx, master);

    ModbusUpsModel model(o);
    const auto start = Clock::now();
    // Seconds since start as a double; the model is always given this one time base.
    auto now = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    bool silent = false;
    bool echo = false;
    bool noise = false;
    std::map<uint16_t, int> dropReads; // register -> reads still to drop
    long long echoed = 0, dropped = 0, unheard = 0;
    // A fixed seed makes the noise byte sequence the same on every run.
    std::minstd_rand noiseBytes(12345);
    bool stdinOpen = true;
    // Printed and flushed before the loop, so a parent reading stdout learns the path before
    // sending any command.
    std::printf("PTY %s\n", slavePath.c_str());
    std::fflush(stdout);

    // Handles the commands about the link itself (silent, echo, noise, drop-read, counters, quit)
    // and passes every other non-empty line to the model. An empty line gives an empty reply.
    auto handle = [&](std::string line) -> std::string {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line == "silent") {
            silent = true;
            return "OK silent";
        }
        if (line == "resume") {
            silent = false;
            return "OK resume";
        }
        if (line == "echo on" || line == "echo off") {
            echo = line == "echo on";
            return echo ? "OK echo on" : "OK echo off";
        }
        if (line == "noise on" || line == "noise off") {
            noise = line == "noise on";
            return noise ? "OK noise on" : "OK noise off";
        }
        // rfind with position 0 tests for a prefix, and +10 skips "drop-read ". The count defaults
        // to 1 when absent, and "drop-read 0006 0" cancels a pending drop.
        if (line.rfind("drop-read ", 0) == 0) {
            unsigned reg = 0;
            int times = 1;
            if (std::sscanf(line.c_str() + 10, "%x %d", &reg, &times) < 1 || reg > 0xFFFF || times < 0)
                return "ERR drop-read <hex register> [n]";
            dropReads[static_cast<uint16_t>(reg)] = times;
            return "OK drop-read";
        }
        if (line == "counters")
            return "OK echoed=" + std::to_string(echoed) + " dropped=" + std::to_string(dropped) +
                   " unheard=" + std::to_string(unheard);
        if (line == "quit") {
            g_stop = 1;
            return "OK quit";
        }
        if (line.empty())
            return "";
        return model.Control(line, now());
    };

    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    std::string stdinBuffer;
    while (!g_stop) {
        // Rebuilt on every pass because stdin drops out once it reaches end of file.
        std::vector<pollfd> fds = {{master, POLLIN, 0}};
        if (stdinOpen)
            fds.push_back({0, POLLIN, 0});
        if (control >= 0)
            fds.push_back({control, POLLIN, 0});
        // The 200 ms timeout keeps Advance running while the line is idle. With noise on, 200
        // bytes every 10 ms gives the roughly 20 kB/s the usage text states.
        if (poll(fds.data(), fds.size(), noise ? 10 : 200) < 0 && errno != EINTR)
            break;
        model.Advance(now());
        if (noise) {
            // Never blocks: once the computer's side stops reading, the excess is simply lost.
            uint8_t junk[200];
            for (uint8_t& b : junk)
                b = static_cast<uint8_t>(noiseBytes());
            const int flags = fcntl(master, F_GETFL);
            fcntl(master, F_SETFL, flags | O_NONBLOCK);
            (void)!write(master, junk, sizeof junk);
            fcntl(master, F_SETFL, flags);
        }
        for (const pollfd& p : fds) {
            // POLLHUP is included so stdin's end is noticed, and its read then returns 0.
            if (!(p.revents & (POLLIN | POLLHUP)))
                continue;
            if (p.fd == master) {
                // Bytes are discarded without answering. unheard counts read calls, not frames, so
                // one request split across two reads counts twice.
                if (silent) {
                    uint8_t drop[256];
                    if (read(master, drop, sizeof drop) > 0)
                        ++unheard;
                    continue;
                }
                if (echo) {
                    uint8_t bytes[256];
                    const ssize_t n = read(master, bytes, sizeof bytes);
                    if (n > 0) {
                        (void)!write(master, bytes, static_cast<size_t>(n));
                        ++echoed;
                    }
                    continue;
                }
                // modbus_receive reads a whole frame from the master and checks the address and
                // CRC itself.
                const int rc = modbus_receive(ctx, query);
                if (rc <= 0)
                    continue; // not for slave 1, or a damaged frame (libmodbus flushes it)
                {
                    const int h = modbus_get_header_length(ctx);
                    // After the header, the function code comes first, then the big-endian start
                    // register. In RTU the header is the one address byte.
                    const uint16_t reg = static_cast<uint16_t>(query[h + 1] << 8 | query[h + 2]);
                    auto drop = dropReads.find(reg);
                    // Only function 3 reads are dropped. The request is consumed and never
                    // answered, so the driver sees a timeout. An entry that reaches 0 stays in the
                    // map but drops nothing more.
                    if (query[h] == 3 && drop != dropReads.end() && drop->second > 0) {
                        --drop->second;
                        ++dropped;
                        continue;
                    }
                }
                // The table is refreshed from the model just before every reply, so a read sees
                // current state. A write updates the table through modbus_reply and reaches the
                // model through Written after the reply is sent.
                std::map<uint16_t, uint16_t> regs;
                model.FillRegisters(regs);
                for (const auto& [reg, value] : regs)
                    if (reg < 0x0700)
                        map->tab_registers[reg] = value;
                modbus_reply(ctx, query, rc, map);
                const int h = modbus_get_header_length(ctx);
                const uint8_t function = query[h];
                const uint16_t reg = static_cast<uint16_t>(query[h + 1] << 8 | query[h + 2]);
                std::vector<uint16_t> values;
                if (function == 6) {
                    values.push_back(static_cast<uint16_t>(query[h + 3] << 8 | query[h + 4]));
                } else if (function == 16) {
                    const int count = query[h + 3] << 8 | query[h + 4];
                    // For function 16 the values start after the count and byte-count fields. The
                    // second condition keeps every index inside the rc bytes received.
                    for (int k = 0; k < count && h + 6 + 2 * k + 1 < rc; ++k)
                        values.push_back(static_cast<uint16_t>(query[h + 6 + 2 * k] << 8 | query[h + 7 + 2 * k]));
                }
                if (function == 3 && logReads && log) {
                    std::fprintf(log, "%lld read register=0x%04X count=%d\n", MonotonicMs(), reg,
                                 query[h + 3] << 8 | query[h + 4]);
                    std::fflush(log);
                }
                // Written is told only about writes that carried at least one value. Its text is
                // logged with the time of logging.
                if ((function == 6 || function == 16) && !values.empty()) {
                    const std::string what = model.Written(reg, values, now());
                    if (log) {
                        std::fprintf(log, "%lld %s\n", MonotonicMs(), what.c_str());
                        std::fflush(log);
                    }
                }
            } else if (p.fd == 0) {
                char buf[512];
                const ssize_t n = read(0, buf, sizeof buf);
                if (n <= 0) {
                    stdinOpen = false;
                    continue;
                }
                stdinBuffer.append(buf, static_cast<size_t>(n));
                size_t eol;
                // Complete lines are handled one at a time. A partial line stays in stdinBuffer
                // until its newline arrives.
                while ((eol = stdinBuffer.find('\n')) != std::string::npos) {
                    std::string reply = handle(stdinBuffer.substr(0, eol));
                    stdinBuffer.erase(0, eol + 1);
                    if (!reply.empty())
                        std::printf("%s\n", reply.c_str());
                    std::fflush(stdout);
                }
            } else if (p.fd == control) {
                const int c = accept4(control, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    continue;
                // One command a connection; a client that says nothing for a second is dropped.
                pollfd cp{c, POLLIN, 0};
                std::string line;
                char ch;
                // The client is read one byte at a time until a newline, 512 bytes, end of file or
                // one second without a byte. The pty is not served during that wait. A client that
                // sends nothing gets handle("") and a bare newline.
                while (line.size() < 512 && poll(&cp, 1, 1000) > 0 && read(c, &ch, 1) == 1 && ch != '\n')
                    line.push_back(ch);
                const std::string reply = handle(line) + "\n";
                (void)!write(c, reply.data(), reply.size());
                close(c);
            }
        }
    }
    modbus_mapping_free(map);
    modbus_free(ctx); // does not close the socket it was given
    if (log)
        std::fclose(log);
    // The link and socket files are removed so the next run starts without stale paths.
    if (!link.empty())
        unlink(link.c_str());
    if (!controlPath.empty())
        unlink(controlPath.c_str());
    // The slave end stays open until here so the master never sees a hang-up while the run lasts.
    close(slave);
    close(master);
    return 0;
}
