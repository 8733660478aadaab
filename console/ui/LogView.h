#pragma once
// The tab "Журнал": the newest 500 rows of the current UPS's agent log, newest first, each with its
// level icon; loaded on a worker, saved as text, cleared on the agent after a confirmation.
#include "console/core/LogFetch.h"
#include "console/ui/ViewTransfer.h"

#include <QWidget>

#include <atomic>
#include <memory>

class QListWidget;
class QPushButton;

namespace zentrova::console {

class ViewHost;

class LogView : public QWidget {
    Q_OBJECT
public:
    explicit LogView(ViewHost* host, QWidget* parent = nullptr);
    ~LogView() override;

    // DisplayLog(CurrentUps); a newer load supersedes the one under way.
    void Load();
    void Cancel();
    // ButtonSaveToFileClick, ButtonClearLogClick.
    void SaveToFile();
    void ClearLog();

    int LoadedSlot() const { return m_loadedSlot; }
    bool Loading() const { return m_transfer.Loading(); }
    const std::vector<LogRow>& Rows() const { return m_rows; }

    // Replaces the list whole with slot's rows.
    void Show(int slot, std::vector<LogRow> rows);

    // The four level icons, drawn: information, important, critical, test.
    static QIcon LevelIcon(int icon);

signals:
    void loaded(int slot, int rows);
    void fileDone(bool ok, const QString& path);
    void cleared(bool ok);

private:
    void SetButtonsEnabled(bool enabled);

    ViewHost* m_host;
    int m_loadedSlot = 0;
    ViewTransfer m_transfer;
    std::vector<LogRow> m_rows; // what the list shows, top to bottom
    QListWidget* m_list;
    QPushButton *m_saveButton, *m_clearButton;
};

} // namespace zentrova::console
