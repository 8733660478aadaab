#pragma once
// The exchange packet: every request and every answer between a console and an agent is one
// 464-byte TExchData. Only the first SizeData bytes of Data are covered by the checksum.
#include "shared/CountedText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace zentrova {

inline constexpr uint8_t kPacketVersion = 15;
inline constexpr int32_t kMaxDataSize = 420;

// Request codes.
enum ExchangeCommand : int32_t {
    kCmdGetUpsList = 1,
    kCmdGetUpsState = 2,
    kCmdExecuteCommand = 3,
    kCmdGetSetting = 4,
    kCmdWriteSetting = 5,
    kCmdGetEvents = 6,
    kCmdPutEvents = 7,
    kCmdGetLogLine = 8,
    kCmdClearLog = 9,
    kCmdGetDiagramPoints = 10,
    kCmdGetMailSetting = 11,
    kCmdWriteMailSetting = 12,
};

struct TExchData {
    uint64_t CRC;     // Crc64 of the first SizeData bytes of Data
    int32_t PacketID; // chosen by the console, returned unchanged
    uint8_t PacketVersion;
    uint8_t pad13[3];
    int32_t Command;
    CountedText<16> AcPass; // the access password's stored form
    uint8_t pad37[3];
    int32_t SizeData; // 0 ... 420
    uint8_t Data[420];
};
static_assert(std::is_trivially_copyable_v<TExchData> && std::is_standard_layout_v<TExchData>);
static_assert(offsetof(TExchData, CRC) == 0);
static_assert(offsetof(TExchData, PacketID) == 8);
static_assert(offsetof(TExchData, PacketVersion) == 12);
static_assert(offsetof(TExchData, Command) == 16);
static_assert(offsetof(TExchData, AcPass) == 20);
static_assert(offsetof(TExchData, SizeData) == 40);
static_assert(offsetof(TExchData, Data) == 44);
static_assert(sizeof(TExchData) == 464);

// The checksum a packet must carry; only for a SizeData within 0 ... 420.
uint64_t PacketChecksum(const TExchData& packet);
// SizeData within bounds and CRC matching: a packet whose checksum can be checked at all.
bool PacketChecksumOk(const TExchData& packet);
// Makes a handled request an answer: version 15 and the checksum over the request's SizeData.
void FinishAnswer(TExchData& packet);

// The console's request: size bytes of payload (0 ... 420) under the stored password.
TExchData MakeRequest(const std::string& storedPass, int32_t packetId, int32_t command, const void* payload,
                      int32_t size);

enum class AnswerCheck {
    Ok,
    OtherRequest, // another PacketID: the stream is out of step and the connection must go
    Damaged,      // wrong checksum or version: this answer fails, the connection stays
};
AnswerCheck CheckAnswer(const TExchData& answer, int32_t sentId);

} // namespace zentrova
