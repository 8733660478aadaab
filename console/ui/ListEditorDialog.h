#pragma once
// "Редактирование списка ИБП" (TFormUpsEditList): the list as an editable tree of a working copy;
// OK hands the copy back, "Отмена" drops it.
#include "console/core/AgentUpsList.h"
#include "console/core/UpsListTable.h"

#include <QDialog>

#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace zentrova::console {

class UserDialogs;

class ListEditorDialog : public QDialog {
    Q_OBJECT
public:
    // askAgent runs the list request off the window thread and calls back with the result (nothing
    // when the agent did not answer).
    using AgentAnswer = std::function<void(std::optional<AgentUpsList>)>;
    using AskAgent = std::function<void(const std::string& ip, int port, const std::string& storedPass, AgentAnswer)>;

    ListEditorDialog(UpsListTable table, UserDialogs& dialogs, AskAgent askAgent, QWidget* parent = nullptr);

    const UpsListTable& Table() const { return m_table; }
    QTreeWidget* Tree() const { return m_tree; }

    // The tool buttons' actions.
    void AddUps();
    void DeleteSelected();
    void CreateGroup();
    void AddServerUps();
    // A drop of the row onto the target (0 = top level); false when refused.
    bool DropRow(int key, int targetKey);

private:
    void Rebuild();
    void ItemChanged(QTreeWidgetItem* item, int column);

    UpsListTable m_table;
    UserDialogs& m_dialogs;
    AskAgent m_askAgent;
    QTreeWidget* m_tree;
    bool m_rebuilding = false;
};

} // namespace zentrova::console
