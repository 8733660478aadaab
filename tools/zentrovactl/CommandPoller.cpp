#include "tools/zentrovactl/CommandPoller.h"

#include "shared/ExchData.h"

namespace zentrova::ctl {

CommandPoller::CommandPoller(AgentSession& session, Sleeper& sleeper, std::function<int64_t()> nowMs)
    : m_session(session), m_sleeper(sleeper), m_nowMs(std::move(nowMs)) {}

CommandPoller::Outcome CommandPoller::Run(const TUpsCommand& command, std::chrono::milliseconds wait,
                                          bool serverStopsWhileRunning) {
    Outcome out;
    const int64_t start = m_nowMs();
    // The first answer is the request itself: it only says that the command was queued.
    TUpsCommand first = command;
    out.status = m_session.Request(kCmdExecuteCommand, first);
    if (out.status != ExchangeStatus::Ok) {
        out.kind = Outcome::FirstSendFailed;
        return out;
    }

    bool sawOutage = false;
    while (m_nowMs() - start < wait.count()) {
        m_sleeper.SleepMs(kPollMs);
        if (m_nowMs() - start < kRepeatWindowMs) {
            TUpsCommand repeat = command;
            out.status = m_session.Request(kCmdExecuteCommand, repeat);
            if (out.status != ExchangeStatus::Ok) {
                sawOutage = true; // the agent may have stopped its server to run the command
            } else if (repeat.CmdExecuted) {
                out.kind = Outcome::Executed;
                out.command = repeat;
                return out;
            }
            continue;
        }
        if (!serverStopsWhileRunning)
            break;
        // Past the repeat window only the harmless state request is sent.
        TUpsState state{};
        out.status = m_session.Request(kCmdGetUpsState, state);
        if (out.status != ExchangeStatus::Ok) {
            sawOutage = true;
        } else if (sawOutage) {
            out.kind = Outcome::ServerRestarted;
            out.state = state;
            return out;
        }
    }
    out.kind = Outcome::NotConfirmed;
    return out;
}

} // namespace zentrova::ctl
