#include "agent/ups/smart/SmartLink.h"

#include "shared/SerialPort.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace zentrova {

SmartLink::SmartLink(DriverContext& context, SerialTransport& port) : m_ctx(context), m_port(port) {}

SmartLink::~SmartLink() {
    m_stopping = true;
    if (m_receiver.joinable())
        m_receiver.join();
}

bool SmartLink::OpenComPort(const std::string& portName, int baud) {
    if (m_comPortOpened)
        return true;
    m_ctx.sleeper->SleepMs(100);
    if (!m_port.Open(ResolveComPort(portName, m_ctx.settingFile), baud))
        return false;
    m_comPortOpened = true;
    if (!m_receiver.joinable())
        m_receiver = std::thread([this] { ReceiveLoop(); });
    return true;
}

void SmartLink::AttachReceiveHandler(bool attach) {
    m_receiveAttached = attach;
}

int SmartLink::Transaction(const uint8_t* sendData, int count, TArrayChar& answer) {
    if (m_ctx.connectType != 1)
        return 0;
    SerialExchange x = m_port.WriteWaitRead(sendData, count, answer.data(), static_cast<int>(answer.size()),
                                            m_ctx.writeWaitReadInterval);
    if (x.failure) {
        HandlePortFailure(x);
    } else if (!x.timedOut) {
        AnswerAnalisis(answer.data(), x.count);
    } else if (m_ctx.upsReady->exchange(false)) {
        m_ctx.log("Потеряна связь с ИБП", "Возможно проблема в соединении ИБП с компьютером", 3);
    }
    m_ctx.sleeper->SleepMs(kPauseAfterTransactionMs);
    return x.failure ? 0 : x.count;
}

void SmartLink::HandlePortFailure(const SerialExchange& x) {
    // Once the device is gone and closed, every request until it opens again fails the same way;
    // the first failure is the one worth a line in the journal.
    if (x.error != EBADF)
        std::fprintf(stderr, "nodrik: %s on %s: %s\n", x.failure, m_ctx.portName.c_str(), std::strerror(x.error));
    // A device that is gone (a USB adapter unplugged, a pseudo-terminal closed) never works again
    // through this descriptor; closing it lets the next connection attempt open the device anew.
    if (x.error == EIO || x.error == ENXIO || x.error == ENODEV || x.error == EBADF) {
        m_port.Close();
        m_comPortOpened = false;
    }
}

void SmartLink::AnswerAnalisis(uint8_t* data, int count) {
    if (m_ctx.connectType != 1 && m_ctx.connectType != 2)
        return;
    for (int i = 0; i < count; ++i) {
        switch (data[i]) {
        case '!':
            m_ctx.powerFault();
            break;
        case '$':
            m_ctx.powerRestore();
            break;
        case '%':
            m_ctx.editState([](TUpsState& s) { s.LedLoBattery = true; });
            m_ctx.log("Батарея разряжена! ", "", 2);
            break;
        case '+':
            m_ctx.editState([](TUpsState& s) { s.LedLoBattery = false; });
            break;
        case '?':
            m_ctx.editState([](TUpsState& s) { s.LedOverLoad = true; });
            m_ctx.log("ИБП в аварийном состоянии: перегрузка или батарея отключена. ", "", 3);
            break;
        case '=':
            m_ctx.editState([](TUpsState& s) { s.LedOverLoad = false; });
            break;
        case '#':
            m_ctx.editState([](TUpsState& s) { s.LedReplaceBattery = true; });
            break;
        case '*':
        case ':':
        case '|':
            break;
        default:
            continue;
        }
        data[i] = ' ';
    }
}

void SmartLink::ComPortRxChar() {
    int waiting = m_port.BytesAvailable();
    if (waiting <= 0)
        return;
    TArrayChar buf{};
    int n = m_port.ReadAvailable(buf.data(), std::min(waiting, static_cast<int>(buf.size())));
    AnswerAnalisis(buf.data(), n);
}

void SmartLink::ReceiveLoop() {
    pthread_setname_np(pthread_self(), "serial-rx");
    while (!m_stopping) {
        // A bounded wait, so the thread notices the agent closing.
        SerialWait w = m_port.WaitReadable(200);
        if (m_stopping)
            break;
        if (w == SerialWait::Hangup) {
            // Nothing will arrive; a real pause (not the protocol's sleeper, which tests make instant)
            // keeps the thread from spinning on a dead device.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        if (w == SerialWait::Readable && m_receiveAttached)
            ComPortRxChar();
        else if (w == SerialWait::Readable)
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // left for the protocol's own reads
    }
}

} // namespace zentrova
