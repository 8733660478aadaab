#pragma once
// The editor window: the table of UPS lines, the defaults for new lines, the searches and the
// SNMP probe with their log, saving and closing. Searches run on the worker thread; while one runs,
// the controls that would change the table or start another job are disabled. Leaving with rows
// not saved asks first.
#include "configurator/core/ModelReport.h"
#include "configurator/core/ServiceGuard.h"
#include "configurator/core/UpsLineTable.h"
#include "configurator/core/UpsSearch.h"
#include "configurator/ui/Dialogs.h"
#include "configurator/ui/LineTableModel.h"
#include "configurator/ui/LogView.h"
#include "configurator/ui/SearchWorker.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QThread>
#include <QTimer>

#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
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
    // Closes without the question about rows not saved (the termination signals).
    void Terminate();

    UpsLineTable& Table() { return m_table; }
    QStringList LogLines() const;
    bool Busy() const { return m_busy; }
    QLineEdit* SnmpField() const { return m_snmpEdit; }
    QLineEdit* DefaultPassField() const { return m_defaultPass; }
    QTableView* View() const { return m_view; }
    LogView* Log() const { return m_log; }
    // Rows added, removed, moved or edited since the file was read or saved.
    bool Unsaved() const { return m_unsaved; }
    // Opens the connect-string drop-down of the current row (the screenshots).
    void ShowConnectChoices();
    // Longest gap between two ticks of a 10 ms timer on the window thread during the last search.
    qint64 LongestStallMs() const { return m_longestStallMs; }
    // Leaves the time since the last tick out of the measurement (the screenshots' own grabs).
    void ExcludeFromStall() { m_stallClock.restart(); }

signals:
    void searchFinished(zentrova::tessbar::SearchKind kind);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    // Enables or disables what must not run beside a job (kind: the job that starts or ended).
    void SetJobControls(bool enabled, SearchKind kind);
    void StartSerialSearch();
    void FitToScreen();
    void FillHostAddress();
    QString Community() const;

    WindowDeps m_deps;
    UpsLineTable m_table;
    LineTableModel* m_model = nullptr;
    ModelReporter m_reporter;
    QThread m_thread;
    SearchWorker* m_worker = nullptr;

    QTableView* m_view = nullptr;
    QGroupBox* m_defaults = nullptr;
    QLineEdit* m_defaultIp = nullptr;
    QLineEdit* m_defaultPass = nullptr;
    QSpinBox* m_portCount = nullptr;
    QPushButton* m_searchButton = nullptr;
    QLineEdit* m_snmpEdit = nullptr;
    QPushButton* m_snmpButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QList<QAction*> m_rowActions; // add, delete, up, down
    LogView* m_log = nullptr;
    QLabel* m_statusLabel = nullptr;

    bool m_busy = false;          // a job runs on the worker
    bool m_closeWhenIdle = false; // the window was closed during a job
    bool m_autoSearch = false;    // the search of "/s": save at once afterwards
    bool m_shownOnce = false;
    bool m_closing = false;
    bool m_unsaved = false;       // rows changed since the file was read or saved
    bool m_discardAgreed = false; // the user agreed to leave them, or a signal ends the program
    bool m_asking = false;        // the question about rows not saved is open
    int m_foundRow = -1;          // the last row the running job added
    bool m_focusedOnce = false;
    int m_editTriggers = 0; // the table's edit triggers while no job runs

    QTimer m_stallTimer;
    QElapsedTimer m_stallClock;
    qint64 m_longestStallMs = 0;
};

} // namespace zentrova::tessbar
