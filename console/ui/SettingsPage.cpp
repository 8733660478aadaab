/*
 * Builds the settings tab: a general page with the autostart box and three pages laid out from
 * tables of Pieces, each control kept in m_controls by object name and each caption in m_captions
 * by field key. Fill, Reset and Values map between those controls and FieldValues through FieldOf,
 * which folds the three program edits onto one field and the planner page's pause display onto the
 * fault pause. The RecordTab member fetches and saves and calls back into those methods; the
 * pauses change only through RunPauseStep. ApplyEnablingRules re-derives enabled states from
 * Values after toggles, fills, resets and locks.
 */
#include "console/ui/SettingsPage.h"

#include "console/core/Autostart.h"
#include "console/core/UpsCommands.h"
#include "console/ui/Gauges.h"
#include "console/ui/StepRunner.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"

#include "shared/UpsSettingFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zentrova::console {
namespace {

// One piece of a line of a page: a text, or the control of a field (by its object name).
struct Piece {
    // Text becomes a label, Check a box with its own caption, Spin a range-limited spin box, Combo
    // a two-item choice, Path an edit with a browse button, Pause a read-only seconds display and
    // Step a >> button that leads to RunPauseStep.
    enum Kind { Text, Check, Spin, Combo, Path, Pause, Step } kind;
    const char* name; // object name; for Path the edit's, for Pause the display's
    const char* text; // caption (label text, check box text)
};
using Line = std::vector<Piece>;

// The program edits of failure step 3.1, overheating step 1 and planner step 1 all show the single
// field EditRunBeforeShutDown; SyncSharedPath keeps their texts equal.
const char* kSharedPathEdits[] = {"EditRunPrgFaulEventFaul", "EditOverHeatProg", "EditRunPrgPlanner"};

// The field an edit, display or button belongs to.
std::string FieldOf(const std::string& name) {
    // Any of the three shared edits gives EditRunBeforeShutDown, the planner page's
    // SpinEditPauseBeforeUPSTurnOff1 gives SpinEditPauseBeforeUPSTurnOff, and every other name,
    // such as EditRunPrgImmediateFaul or a button's, comes back unchanged.
    for (const char* shared : kSharedPathEdits)
        if (name == shared)
            return "EditRunBeforeShutDown";
    if (name == "SpinEditPauseBeforeUPSTurnOff1")
        return "SpinEditPauseBeforeUPSTurnOff";
    return name;
}

const UpsSettingField* Field(const std::string& key) {
    return FindSettingField(key);
}

} // namespace

