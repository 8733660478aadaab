#pragma once
// The tab "Настройки": the console's autostart and the protective actions of the current UPS on
// four pages, built over the shared field table (its ranges are the number boxes' ranges). It
// loads and saves the record through its RecordTab and runs the pause steps on the command lane.
#include "console/core/SettingsForm.h"
#include "console/ui/RecordTab.h"

#include "shared/Records.h"

#include <QWidget>

#include <map>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace zentrova::console {

class UserDialogs;
class ValueDisplay;
class ViewHost;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(ViewHost* host, QWidget* parent = nullptr);

    // DisplayUpsSetting of the current UPS: the autostart box, then the agent's record.
    void Load();
    // "Применить": the autostart entry, then the record over the one fetched for this UPS.
    void Save();
    // A ">>" of a pause: steps the agent's pause and shows the new value.
    void RunPauseStep(bool overHeat);

    // Every control from the record (the three path edits from the shared path, both power-fault
    // pause displays from its field); the enabling rules follow.
    void Fill(const TUpsSetting& setting);
    // Check boxes off, edits empty, numbers 0, lists at their first item.
    void Reset();
    // The values of the controls, keyed by field, the pauses included.
    FieldValues Values() const;
    // Whether the pages hold a record fetched from the agent; without one they are greyed.
    void SetLoaded(bool loaded);
    bool Loaded() const { return m_loaded; }
    void SetAutostart(bool on);
    bool Autostart() const;
    // Paths longer than a field are left whole here: saving refuses them with the field's name.
    void TrimPaths();
    // A pause step: overHeat chooses the display; waiting shows "Ждите...".
    void SetPause(bool overHeat, int seconds);
    void SetPauseWaiting(bool overHeat);
    void SetPauseBusy(bool overHeat, bool busy);
    // The SNMP rule: the planner page, the load switch-off box and its ">>" are off for SNMP.
    void SetSnmpRule(bool snmp);
    QWidget* Control(const std::string& name) const;
    // The caption of a field's control, for messages that name it.
    QString Caption(const std::string& key) const;

signals:
    void applyClicked();
    void cancelClicked();
    void pauseStepClicked(bool overHeat);

private:
    void ApplyEnablingRules();
    void SyncSharedPath(QLineEdit* from);

    ViewHost* m_host;
    UserDialogs& m_dialogs;
    RecordTab<TUpsSetting, SettingsPage> m_record;
    QTabWidget* m_pages;
    QCheckBox* m_autostart;
    std::map<std::string, QWidget*> m_controls; // by object name (the fields' names, the three paths)
    std::map<std::string, QString> m_captions;  // by field key
    ValueDisplay *m_pauseFault, *m_pauseFault1, *m_pauseHeat;
    int m_pauseFaultValue = 0, m_pauseHeatValue = 0;
    bool m_loaded = false;
    bool m_syncing = false;
};

} // namespace zentrova::console
