#pragma once
// Holds the poller aside for a long series of exchanges, on every way out of the series. Begin
// waits for an exchange under way, so the bracket belongs on a worker, never on the window thread.
#include "shared/ExchangeClient.h"

namespace zentrova::console {

class MonopolyBracket {
public:
    explicit MonopolyBracket(ExchangeClient& client) : m_client(client) { m_client.BeginMonopolyExchange(); }
    ~MonopolyBracket() { m_client.EndMonopolyExchange(); }
    MonopolyBracket(const MonopolyBracket&) = delete;
    MonopolyBracket& operator=(const MonopolyBracket&) = delete;

private:
    ExchangeClient& m_client;
};

} // namespace zentrova::console
