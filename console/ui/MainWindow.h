#pragma once
// The console's main window (TMainUPSForm): the UPS tree with live state texts and icons, the
// details panel of the current UPS with its eight tabs, the status bar. The window thread owns the
// list, the slots and everything drawn; the poller and the request worker report by queued calls.
//
// Threads: window (this object, the list, the slots, the widgets); "poller" (PollWorker: state
// requests, many at once on connections of its own); "requests" (RequestWorker: the tabs' loads,
// saves and transfers and the list request in the order issued, over ExchangeClient's
// connection, never waiting for the poller, whose only tie to that client is its monopoly pause);
// "commands" (RequestWorker: one-shot commands, step requests and answers to events) on a
// connection of its own, so they never wait behind a long transfer.
//
// The window wires the pages, the tree and the layout; each page does its own work with the
// agents over the ViewHost it is given (the lanes, the slots, the status bar).
#include "console/core/EventRows.h"
#include "console/core/KivraListFile.h"
#include "console/core/PollWorker.h"
#include "console/core/RequestWorker.h"
#include "console/core/UpsListTable.h"
#include "console/core/UpsSlots.h"

#include "console/core/AgentTlsRules.h"
#include "console/core/TlsTrustQuestions.h"
#include "shared/ExchangeClient.h"

#include <QMainWindow>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

class QLabel;
class QToolButton;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace zentrova::console {

class CommandsPage;
class ConsoleShell;
class EventAnswers;
class EventWindow;
class MailPage;
class PlannerPage;
class SettingsPage;
class HistoryCharts;
class LogView;
class ParametersView;
class StateView;
class Tray;
class UserDialogs;
class ViewHost;

struct MainWindowOptions {
    std::string listFile;     // Kivra.ini
    std::string tessbarFile;  // the agents' configuration, for the first seeding
    std::string windowMemory; // empty = do not remember the layout
    bool welcome = false;
    int firstPollMs = 100;
    int pollIntervalMs = PollWorker::kPassIntervalMs;
    int displayIntervalMs = 2000;
    int hideDelayMs = 1000;   // StartHide
    int watchDelayMs = 60000; // the status watch after start
    std::string helpFolder;   // empty: help/ beside the programs
    // Opens help pages, web pages and exported files; null: the desktop's default application.
    std::function<bool(const QString&)> openOnDesktop;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(MainWindowOptions options, std::unique_ptr<Tray> tray, std::unique_ptr<UserDialogs> dialogs);
    ~MainWindow() override;

    // Tab indexes of the details panel.
    enum Tab { kTabState = 0, kTabCommands, kTabParameters, kTabSettings, kTabPlanner, kTabLog, kTabCharts, kTabMail };

    int CurrentUps() const { return m_currentUps; }
    void SetCurrentUps(int value);
    const UpsListTable& Table() const { return m_table; }
    const UpsSlots& Slots() const { return m_slots; }
    Tray& TrayIcon() { return *m_tray; }
    ExchangeClient& Client() { return m_client; }
    PollWorker& Poller() { return *m_poller; }
    HistoryCharts* Charts() const { return m_charts; }
    LogView* Log() const { return m_log; }
    ConsoleShell* Shell() const { return m_shell; }
    EventWindow* Events() const { return m_eventWindow; }
    const EventRows& EventTable() const;
    // What the pages are given: the lanes, the slots, the status bar.
    ViewHost& Host() { return *m_viewHost; }

