#pragma once
// How long the window thread goes without taking a 5 ms timer tick: the longest stall an operator
// would feel, measured from Start() on while the test drives the window.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace zentrova::test {

class StallWatch {
public:
    StallWatch() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_worst = std::max(m_worst, m_tick.restart()); });
    }
    void Start() {
        m_worst = 0;
        m_tick.start();
        m_timer.start(5);
    }
    qint64 WorstMs() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_tick;
    qint64 m_worst = 0;
};

} // namespace zentrova::test
