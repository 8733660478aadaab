/*
 * Runs posted jobs one by one on the worker's own thread and queues each job's returned
 * continuation back to the context object's thread.
 */
#include "console/core/RequestWorker.h"

namespace zentrova::console {

RequestWorker::RequestWorker(const char* threadName) {
    m_thread.setObjectName(threadName);
    moveToThread(&m_thread);
    m_thread.start();
}

RequestWorker::~RequestWorker() {
    Stop();
}

void RequestWorker::Post(Job job, QObject* context) {
    QPointer<QObject> target(context);
    QMetaObject::invokeMethod(this, [job = std::move(job), target] {
        Continuation done = job();
        // The continuation is skipped when the context object has been destroyed, which the
        // QPointer tracks, or when the job returned an empty continuation.
        if (target && done)
            QMetaObject::invokeMethod(target.data(), std::move(done), Qt::QueuedConnection);
    });
}

void RequestWorker::Stop() {
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }
}

} // namespace zentrova::console
