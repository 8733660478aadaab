#pragma once
// An address that takes no connection and refuses none, as a host that is down or cut off: a
// listening socket on 127.0.0.1 whose accept queue is full, so the system drops every further
// connection request without an answer and a client waits until its own time-out.
#include <vector>

namespace zentrova::test {

class FullBacklogListener {
public:
    FullBacklogListener() = default;
    ~FullBacklogListener();
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;

    // Listens and fills the queue; false when the queue could not be filled.
    bool Start();
    int Port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_fillers; // connected, never accepted
};

} // namespace zentrova::test
