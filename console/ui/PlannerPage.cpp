/*
 * Planner tab that shows a UPS's event schedule in a grid over m_rows and edits it locally until
 * "Применить" uploads it. Load fetches the whole schedule on the worker lane under a
 * MonopolyBracket. Only a complete fetch swaps in the sorted rows, enables the controls and
 * records the ticket in m_fetched. Save uploads the rows as event blocks to that same UPS and
 * refuses if another UPS became current. The add and delete buttons change m_rows and call Refill,
 * which re-sorts by time and resets the model; "Отмена" reloads.
 */
#include "console/ui/PlannerPage.h"

#include "console/core/MonopolyBracket.h"
#include "console/ui/PlannerModel.h"
#include "console/ui/SeriesDialog.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"

#include "shared/ExchData.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace zentrova::console {
namespace {

// Same day numbering as PlannerModel, but the fraction keeps milliseconds; the grid shows it only
// to the minute.
TDateTime NowAsTDateTime() {
    QDateTime now = QDateTime::currentDateTime();
    return static_cast<double>(now.date().toJulianDay() - 2415019) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

// The "Событие" column edits with a drop-down of the three events.
class EventDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Edits go through the combo's text, which PlannerModel::setData turns back into a code.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* combo = new QComboBox(parent);
        combo->addItems({"Включить", "Выключить", "Калибровка"});
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QComboBox*>(editor)->setCurrentText(index.data().toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }
};

} // namespace

PlannerPage::PlannerPage(ViewHost* host, std::string windowMemory, QWidget* parent)
    : QWidget(parent), m_host(host), m_dialogs(host->Dialogs()), m_fetch(host, this),
      m_windowMemory(std::move(windowMemory)) {
    auto* layout = new QVBoxLayout(this);
    m_model = new PlannerModel(m_rows, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName("plannerGrid");
    m_grid->setAccessibleName("Расписание событий ИБП");
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setItemDelegateForColumn(2, new EventDelegate(m_grid));
    m_grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    layout->addWidget(m_grid, 1);

    auto* edit = new QHBoxLayout;
    // Each button is created in the edit row, named so that SetLoaded can find it with findChild,
    // and wired to its slot.
    auto button = [&](const char* text, const char* name, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, slot);
        edit->addWidget(b);
        return b;
    };
    button("Доба&вить", "BitBtnAddEvent", [this] { AddNow(); });
    button("Добавить &группу", "BitBtnAddGroupEvent", [this] { AddSeries(); });
    button("&Удалить", "BitBtnDeleteSelectedEvent", [this] { DeleteSelected(); });
    button("Удалить вс&е", "BitBtnDeleteAllEvent", [this] { DeleteAll(); });
    edit->addStretch();
    layout->addLayout(edit);
    auto* note = new QLabel("При состоавлении расписания следует учесть, что длительность ожидания ИБП максимум  100 "
                            "часов (для ИБП SMT 8 часов), минимум 6 минут.",
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    // The apply button is made with the same helper, then moved from the edit row into the bottom
    // row by its name.
    button("&Применить", "BtnSaveEvent", [this] { emit applyClicked(); });
    edit->removeWidget(findChild<QPushButton*>("BtnSaveEvent"));
    bottom->addWidget(findChild<QPushButton*>("BtnSaveEvent"));
    auto* cancel = new QPushButton("&Отмена", this);
    cancel->setObjectName("BtnCancelEvent");
    connect(cancel, &QPushButton::clicked, this, [this] { emit cancelClicked(); });
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    // Apply uploads; Cancel drops local edits by reading the schedule again.
    connect(this, &PlannerPage::applyClicked, this, &PlannerPage::Save);
    connect(this, &PlannerPage::cancelClicked, this, &PlannerPage::Load);
    // Everything except the cancel button stays disabled until a Load succeeds.
    SetLoaded(false);
}

void PlannerPage::Load() {
    // The previous fetch is forgotten first, so Save refuses from now until this load completes.
    m_fetched = RequestTicket{};
    SetLoaded(false);
    const int slot = m_host->CurrentUps();
    TUPSData* s = m_host->Slots().Slot(slot);
    // Without a slot or ready data, any fetch still pending is cancelled and the grid is emptied.
    if (!s || !s->UpsState.DataInUpsStateIsReady) {
        m_fetch.Cancel();
        SetRows({});
        return;
    }
    const RequestTicket ticket = m_fetch.Begin(slot);
    ViewHost* host = m_host;
    m_host->RunOnWorker(
        [this, host, ticket]() -> ViewHost::Continuation {
            PlannerFetch fetch;
            {
                // The bracket spans only the exchanges and is released before the sort.
                MonopolyBracket hold(host->Client());
                fetch = FetchSchedule(
                    [&](TUpsEventBlock& block) {
                        std::string error;
                        return host->Exchange(ticket.Endpoint, kCmdGetEvents, sizeof block, &block, error);
                    },
                    [&] { return ticket.Cancelled(); }, ticket.Progress);
            }
            // Sorted here, so the window only swaps the grid's rows.
            std::stable_sort(fetch.Rows.begin(), fetch.Rows.end(),
                             [](const PlannerRow& a, const PlannerRow& b) { return a.When < b.When; });
            return [this, ticket, fetch = std::move(fetch)]() mutable {
                // If Finish refuses the ticket, the result is dropped, so a late answer to an
                // earlier load cannot replace the grid.
                if (!m_fetch.Finish(ticket))
                    return;
                if (!fetch.Complete) {
                    // The grid is replaced only by a whole schedule; "Применить" stays refused.
                    m_host->StatusMessage(QString::fromStdString("Расписание не прочитано: " + fetch.Problem));
                    return;
                }
                SetRows(std::move(fetch.Rows));
                SetLoaded(true);
                m_fetched = ticket;
            };
        },
        this);
}

void PlannerPage::Save() {
    const int current = m_host->CurrentUps();
    // Only a schedule fully read for the UPS that is still current, and whose slot still resolves,
    // is uploaded.
    if (!Loaded() || m_fetched.Slot != current || !m_host->SlotOf(m_fetched))
        return;
    const RequestTicket ticket = m_host->Ticket(current);
    std::vector<TUpsEventBlock> blocks = ScheduleBlocks(m_rows);
    ViewHost* host = m_host;
    // The progress callbacks can run after the page is gone, so they hold a QPointer and check it.
    QPointer<PlannerPage> self(this);
    m_host->Progress(0);
    m_host->RunOnWorker(
        [self, host, ticket, blocks = std::move(blocks)]() mutable -> ViewHost::Continuation {
            MonopolyBracket hold(host->Client());
            std::string error;
            size_t sent = 0;
            for (TUpsEventBlock& block : blocks) {
                // The upload stops at the first refused block or on cancellation; blocks already
                // sent stay sent.
                if (ticket.Cancelled() || !host->Exchange(ticket.Endpoint, kCmdPutEvents, sizeof block, &block, error))
                    break;
                ++sent;
                // Progress is posted every 20 blocks: with 100 blocks the bar shows 20, 40, 60, 80
                // and 100 percent.
                if (sent % 20 == 0)
                    QMetaObject::invokeMethod(
                        self.data(),
                        [self, host, percent = static_cast<int>(sent * 100 / blocks.size())] {
                            if (self)
                                host->Progress(percent);
                        },
                        Qt::QueuedConnection);
            }
            // Success means every block went through; an empty block list counts as success.
            bool ok = sent == blocks.size();
            return [self, host, ok, error] {
                host->Progress(-1);
                // The grid is kept either way, so a failed upload can be tried again.
                if (!ok)
                    host->Dialogs().Message(self, "Zentrova",
                                            QString::fromStdString("Расписание не сохранено: агент не принял его "
                                                                   "целиком. " +
                                                                   error));
            };
        },
        this);
}

void PlannerPage::SetLoaded(bool loaded) {
    m_loaded = loaded;
    // The cancel button is not in this list, so reloading stays possible while nothing is loaded.
    for (const char* name :
         {"BtnSaveEvent", "BitBtnAddEvent", "BitBtnAddGroupEvent", "BitBtnDeleteSelectedEvent", "BitBtnDeleteAllEvent"})
        findChild<QPushButton*>(name)->setEnabled(loaded);
    m_grid->setEnabled(loaded);
}

void PlannerPage::SetRows(std::vector<PlannerRow> rows) {
    m_rows = std::move(rows);
    Refill();
}

void PlannerPage::Refill() {
    // The sort is stable, so rows with equal times keep their order; the model reads m_rows
    // directly, so a reset is all it needs.
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const PlannerRow& a, const PlannerRow& b) { return a.When < b.When; });
    m_model->Reset();
}

