#pragma once
// The editor window: the table of UPS lines, the defaults for new lines, the searches and the
// SNMP probe with their log, saving and closing. Searches run on the worker thread.
#include "configurator/core/ModelReport.h"
#include "configurator/core/ServiceGuard.h"
#include "configurator/core/UpsLineTable.h"
#include "configurator/core/UpsSearch.h"
#include "configurator/ui/Dialogs.h"
#include "configurator/ui/LineTableModel.h"
#include "configurator/ui/SearchWorker.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QThread>
#include <QTimer>

#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace zentrova::tessbar {

struct WindowDeps {
    std::string configFile;
    ServiceGuard& service;
    Dialogs& dialogs;
    SerialTransport& port;
    Sleeper& sleeper;
    ModbusProber& modbus;
    SnmpProber& snmp;
    DeviceFolders folders;
    bool autoStart = false; // "/s": the check or the search about a second after start
    bool warnRights = true;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(WindowDeps deps, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The actions of the buttons, also for tests and the screenshots.
    void ReCheckComButtonClick();
    void ConnectSNMPButtonClick();
    void CheckConnectedUPS();
    void SaveAndClose();
    void CancelAndClose();

    UpsLineTable& Table() { return m_table; }
    QStringList LogLines() const;
    bool Busy() const { return m_busy; }
    QLineEdit* SnmpField() const { return m_snmpEdit; }
    QLineEdit* DefaultPassField() const { return m_defaultPass; }
    QTableView* View() const { return m_view; }
    // Longest gap between two ticks of a 10 ms timer on the window thread during the last search.
    qint64 LongestStallMs() const { return m_longestStallMs; }
    // Leaves the time since the last tick out of the measurement (the screenshots' own grabs).
    void ExcludeFromStall() { m_stallClock.restart(); }

signals:
    void searchFinished(zentrova::tessbar::SearchKind kind);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildUi();
    void LoadConfig();
    // False when not saved (an error shown, or a question asked whose yes saves and then runs
    // savedAfterAsking).
    bool SaveConfig(bool overwriteHeld = false, std::function<void()> savedAfterAsking = {});
    SearchSetup Setup() const;
    void AppendLog(const QString& line);
    void ReplaceLastLog(const QString& line);
    void OnFound(const QString& connect, const QString& name, const QString& mapCom, const QString& mapDevice);
    void OnFinished(SearchKind kind, bool anyFound);
    void BeginBusy();
    void FillHostAddress();
    QString Community() const;

    WindowDeps m_deps;
    UpsLineTable m_table;
    LineTableModel* m_model = nullptr;
    ModelReporter m_reporter;
    QThread m_thread;
    SearchWorker* m_worker = nullptr;

    QTableView* m_view = nullptr;
    QLineEdit* m_defaultIp = nullptr;
    QLineEdit* m_defaultPass = nullptr;
    QSpinBox* m_portCount = nullptr;
    QPushButton* m_searchButton = nullptr;
    QLineEdit* m_snmpEdit = nullptr;
    QPushButton* m_snmpButton = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QLabel* m_statusLabel = nullptr;

    bool m_busy = false;          // a job runs on the worker
    bool m_closeWhenIdle = false; // the window was closed during a job
    bool m_autoSearch = false;    // the search of "/s": save at once afterwards
    bool m_shownOnce = false;
    bool m_closing = false;

    QTimer m_stallTimer;
    QElapsedTimer m_stallClock;
    qint64 m_longestStallMs = 0;
};

} // namespace zentrova::tessbar