// RecordTab is given this page and the setting kind; its fetch and save continuations call back
// into Fill, Reset, Values, SetLoaded and Caption here.
SettingsPage::SettingsPage(ViewHost* host, QWidget* parent)
    : QWidget(parent), m_host(host), m_dialogs(host->Dialogs()), m_record(host, this, SettingRecordKind()) {
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName("settingsPages");
    layout->addWidget(m_pages, 1);

    auto* general = new QWidget(m_pages);
    auto* generalLayout = new QVBoxLayout(general);
    // The autostart box is not part of the agent's record: Load and Save handle it locally, and
    // SetLoaded never disables its page.
    m_autostart = new QCheckBox("Автоматически запускать Клиента Zentrova при входе пользователя в систему", general);
    m_autostart->setObjectName("autostartCheckBox");
    generalLayout->addWidget(m_autostart);
    generalLayout->addStretch();
    general->setProperty("helpContext", 1410);
    // In a scroll area like the other pages, so the long caption never widens the whole panel.
    auto* generalScroll = new QScrollArea(m_pages);
    generalScroll->setWidgetResizable(true);
    generalScroll->setFrameShape(QFrame::NoFrame);
    generalScroll->setWidget(general);
    generalScroll->setProperty("helpContext", 1410);
    m_pages->addTab(generalScroll, "Об&щие");

    // Makes one scrolled page from its lines, each line a horizontal row. A Text piece waits as
    // pendingLabel for the next control, which takes it as buddy, accessible name and, if still
    // uncaptioned, caption; a Text after a named control becomes that control's accessible
    // description.
    auto page = [&](const char* title, const std::vector<Line>& lines) {
        auto* scroll = new QScrollArea(m_pages);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* body = new QWidget(scroll);
        auto* v = new QVBoxLayout(body);
        for (const Line& line : lines) {
            auto* h = new QHBoxLayout;
            // Both trackers start empty on each row, so a label never pairs with a control of
            // another row.
            QWidget* lastControl = nullptr;
            QLabel* pendingLabel = nullptr;
            for (const Piece& p : line) {
                QWidget* w = nullptr;
                // Text pieces have no name and get the empty key; for the rest the key is the
                // setting field, e.g. EditRunPrgPlanner gives EditRunBeforeShutDown.
                std::string key = FieldOf(p.name ? p.name : "");
                switch (p.kind) {
                case Piece::Text: {
                    auto* label = new QLabel(p.text, body);
                    // A long caption wraps, so a narrow panel does not hide the row's end sideways;
                    // short pieces between controls stay on one line.
                    label->setWordWrap(label->text().size() > 24);
                    h->addWidget(label, label->wordWrap() ? 1 : 0); // a wrapping caption takes the row's room
                    // Only a control already named by a label gets a description: the spin after
                    // "3. При достижении заряда батарей менее чем" is described by "% или
                    // питании", while a spin after the blank indent label has an empty name and
                    // gets none.
                    if (lastControl && !lastControl->accessibleName().isEmpty())
                        lastControl->setAccessibleDescription(p.text);
                    pendingLabel = label;
                    continue;
                }
                case Piece::Check: {
                    auto* box = new QCheckBox(p.text, body);
                    // Each toggle re-derives all enabled states, since the rules read every check
                    // box through Values.
                    connect(box, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
                    w = box;
                    // A check box is captioned by its own text, not by the number label before it;
                    // the three with empty text are named at the end of the constructor.
                    m_captions[key] = QString(p.text).trimmed();
                    break;
                }
                case Piece::Spin: {
                    auto* spin = new QSpinBox(body);
                    const UpsSettingField* f = Field(key);
                    // The limits come from the field table; a value outside them that arrives in
                    // Fill is clamped by the spin box.
                    spin->setRange(f->minValue, f->maxValue);
                    if (key == "SpinEditMinLoadEventFaul")
                        spin->setSingleStep(10);
                    w = spin;
                    break;
                }
                case Piece::Combo: {
                    auto* combo = new QComboBox(body);
                    // The index is the field's value: Values writes it and Fill clamps an incoming
                    // value to 0..1, so "5" selects Приостановить.
                    combo->addItems({"Завершить", "Приостановить"});
                    w = combo;
                    break;
                }
                // A Path piece places its edit and browse button itself and leaves by continue,
                // skipping the common tail, so it never takes a pending label; its rows hold no
                // text anyway.
                case Piece::Path: {
                    auto* edit = new QLineEdit(body);
                    edit->setMinimumWidth(160);
                    // Only the three shared edits sync while typing; textEdited fires for user
                    // edits, not for the setText calls the sync makes.
                    if (key == "EditRunBeforeShutDown")
                        connect(edit, &QLineEdit::textEdited, this, [this, edit] { SyncSharedPath(edit); });
                    w = edit;
                    h->addWidget(edit, 1);
                    m_controls[p.name] = edit;
                    edit->setObjectName(p.name);
                    auto* browse = new QPushButton("...", body);
                    browse->setObjectName(QString(p.name) + "Button");
                    browse->setAccessibleName("Выбрать программу");
                    browse->setFixedWidth(32);
                    // The programs of the first steps on power failure and overheating have a
                    // help topic of their own.
                    if (std::string(p.name) == "EditRunPrgImmediateFaul" || std::string(p.name) == "EditOverHeatProg")
                        browse->setProperty("helpContext", 3010);
                    // The chosen file is put in by setText, which emits no textEdited, so the
                    // shared copies are synced explicitly.
                    connect(browse, &QPushButton::clicked, this, [this, edit] {
                        m_dialogs.OpenFile(this, "Выбор программы", QCoreApplication::applicationDirPath(),
                                           [this, edit](const QString& file) {
                                               edit->setText(file);
                                               SyncSharedPath(edit);
                                           });
                    });
                    h->addWidget(browse);
                    // Registered as the edit's name plus Button, so Control and the enabling rules
                    // can find it by that name.
                    m_controls[browse->objectName().toStdString()] = browse;
                    lastControl = edit;
                    continue;
                }
                case Piece::Pause: {
                    // The else branch takes the planner page's SpinEditPauseBeforeUPSTurnOff1; it
                    // and the failure page's display both show the fault pause.
                    auto* d = new ValueDisplay(" сек", 0, body);
                    w = d;
                    if (std::string(p.name) == "SpinEditPauseBeforeOverHeatUPSOff")
                        m_pauseHeat = d;
                    else if (std::string(p.name) == "SpinEditPauseBeforeUPSTurnOff")
                        m_pauseFault = d;
                    else
                        m_pauseFault1 = d;
                    break;
                }
                case Piece::Step: {
                    auto* b = new QPushButton(">>", body);
                    b->setFixedWidth(36);
                    b->setAccessibleName("Следующее значение паузы");
                    // The planner page's ButtonPauseBeforeUPSTurnOff1 is not the overheat button,
                    // so it steps the fault pause like the failure page's.
                    bool overHeat = std::string(p.name) == "ButtonPauseBeforeOverHeatUPSOff";
                    connect(b, &QPushButton::clicked, this, [this, overHeat] { emit pauseStepClicked(overHeat); });
                    w = b;
                    break;
                }
                }
                // Common tail for Check, Spin, Combo, Pause and Step. A check box, which has its
                // own text, and a step button, which has its own accessible name, do not take the
                // pending label; it is dropped either way below.
                w->setObjectName(p.name);
                if (pendingLabel && p.kind != Piece::Check && p.kind != Piece::Step) {
                    pendingLabel->setBuddy(w);
                    w->setAccessibleName(pendingLabel->text().trimmed());
                    // A caption already set for the key, as by a check box, is not replaced.
                    if (!m_captions.count(key))
                        m_captions[key] = pendingLabel->text().trimmed();
                }
                pendingLabel = nullptr;
                h->addWidget(w);
                // Keyed by object name, not by field, so the three shared edits and the two fault
                // pause displays are separate entries that map to one field each.
                m_controls[p.name] = w;
                lastControl = w;
            }
            h->addStretch();
            v->addLayout(h);
        }
        v->addStretch();
        scroll->setWidget(body);
        // F1 on a page opens its part of the help: 1420, 1430, 1440 in page order after "Общие".
        scroll->setProperty("helpContext", 1410 + 10 * m_pages->count());
        m_pages->addTab(scroll, title);
    };

    using P = Piece;
    // The title starts with a Latin C, which the loop after the three pages renames for screen
    // readers.
    page("Cбой пи&тания",
         {{{P::Text, nullptr, "1."}, {P::Check, "CheckBoxRunPrgImmediateFaul", "Немедленно выполнить"}},
          {{P::Path, "EditRunPrgImmediateFaul", nullptr}},
          {{P::Text, nullptr, "3. При достижении заряда батарей менее чем"},
           {P::Spin, "SpinEditMinLoadEventFaul", nullptr},
           {P::Text, nullptr, "% или питании"}},
          {{P::Text, nullptr, " от батарей более"},
           {P::Spin, "MaxWrkTimeAtBatEdit", nullptr},
           {P::Text, nullptr, "минут, выполнить следующие пункты:"}},
          {{P::Text, nullptr, "3.1"}, {P::Check, "CheckBoxRunPrgFaulEventFaul", "Выполнить"}},
          {{P::Path, "EditRunPrgFaulEventFaul", nullptr}},
          {{P::Text, nullptr, "3.2"},
           {P::Check, "CheckBoxWaitRunProgramFaul", "Ожидать завершения выполнения задачи запущенной в п. 3.1"}},
          {{P::Text, nullptr, "     "}, {P::Spin, "SpinEditWaitRunProgramFaul", nullptr}, {P::Text, nullptr, "сек."}},
          {{P::Text, nullptr, "3.3"},
           {P::Check, "CheckBoxShutDownPCfaul", ""},
           {P::Combo, "ComboBoxMethodShutDownPCfaul", nullptr},
           {P::Text, nullptr, "работу ПК на котором установлена служба Zentrova"}},
          {{P::Text, nullptr, "3.4"},
           {P::Check, "CheckBoxSutDownUPSFaul", "Отключить нагрузку от ИБП через "},
           {P::Pause, "SpinEditPauseBeforeUPSTurnOff", nullptr},
           {P::Step, "ButtonPauseBeforeUPSTurnOff", nullptr}},
          {{P::Text, nullptr, "     и после устранения сбоя в эл. сети, включить нагрузку ИБП вновь."}},
          {{P::Text, nullptr, "Если питание было восстановлено:"}},
          {{P::Check, "CheckBoxRunPrgRestoreFaul", "Выполнить"}},
          {{P::Path, "EditRunPrgRestoreFaul", nullptr}}});
    page("Пере&грев ИБП",
         {{{P::Text, nullptr, "При достижении температуры ИБП более чем"},
           {P::Spin, "SpinEditOverHeatVal", nullptr},
           {P::Text, nullptr, "гр. выполнить пункты:"}},
          {{P::Text, nullptr, "1."}, {P::Check, "CheckBoxOverHeatRunProg", "Выполнить"}},
          {{P::Path, "EditOverHeatProg", nullptr}},
          {{P::Text, nullptr, "2."},
           {P::Check, "CheckBoxOverHeatWait", "Ожидать завершения выполнения задачи запущенной в п. 1"}},
          {{P::Text, nullptr, "     "}, {P::Spin, "SpinEditOverHeatWait", nullptr}, {P::Text, nullptr, "сек."}},
          {{P::Text, nullptr, "3."},
           {P::Check, "CheckBoxOverHeatShutDownOrHibernate", ""},
           {P::Combo, "ComboBoxOverHeatShutDownMethod", nullptr},
           {P::Text, nullptr, "работу ПК на котором установлена служба Zentrova"}},
          {{P::Text, nullptr, "4."},
           {P::Check, "CheckBoxOverHeatUPSOff", "Отключить нагрузку от ИБП через "},
           {P::Pause, "SpinEditPauseBeforeOverHeatUPSOff", nullptr},
           {P::Step, "ButtonPauseBeforeOverHeatUPSOff", nullptr}}});
    // This becomes tab index 3, the one SetSnmpRule disables for an SNMP UPS; its pause display
    // and step button act on the fault pause.
    page("Настройки п&ланировщика",
         {{{P::Text, nullptr, "1."}, {P::Check, "CheckBoxRunPrgPlanner", "Выполнить"}},
          {{P::Path, "EditRunPrgPlanner", nullptr}},
          {{P::Text, nullptr, "2."},
           {P::Check, "CheckBoxWaitRunPrgPlanner", "Ожидать завершения выполнения задачи запущенной в п. 1"}},
          {{P::Text, nullptr, "     "}, {P::Spin, "SpinEditWaitRunPrgPlanner", nullptr}, {P::Text, nullptr, "сек."}},
          {{P::Text, nullptr, "3."},
           {P::Check, "CheckBoxSutDownComputerPlanner", ""},
           {P::Combo, "ComboBoxMethodShutDownCompPlanner", nullptr},
           {P::Text, nullptr, "работу ПК на котором установлена служба Zentrova"}},
          {{P::Text, nullptr, "4."},
           {P::Check, "CheckBoxShutDownUPSPlanner", "Отключить нагрузку от ИБП через "},
           {P::Pause, "SpinEditPauseBeforeUPSTurnOff1", nullptr},
           {P::Step, "ButtonPauseBeforeUPSTurnOff1", nullptr}}});

    // The power-failure page's caption begins with a Latin "C" as the program has always shown it;
    // a screen reader and a search find it by its Cyrillic spelling.
    for (int i = 0; i < m_pages->count(); ++i)
        if (m_pages->tabText(i).startsWith(QChar('C')))
            m_pages->tabBar()->setAccessibleTabName(i, QString::fromUtf8("С") + m_pages->tabText(i).mid(1).remove('&'));

    // Check boxes without a caption of their own are named by the line they start.
    for (auto [box, name] :
         {std::pair{"CheckBoxShutDownPCfaul", "Завершить или приостановить работу ПК при сбое"},
          std::pair{"CheckBoxOverHeatShutDownOrHibernate", "Завершить или приостановить работу ПК при перегреве"},
          std::pair{"CheckBoxSutDownComputerPlanner", "Завершить или приостановить работу ПК по планировщику"}}) {
        // The box name is its own field key, so the save messages name this line instead of the
        // empty check box text.
        m_controls[box]->setAccessibleName(name);
        m_captions[box] = name;
    }

    for (auto [edit, name] :
         {std::pair{"EditRunPrgImmediateFaul", "Программа, выполняемая немедленно при сбое питания"},
          std::pair{"EditRunPrgFaulEventFaul", "Программа п. 3.1 при сбое питания"},
          std::pair{"EditOverHeatProg", "Программа п. 1 при перегреве"},
          std::pair{"EditRunPrgPlanner", "Программа п. 1 перед выключением по планировщику"},
          std::pair{"EditRunPrgRestoreFaul", "Программа при восстановлении питания"}}) {
        m_controls[edit]->setAccessibleName(name);
        // FieldOf folds the three shared edits onto one key, so that caption is written three
        // times here and then replaced by the combined one below; the accessible names stay per
        // edit.
        m_captions[FieldOf(edit)] = name;
    }
    m_captions["EditRunBeforeShutDown"] = "Программа перед отключением (сбой питания, перегрев, планировщик)";

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* apply = new QPushButton("&Применить", this);
    apply->setObjectName("BitBtnSaveSetting");
    auto* cancel = new QPushButton("&Отмена", this);
    cancel->setObjectName("BitBtnCancel");
    connect(apply, &QPushButton::clicked, this, &SettingsPage::applyClicked);
    connect(cancel, &QPushButton::clicked, this, &SettingsPage::cancelClicked);
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Apply is both a signal for the owner and, through this connection, a Save; Отмена reloads
    // only when a UPS is selected, CurrentUps above 0.
    connect(this, &SettingsPage::applyClicked, this, &SettingsPage::Save);
    connect(this, &SettingsPage::cancelClicked, this, [this] {
        if (m_host->CurrentUps() > 0)
            Load();
    });
    connect(this, &SettingsPage::pauseStepClicked, this, &SettingsPage::RunPauseStep);
    // The page starts blank with its three agent pages disabled until a fetch of the current UPS
    // arrives.
    Reset();
    SetLoaded(false);
}

void SettingsPage::Load() {
    // The autostart box is set locally at once; the agent's settings come later through the record
    // helper, which keeps the pages greyed meanwhile.
    SetAutostart(AutostartPresent());
    m_record.Load();
}

void SettingsPage::Save() {
    // Trimming first means the record is built from trimmed paths, with the shared copies
    // resynced.
    TrimPaths();
    // Autostart is written or removed locally whatever the agent's state; a failed write warns,
    // yet the settings are still sent.
    if (Autostart()) {
        if (!WriteAutostart(QCoreApplication::applicationFilePath().toStdString()))
            m_dialogs.Warn(this, "Zentrova", "Не удалось сохранить изменения. Недостаточно прав.");
    } else if (AutostartPresent()) {
        DeleteAutostart();
    }
    // The record helper returns without sending when nothing is loaded for the current UPS or a
    // text is refused.
    m_record.Save();
}

void SettingsPage::RunPauseStep(bool overHeat) {
    const int current = m_host->CurrentUps();
    if (current <= 0)
        return;
    // The ticket fixes slot and endpoint, so the result is stored for the UPS that was asked even
    // after the user switches to another.
    const RequestTicket ticket = m_host->Ticket(current);
    // This pause's step buttons are marked busy until finished; ApplyEnablingRules keeps a busy
    // control disabled.
    SetPauseBusy(overHeat, true);
    auto* runner = new StepRunner(m_host, ticket.Endpoint, this);
    // "Ждите..." appears only while the asked UPS is still the current one.
    connect(runner, &StepRunner::waiting, this, [this, ticket, overHeat] {
        if (ticket.Slot == m_host->CurrentUps())
            SetPauseWaiting(overHeat);
    });
    connect(runner, &StepRunner::finished, this, [this, ticket, overHeat](StepRequest::Outcome outcome, int value) {
        // Busy is cleared before the slot check, so the buttons come back even when the UPS's slot
        // is gone.
        SetPauseBusy(overHeat, false);
        TUPSData* slot = m_host->SlotOf(ticket);
        if (!slot)
            return;
        TUpsSetting& s = slot->UpsSetting;
        uint16_t& pause = overHeat ? s.SpinEditPauseBeforeOverHeatUPSOff : s.SpinEditPauseBeforeUPSTurnOff;
        // Only an executed step changes the stored pause; otherwise the old value is shown again,
        // which also replaces "Ждите...".
        if (outcome == StepRequest::Outcome::Executed)
            pause = static_cast<uint16_t>(value);
        if (ticket.Slot == m_host->CurrentUps())
            SetPause(overHeat, pause);
    });
    runner->Start(StepRequest::kPauseCode, NewCmdId());
}

QWidget* SettingsPage::Control(const std::string& name) const {
    auto it = m_controls.find(name);
    return it == m_controls.end() ? nullptr : it->second;
}

QString SettingsPage::Caption(const std::string& key) const {
    auto it = m_captions.find(key);
    // An unknown key is shown as the key itself.
    return it == m_captions.end() ? QString::fromStdString(key) : it->second;
}

void SettingsPage::Fill(const TUpsSetting& s) {
    FieldValues v = SettingValues(s);
    // Each control takes its field's value through FieldOf: a check box is ticked only by "1", a
    // spin box clamps to its range, a combo index is clamped to 0..1. Pause displays match none of
    // these types and are set by SetPause from the record.
    for (const auto& [name, widget] : m_controls) {
        std::string key = FieldOf(name);
        auto it = v.find(key);
        if (it == v.end())
            continue;
        QString value = QString::fromStdString(it->second);
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            box->setChecked(value == "1");
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(value.toInt());
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            combo->setCurrentIndex(std::clamp(value.toInt(), 0, 1));
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(value);
    }
    SetPause(false, s.SpinEditPauseBeforeUPSTurnOff);
    SetPause(true, s.SpinEditPauseBeforeOverHeatUPSOff);
    // Each setChecked above already ran the rules on partly filled values; this last run gives the
    // state for the complete record.
    ApplyEnablingRules();
}

void SettingsPage::Reset() {
    // Check boxes off, spin boxes at their minimum, combos at 0, edits empty, and both pauses 0.
    for (const auto& [name, widget] : m_controls) {
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            box->setChecked(false);
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(spin->minimum());
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            combo->setCurrentIndex(0);
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->clear();
    }
    SetPause(false, 0);
    SetPause(true, 0);
    ApplyEnablingRules();
}

FieldValues SettingsPage::Values() const {
    FieldValues v;
    // Names whose field is not in the setting table are skipped, and push buttons and pause
    // displays match none of the four control types.
    for (const auto& [name, widget] : m_controls) {
        std::string key = FieldOf(name);
        if (!FindSettingField(key))
            continue;
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            v[key] = box->isChecked() ? "1" : "0";
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            v[key] = std::to_string(spin->value());
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            v[key] = std::to_string(combo->currentIndex());
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            // The three shared edits are equal; the planner page's is the one taken.
            if (key != "EditRunBeforeShutDown" || name == "EditRunPrgPlanner")
                v[key] = edit->text().toStdString();
    }
    // The pauses come from the stored values, not the displays, which may be showing "Ждите...".
    v["SpinEditPauseBeforeUPSTurnOff"] = std::to_string(m_pauseFaultValue);
    v["SpinEditPauseBeforeOverHeatUPSOff"] = std::to_string(m_pauseHeatValue);
    return v;
}

void SettingsPage::SetLoaded(bool loaded) {
    m_loaded = loaded;
    // The loop starts at 1, so the general page with the autostart box stays usable while no
    // record is loaded.
    for (int i = 1; i < m_pages->count(); ++i)
        m_pages->widget(i)->setEnabled(loaded);
}

void SettingsPage::SetAutostart(bool on) {
    m_autostart->setChecked(on);
}

bool SettingsPage::Autostart() const {
    return m_autostart->isChecked();
}

void SettingsPage::TrimPaths() {
    // An edit with surrounding blanks is trimmed, e.g. "  run.bat " becomes "run.bat"; setText
    // emits no textEdited, so the shared copies are synced by hand.
    for (const auto& [name, widget] : m_controls)
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            if (edit->text() != edit->text().trimmed()) {
                edit->setText(edit->text().trimmed());
                SyncSharedPath(edit);
            }
}

// The fault pause is shown on both the failure and planner pages; the values kept here are the
// ones Values sends.
void SettingsPage::SetPause(bool overHeat, int seconds) {
    if (overHeat) {
        m_pauseHeatValue = seconds;
        m_pauseHeat->SetValue(seconds);
    } else {
        m_pauseFaultValue = seconds;
        m_pauseFault->SetValue(seconds);
        m_pauseFault1->SetValue(seconds);
    }
}

void SettingsPage::SetPauseWaiting(bool overHeat) {
    if (overHeat) {
        m_pauseHeat->SetText("Ждите...");
    } else {
        m_pauseFault->SetText("Ждите...");
        m_pauseFault1->SetText("Ждите...");
    }
}

void SettingsPage::SetPauseBusy(bool overHeat, bool busy) {
    // The fault pause has two step buttons, on the failure and planner pages, and both turn busy
    // together since they change one value.
    for (const char* name :
         overHeat ? std::vector<const char*>{"ButtonPauseBeforeOverHeatUPSOff"}
                  : std::vector<const char*>{"ButtonPauseBeforeUPSTurnOff", "ButtonPauseBeforeUPSTurnOff1"})
        m_controls[name]->setProperty("stepBusy", busy);
    ApplyEnablingRules();
}

void SettingsPage::ApplyEnablingRules() {
    FieldValues v = Values();
    // A control is enabled only if the rules allow it and it is neither busy stepping nor locked
    // for SNMP; names from the rules with no control are skipped.
    for (const auto& [name, enabled] : EnabledControls(SettingEnablingRules(), v))
        if (QWidget* w = Control(name))
            w->setEnabled(enabled && !w->property("stepBusy").toBool() && !w->property("snmpLocked").toBool());
}

// Tab 3 is the planner settings page, after Общие, failure and overheating.
void SettingsPage::SetSnmpRule(bool snmp) {
    // An SNMP UPS is not switched off through the agent and has no planner of its own.
    m_pages->setTabEnabled(3, !snmp);
    for (const char* name : {"CheckBoxSutDownUPSFaul", "ButtonPauseBeforeUPSTurnOff"}) {
        // The lock is also kept in a property, so later ApplyEnablingRules runs leave these two
        // disabled; the planner page's own pause button needs no lock because its whole tab is
        // disabled.
        m_controls[name]->setProperty("snmpLocked", snmp);
        m_controls[name]->setEnabled(!snmp);
    }
    // The label is found by its text, since the layout keeps no pointer to it.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->text().contains("включить нагрузку ИБП вновь"))
            label->setEnabled(!snmp);
    ApplyEnablingRules();
}

void SettingsPage::SyncSharedPath(QLineEdit* from) {
    // m_syncing guards against re-entry, and edits outside the shared field are ignored.
    if (m_syncing || FieldOf(from->objectName().toStdString()) != "EditRunBeforeShutDown")
        return;
    m_syncing = true;
    // Every other shared edit takes the source text, so the planner page's edit, the one Values
    // reads, matches the last one edited.
    for (const char* name : kSharedPathEdits)
        if (auto* edit = qobject_cast<QLineEdit*>(Control(name)); edit && edit != from)
            edit->setText(from->text());
    m_syncing = false;
}

} // namespace zentrova::console