void PlannerPage::Append(const std::vector<PlannerRow>& rows, size_t wanted) {
    // Room left under kMaxPlannerRows, never negative: with room for 5 and 12 wanted, 5 are added
    // and the message reports 5 of 12.
    size_t room = static_cast<size_t>(std::max(0, kMaxPlannerRows - static_cast<int>(m_rows.size())));
    size_t taken = std::min(rows.size(), room);
    m_rows.insert(m_rows.end(), rows.begin(), rows.begin() + static_cast<long>(taken));
    Refill();
    if (taken < wanted)
        m_dialogs.Message(this, "Zentrova",
                          QString("В расписании может быть не более %1 событий; добавлено %2 из %3.")
                              .arg(kMaxPlannerRows)
                              .arg(taken)
                              .arg(wanted));
}

void PlannerPage::AddNow() {
    // Adds one event at the start NewEventStart derives from the current time, with code 0.
    Append({{NewEventStart(NowAsTDateTime()), 0}}, 1);
}

void PlannerPage::AddSeries() {
    auto* dialog = new SeriesDialog(m_windowMemory, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on close; the wanted count is the size of the chosen series, while
    // the rows added come from dialog->Rows for the current row count.
    connect(dialog, &SeriesDialog::seriesChosen, this, [this, dialog](const std::vector<PlannerRow>& all) {
        Append(dialog->Rows(static_cast<int>(m_rows.size())), all.size());
    });
    dialog->open();
}

void PlannerPage::DeleteSelected() {
    std::set<int> gone;
    // Selected row indexes are gathered in a set, then the rows are rebuilt without them, so a
    // selection in any order is deleted in one pass.
    for (const QModelIndex& i : m_grid->selectionModel()->selectedRows())
        gone.insert(i.row());
    std::vector<PlannerRow> kept;
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r)
        if (!gone.count(r))
            kept.push_back(m_rows[static_cast<size_t>(r)]);
    m_rows = std::move(kept);
    Refill();
}

void PlannerPage::DeleteAll() {
    m_rows.clear();
    Refill();
}

} // namespace zentrova::console
