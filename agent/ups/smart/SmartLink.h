#pragma once
// The smart protocol's link layer over a serial transport: the fixed-delay transaction with its
// lost-link rule, the UPS's own signal characters, and a receive thread ("serial-rx") that hands
// bytes arriving between transactions to the same analysis, so every byte is analysed once.
#include "agent/DriverContext.h"
#include "shared/SerialTransport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace zentrova {

using TArrayChar = std::array<uint8_t, 1024>;

class SmartLink {
public:
    SmartLink(DriverContext& context, SerialTransport& port);
    ~SmartLink();
    SmartLink(const SmartLink&) = delete;
    SmartLink& operator=(const SmartLink&) = delete;

    // Opens the port once; later calls succeed at once whatever name they give.
    bool OpenComPort(const std::string& portName, int baud);
    bool ComPortOpened() const { return m_comPortOpened.load(); }
    void SetBaudRate(int baud) { m_port.SetBaudRate(baud); }
    // Bytes arriving between transactions go through AnswerAnalisis (smart lines only).
    void AttachReceiveHandler(bool attach);

    // One exchange: sends count bytes, returns the number of answer bytes in answer.
    int Transaction(const uint8_t* sendData, int count, TArrayChar& answer);
    int Transaction(uint8_t command, TArrayChar& answer) { return Transaction(&command, 1, answer); }
    // Acts on the signal characters among the first count bytes and blanks them.
    void AnswerAnalisis(uint8_t* data, int count);
    // Takes what has arrived on the port and analyses it; the receive thread's work.
    void ComPortRxChar();

    static constexpr int kPauseAfterTransactionMs = 150;

private:
    void ReceiveLoop();
    void HandlePortFailure(const SerialExchange& x);

    DriverContext& m_ctx;
    SerialTransport& m_port;
    std::atomic<bool> m_comPortOpened{false};
    std::atomic<bool> m_receiveAttached{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_receiver;
};

} // namespace zentrova