    // One display pass (DrawComputerListPoolTimerTimer).
    void DisplayPass();
    // Runs the list editor (ActionEditUpsListExecute); the dialog is window-modal, not nested.
    void ActionEditUpsListExecute();
    // Takes an edited list: rebuilds the slots, saves the file, redraws.
    void AcceptEditedList(UpsListTable table);
    // Selects the tree row of a key (as a click on it would).
    void SelectRow(int key);

signals:
    void displayPassDone(qint64 nanoseconds);
    void pollPassDone(int requests, qint64 milliseconds);
    // The first display pass that drew live data of the current UPS.
    void firstStateDrawn();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildWidgets();
    void RebuildSlots();
    void RebuildTree();
    void UpdateTreeTexts();
    void UpsDBTreeList1Click();
    void OnSlotPolled(quint64 generation, const PollResult& result);
    // Shows the question or warning about slot's agent certificate, if one is due; chosen: the
    // user picked the row, so a fingerprint declined before is asked about again.
    void AskTrust(int slot, const TlsPeerCheck& check, bool chosen);
    void ShowUPSDetail(int slot);
    void DisplayUPSState(int slot);
    void StatusLineUpdate(int slot);
    void UpdateActivityControlForCurrentUps();
    void ShowDetailsFor(int slot);
    void SaveLayout();
    void RestoreLayout();
    // The log and the charts load when shown and when another UPS becomes current while they are.
    void OnViewChanged();
    // Tabs that load from the agent do so when shown and when the current UPS changes.
    void PageControlTabClick();
    // StatusGuageControl: the progress pane shows percent, or hides for a negative value.
    void StatusGuageControl(int percent);
    // The collapsible details panel: open at 684 px, collapsed to a 60-px strip.
    void SetDetailsOpen(bool open);
    // Splits the width between the list and the details and sizes the list's columns to their
    // texts; m_listWanted: the list's part of the width.
    void FitListColumns();
    // The width the details need to show every page without a sideways scroll bar.
    int DetailsWanted() const;
    // Status-bar panes give way to a temporary message and come back after it.
    void SetPaneShown(QWidget* pane, bool shown);

    MainWindowOptions m_options;
    std::unique_ptr<Tray> m_tray;
    std::unique_ptr<UserDialogs> m_dialogs;
    KivraListFile m_file;
    KivraMainKeys m_mainKeys;
    bool m_fileRefused = false;

    AgentTlsRules m_tlsRules; // read by the clients below on their threads, so it outlives them
    TlsTrustQuestions m_trust;
    ExchangeClient m_client;
    std::unique_ptr<PollWorker> m_poller;
    std::unique_ptr<RequestWorker> m_requests;
    ExchangeClient m_commandClient;
    std::unique_ptr<RequestWorker> m_commands;
    EventWindow* m_eventWindow = nullptr;
    EventAnswers* m_eventAnswers = nullptr;
    std::atomic<bool> m_closing{false}; // read by the request workers

    UpsListTable m_table;
    UpsSlots m_slots;
    quint64 m_generation = 0;
    int m_currentUps = 0;
    bool m_firstStateDrawn = false;
    QTimer m_displayTimer;

    QTreeWidget* m_tree = nullptr;
    std::unordered_map<int, QTreeWidgetItem*> m_items; // by Key_ID
    struct ShownTexts {
        std::string State, Uin, Load, ChargBat;
        int Alarm = -1;
    };
    std::unordered_map<int, ShownTexts> m_shown; // by Key_ID: the texts the tree shows now
    char m_decimalPoint = ',';
    QSplitter* m_splitter = nullptr;
    QWidget* m_details = nullptr;
    QLabel* m_detailsCaption = nullptr;
    QToolButton* m_detailsToggle = nullptr;
    bool m_listFitted = false;
    bool m_layoutFromMemory = false; // the splitter came from the remembered layout
    bool m_shownOnce = false;
    int m_listWanted = 0;
    std::map<QWidget*, bool> m_panesShown; // status-bar panes: shown when no message covers them
    QWidget* m_detailsBody = nullptr;
    QTabWidget* m_tabs = nullptr;
    StateView* m_stateView = nullptr;
    ParametersView* m_parametersView = nullptr;
    CommandsPage* m_commandsPage = nullptr;
    SettingsPage* m_settingsPage = nullptr;
    PlannerPage* m_plannerPage = nullptr;
    MailPage* m_mailPage = nullptr;
    int m_loadedTabSlot = -1; // the slot the loading tabs were last loaded for
    HistoryCharts* m_charts = nullptr;
    LogView* m_log = nullptr;
    std::unique_ptr<ViewHost> m_viewHost;
    ConsoleShell* m_shell = nullptr;
    QLabel *m_countersPane, *m_modelPane, *m_crDatePane, *m_batChDatePane, *m_serialPane, *m_batteryHealthPane;
    QProgressBar* m_progressPane;
    QAction* m_editListAction = nullptr;
};

} // namespace zentrova::console
