#pragma once
// The work of a tab that edits one record of the current UPS's agent (the settings, the mail
// settings): fetch it into the page, refuse a text by its field's name, save it, compare the
// agent's answer field by field and reload when the agent kept something else. The page holds the
// controls; this holds the trips to the agent. Edits are sent only over a record fetched for the
// very UPS that is current, so one UPS's paths or SMTP password never reach another.
//
// Page provides Fill(const Record&), Reset(), Values(), SetLoaded(bool), Loaded() and
// Caption(key); it is the context of the continuations, so this (its member) lives while they run.
#include "console/core/SettingsForm.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"
#include "console/ui/ViewTransfer.h"

#include <functional>
#include <optional>
#include <string>

namespace zentrova::console {

// What differs between the records a tab edits.
template <typename Record>
struct RecordKind {
    int32_t Get = 0, Write = 0;         // the requests that read and store the record
    const char* NotFetched = "";        // the status message before the agent's reason
    Record TUPSData::*InSlot = nullptr; // where the slot keeps the agent's record
    std::optional<Record> (*FromValues)(const Record&, const FieldValues&, FieldRefusal&) = nullptr;
    std::string (*FirstDifference)(const Record&, const Record&) = nullptr;
    int (*MaxChars)(const std::string& key) = nullptr;
};

RecordKind<TUpsSetting> SettingRecordKind();
RecordKind<TUpsMessage> MailRecordKind();

template <typename Record, typename Page>
class RecordTab {
public:
    RecordTab(ViewHost* host, Page* page, RecordKind<Record> kind)
        : m_host(host), m_page(page), m_kind(kind), m_loads(host, page, {}, false) {}

    // Fetches the current UPS's record; the page is greyed until it arrives.
    void Load() {
        m_fetched = RequestTicket{};
        m_page->SetLoaded(false);
        const int slot = m_host->CurrentUps();
        TUPSData* s = m_host->Slots().Slot(slot);
        if (!s || !s->UpsState.DataInUpsStateIsReady) {
            m_loads.Cancel();
            if (s) {
                MarkReady(s->*m_kind.InSlot, false);
                m_page->Reset();
            }
            return;
        }
        const RequestTicket ticket = m_loads.Begin(slot);
        ViewHost* host = m_host;
        const int32_t get = m_kind.Get;
        m_host->RunOnWorker(
            [this, host, ticket, get]() -> ViewHost::Continuation {
                Record record{};
                std::string error;
                bool ok = !ticket.Cancelled() && host->Exchange(ticket.Endpoint, get, sizeof record, &record, error);
                return [this, ticket, ok, record, error]() mutable {
                    if (!m_loads.Finish(ticket))
                        return;
                    if (!ok) {
                        // The page stays greyed: nothing of another UPS can be sent from it.
                        m_host->StatusMessage(QString::fromStdString(m_kind.NotFetched + error));
                        return;
                    }
                    MarkReady(record, true);
                    m_host->SlotOf(ticket)->*m_kind.InSlot = record;
                    m_page->Fill(record);
                    m_page->SetLoaded(true);
                    m_fetched = ticket;
                };
            },
            m_page);
    }

    // Saves the page over the fetched record; kept runs once the agent kept every field.
    void Save(std::function<void(const RequestTicket&)> kept = {}) {
        const int current = m_host->CurrentUps();
        TUPSData* s = m_host->Slots().Slot(current);
        if (!s || !s->UpsState.DataInUpsStateIsReady || !m_page->Loaded() || m_fetched.Slot != current ||
            !m_host->SlotOf(m_fetched))
            return;
        FieldRefusal refusal;
        std::optional<Record> record = m_kind.FromValues(s->*m_kind.InSlot, m_page->Values(), refusal);
        if (!record) {
            Refuse(refusal);
            return;
        }
        const RequestTicket ticket = m_host->Ticket(current);
        const Record sent = *record;
        ViewHost* host = m_host;
        const int32_t write = m_kind.Write;
        m_host->RunOnWorker(
            [this, host, ticket, sent, write, kept = std::move(kept)]() -> ViewHost::Continuation {
                Record answer = sent;
                std::string error;
                bool ok = host->Exchange(ticket.Endpoint, write, sizeof answer, &answer, error);
                return [this, ticket, sent, answer, ok, kept]() mutable {
                    if (!ok) {
                        m_host->Dialogs().Message(m_page, "Настройки не сохранены", "Не удается установить соединение");
                        return;
                    }
                    TUPSData* slot = m_host->SlotOf(ticket);
                    if (!slot)
                        return;
                    MarkReady(answer, true);
                    slot->*m_kind.InSlot = answer;
                    std::string differs = m_kind.FirstDifference(sent, answer);
                    if (differs.empty()) {
                        if (kept)
                            kept(ticket);
                        return;
                    }
                    m_host->Dialogs().Message(m_page, "Настройки не сохранены",
                                              "Агент не принял значение поля \"" + m_page->Caption(differs) +
                                                  "\". Показаны настройки, которые хранит агент.");
                    if (ticket.Slot == m_host->CurrentUps() && m_host->Showing(m_page))
                        Load();
                };
            },
            m_page);
    }

    void Cancel() { m_loads.Cancel(); }

private:
    // A message naming the field whose text cannot be stored.
    void Refuse(const FieldRefusal& refusal) {
        if (refusal.Problem == TextProblem::None)
            return;
        QString why = refusal.Problem == TextProblem::TooLong
                          ? QString("длиннее %1 знаков").arg(m_kind.MaxChars(refusal.Key))
                          : QString("содержит знаки, которых нет в кодировке Windows-1251");
        m_host->Dialogs().Message(m_page, "Настройки не сохранены",
                                  "Поле \"" + m_page->Caption(refusal.Key) + "\" " + why +
                                      ". Исправьте его и сохраните снова.");
    }

    // The settings carry whether the console holds them; the mail settings do not.
    static void MarkReady(Record& record, bool ready) {
        if constexpr (requires { record.UpsSettingReady; })
            record.UpsSettingReady = ready;
    }

    ViewHost* m_host;
    Page* m_page;
    RecordKind<Record> m_kind;
    ViewTransfer m_loads;
    RequestTicket m_fetched; // what the page holds (Slot 0: nothing)
};

} // namespace zentrova::console
