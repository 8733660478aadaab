// Feeds arbitrary 464-byte requests through the agent's checks and its dispatcher, with the
// checksum made valid so that the handlers are reached: no handler may read or write outside its
// record or the packet, or store anything from a payload of the wrong size.
#include "agent/Agent.h"
#include "agent/ConnectedHosts.h"
#include "agent/ExchangeServer.h"
#include "shared/Crc64.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace zentrova;

class NoSleep : public Sleeper {
public:
    void SleepMs(int) override {}
};

struct Fixture {
    Fixture() {
        folder = std::filesystem::temp_directory_path() / ("zentrova-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder + "/Data");
        std::ofstream(folder + "/Data/Tessbar.ini") << "[Harvola]\nLineCount=1\n[Ups1]\nComPort=COM1\n";
        Agent::Options options;
        options.programFolder = folder;
        options.device = std::make_unique<UpsDevice>();
        options.runCycleThread = false;
        options.runServer = false;
        options.sleeper = &sleeper;
        agent = std::make_unique<Agent>(std::move(options));
        agent->RunUpsControlProcess(1);
        server = std::make_unique<ExchangeServer>(
            "", hosts,
            ExchangeServer::Callbacks{[this](TExchData& p) { agent->Dispatch(p); },
                                      [](const std::string&, const std::string&, int) {}});
    }
    std::string folder;
    NoSleep sleeper;
    ConnectedHosts hosts;
    std::unique_ptr<Agent> agent;
    std::unique_ptr<ExchangeServer> server;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size < sizeof(TExchData))
        return 0;
    TExchData packet;
    std::memcpy(&packet, data, sizeof packet);
    // Mostly well-formed headers, so the handlers themselves are exercised.
    packet.PacketVersion = 15;
    std::memset(&packet.AcPass, 0, sizeof packet.AcPass);
    if (packet.SizeData >= 0 && packet.SizeData <= kMaxDataSize)
        packet.CRC = Crc64(packet.Data, static_cast<size_t>(packet.SizeData));
    // Clearing the log and ticking the cycle are cheap enough to stay in.
    if (fixture.server->CheckRequest(packet, "127.0.0.1")) {
        fixture.agent->Dispatch(packet);
        FinishAnswer(packet);
    }
    if (data[size - 1] == 0x5A)
        fixture.agent->UpsStateAndCmdTimerTimer();
    return 0;
}
