/*
 * Runs each job on the worker thread and ends it with finished carrying its kind, also after an
 * exception, which is first reported through failed. UpsSearch reports back through this object as
 * its SearchHost, and it reads the active and stop atomics by reference. Each Run passes the
 * window's setup to Prepare before scanning.
 */
#include "configurator/ui/SearchWorker.h"

#include <exception>

namespace zentrova::tessbar {

// active and stop are declared before m_search, so they exist when m_search is built with
// references to them.
SearchWorker::SearchWorker(SerialTransport& port, Sleeper& sleeper, ModbusProber& modbus, SnmpProber& snmp,
                           ServiceGuard& service)
    : m_snmp(snmp), m_service(service), m_search(port, sleeper, *this, modbus, active, stop) {}

void SearchWorker::StopService() {
    m_service.StopService();
    // The Service kind always reports false, as this job finds no UPS.
    emit finished(SearchKind::Service, false);
}

void SearchWorker::RunSearch(const SearchSetup& setup, bool modbus) {
    bool any = false;
    try {
        // The service is stopped before the scan, so it does not hold the serial ports while they
        // are probed.
        m_service.StopService();
        m_search.Prepare(setup);
        any = m_search.SearchUPSonComPort();
        // Only the window's stop flag skips the ModBus scan; a cleared active flag does not.
        if (modbus && !stop) {
            // The ModBus scan follows even when the user ended the serial scan, as the button only
            // ends the scan that runs.
            any = m_search.SearchMODBUSUPSonComPort() || any;
        }
    } catch (const std::exception& e) {
        // If the ModBus scan throws, any keeps the serial scan's result.
        emit failed(QString::fromStdString(e.what()));
    }
    // Cleared after every ending, normal, cut short or failed, before the window hears finished.
    active = false;
    emit finished(SearchKind::Serial, any);
}

void SearchWorker::RunCheck(const SearchSetup& setup, const QStringList& connects, const QString& community) {
    try {
        m_search.Prepare(setup);
        std::vector<std::string> list;
        for (const auto& c : connects)
            list.push_back(c.toStdString());
        m_search.CheckConnectedUPS(list, m_snmp, community.toStdString());
    } catch (const std::exception& e) {
        emit failed(QString::fromStdString(e.what()));
    }
    // A check always reports anyFound false; its results come through the row signals.
    emit finished(SearchKind::Check, false);
}

void SearchWorker::RunSnmp(const SearchSetup& setup, const QString& connect, const QString& community) {
    bool any = false;
    try {
        m_search.Prepare(setup);
        any = m_search.ConnectSnmp(connect.toStdString(), m_snmp, community.toStdString());
    } catch (const std::exception& e) {
        emit failed(QString::fromStdString(e.what()));
    } catch (...) {
        emit failed(QStringLiteral("Неизвестная ошибка при опросе ИБП"));
    }
    emit finished(SearchKind::Snmp, any);
}

} // namespace zentrova::tessbar
