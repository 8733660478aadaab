#pragma once
// The searches and probes on their own thread ("tessbar-search"): the window thread never waits on
// a serial port, the network or the service manager. Every report reaches the window through
// queued signals; the cancel flags are atomics the window sets.
#include "configurator/core/ModbusProber.h"
#include "configurator/core/SearchHost.h"
#include "configurator/core/ServiceGuard.h"
#include "configurator/core/SnmpProber.h"
#include "configurator/core/UpsSearch.h"
#include "shared/SerialTransport.h"
#include "shared/Sleeper.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

namespace zentrova::tessbar {

enum class SearchKind { Serial, Check, Snmp, Service };

class SearchWorker : public QObject, private SearchHost {
    Q_OBJECT
public:
    SearchWorker(SerialTransport& port, Sleeper& sleeper, ModbusProber& modbus, SnmpProber& snmp,
                 ServiceGuard& service);

    std::atomic<bool> active{false}; // the running scan goes on; cleared to end it before its next port
    std::atomic<bool> stop{false};   // the window closes: end everything

public slots:
    // Stops the host service again, then the smart-protocol scan and (when asked) the ModBus scan.
    void RunSearch(const zentrova::tessbar::SearchSetup& setup, bool modbus);
    void RunCheck(const zentrova::tessbar::SearchSetup& setup, const QStringList& connects, const QString& community);
    void RunSnmp(const zentrova::tessbar::SearchSetup& setup, const QString& connect, const QString& community);
    void StopService();

signals:
    void appendLine(const QString& line);
    void replaceLastLine(const QString& line);
    void status(const QString& text);
    void found(const QString& connect, const QString& name, const QString& mapCom, const QString& mapDevice);
    void rowAnswered(int row);
    void failed(const QString& text);
    void finished(zentrova::tessbar::SearchKind kind, bool anyFound);

private:
    void AppendLine(const std::string& line) override { emit appendLine(QString::fromStdString(line)); }
    void ReplaceLastLine(const std::string& line) override { emit replaceLastLine(QString::fromStdString(line)); }
    void Status(const std::string& text) override { emit status(QString::fromStdString(text)); }
    void Found(const FoundUps& ups) override {
        emit found(QString::fromStdString(ups.connect), QString::fromStdString(ups.name),
                   QString::fromStdString(ups.mapCom), QString::fromStdString(ups.mapDevice));
    }
    void RowAnswered(int row) override { emit rowAnswered(row); }

    SnmpProber& m_snmp;
    ServiceGuard& m_service;
    UpsSearch m_search;
};

} // namespace zentrova::tessbar

Q_DECLARE_METATYPE(zentrova::tessbar::SearchSetup)
Q_DECLARE_METATYPE(zentrova::tessbar::SearchKind)
