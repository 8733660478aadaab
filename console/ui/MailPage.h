#pragma once
// The tab "Сообщения": the current UPS's notification settings over the shared field table, the
// masked password, the test message and the two links of the notification service (inert while
// their base address is empty). It loads and saves the record through its RecordTab.
#include "console/core/SettingsForm.h"
#include "console/ui/RecordTab.h"

#include "shared/Records.h"

#include <QWidget>

#include <map>

class QGroupBox;
class QLabel;

namespace zentrova::console {

class ViewHost;

class MailPage : public QWidget {
    Q_OBJECT
public:
    explicit MailPage(ViewHost* host, QWidget* parent = nullptr);
    // DisplayUpsMailSetting of the current UPS.
    void Load();
    // "Применить", and the test message after a save the agent kept whole.
    void Save(bool thenTest);
    void Fill(const TUpsMessage& message);
    // Texts empty, the event boxes, TLS and authentication off, limit 0, port 25, service on.
    void Reset();
    FieldValues Values() const;
    void SetLoaded(bool loaded);
    bool Loaded() const { return m_loaded; }
    // The base address of the notification service's pages; empty: the links stay plain text.
    void SetServiceBase(const QString& base);
    QWidget* Control(const std::string& key) const;
    QString Caption(const std::string& key) const;

signals:
    void applyClicked();
    void cancelClicked();
    void testClicked();

private:
    void ApplyEnablingRules();

    ViewHost* m_host;
    RecordTab<TUpsMessage, MailPage> m_record;
    std::map<std::string, QWidget*> m_controls; // by field key
    std::map<std::string, QString> m_captions;
    QWidget* m_body;
    QLabel *m_accountLink, *m_aboutLink;
    bool m_loaded = false;
};

} // namespace zentrova::console
