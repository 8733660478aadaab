#include "console/ui/ListEditorDialog.h"

#include <QAction>

#include "console/core/ListEditRules.h"
#include "console/ui/UserDialogs.h"

#include "shared/AcPassHash.h"

#include <QDialogButtonBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace zentrova::console {
namespace {

enum Column { kName, kIp, kPort, kPass, kTls };
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kStoredPassRole = Qt::UserRole + 2;
// The same bullets a password field shows, so every password reads alike.
const QString kMask(8, QChar(0x25CF));

// The password column shows a mask; typing replaces the password.
class PasswordDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edit = new QLineEdit(parent);
        edit->setEchoMode(QLineEdit::Password);
        return edit;
    }
    // The editor starts with the stored form, so a commit without typing keeps the password.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QLineEdit*>(editor)->setText(index.data(kStoredPassRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
    }
};

// A tree that asks the dialog before it accepts a drop, and lets the dialog move the row.
class EditorTree : public QTreeWidget {
public:
    std::function<bool(int key, int target, bool apply)> drop;

protected:
    int TargetKey(QDropEvent* e) const {
        QTreeWidgetItem* target = itemAt(e->position().toPoint());
        return target ? target->data(kName, kKeyRole).toInt() : 0;
    }
    int SourceKey() const {
        QTreeWidgetItem* item = currentItem();
        return item ? item->data(kName, kKeyRole).toInt() : 0;
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (drop(SourceKey(), TargetKey(e), false))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override {
        // The dialog moves the row in its table and rebuilds the tree; Qt's own move is not used.
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
        drop(SourceKey(), TargetKey(e), true);
    }
};

class GetIpDialog : public QDialog {
public:
    explicit GetIpDialog(QWidget* parent) : QDialog(parent) {
        setWindowTitle("Автоматическое получение списка ИБП");
        // Wide enough for the title, which window managers otherwise cut.
        setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 160);
        auto* form = new QFormLayout(this);
        ip = new QLineEdit("127.0.0.1", this);
        ip->setObjectName("ipEdit");
        port = new QSpinBox(this);
        port->setObjectName("portEdit");
        port->setRange(1, 65535);
        port->setValue(7051);
        pass = new QLineEdit(this);
        pass->setObjectName("passwordEdit");
        pass->setEchoMode(QLineEdit::Password);
        form->addRow("IP адрес:", ip);
        form->addRow("Порт:", port);
        form->addRow("Пароль для доступа:", pass);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        form->addRow(buttons);
    }
    QLineEdit *ip, *pass;
    QSpinBox* port;
};

} // namespace

ListEditorDialog::ListEditorDialog(UpsListTable table, UserDialogs& dialogs, AskAgent askAgent, QWidget* parent)
    : QDialog(parent), m_table(std::move(table)), m_dialogs(dialogs), m_askAgent(std::move(askAgent)) {
    setWindowTitle("Редактирование списка ИБП");
    setObjectName("listEditorDialog");
    resize(820, 480);
    // On an 800×600 screen the first size would reach past its edge.
    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        resize(size().boundedTo(screen->availableGeometry().size() - QSize(16, 48)));
    auto* layout = new QVBoxLayout(this);
    auto* tools = new QToolBar(this);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction* add = tools->addAction("&Добавить ИБП", this, &ListEditorDialog::AddUps);
    add->setObjectName("addUpsAction");
    add->setShortcut(Qt::Key_Insert);
    add->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QAction* remove = tools->addAction("&Удалить ИБП/группу", this, &ListEditorDialog::DeleteSelected);
    remove->setObjectName("deleteAction");
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tools->addAction("Создать &группу", this, &ListEditorDialog::CreateGroup)->setObjectName("createGroupAction");
    tools->addAction("Добавить ИБП &сервера…", this, &ListEditorDialog::AddServerUps)->setObjectName("addServerAction");
    // A tool button shows its action's icon text, which drops the "&" unless it is set with it:
    // so the buttons keep their mnemonics.
    for (QAction* a : tools->actions())
        a->setIconText(a->text());
    layout->addWidget(tools);

    auto* tree = new EditorTree;
    tree->drop = [this](int key, int target, bool apply) {
        return apply ? DropRow(key, target) : m_table.CanDrop(key, target);
    };
    m_tree = tree;
    m_tree->setObjectName("listEditorTree");
    m_tree->setColumnCount(5);
    m_tree->setHeaderLabels({"Наименование ИБП", "IP адрес", "TCP порт", "Пароль для доступа", "TLS"});
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setDragDropMode(QAbstractItemView::InternalMove);
    m_tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    m_tree->setItemDelegateForColumn(kPass, new PasswordDelegate(m_tree));
    m_tree->header()->resizeSection(kName, 300);
    m_tree->header()->resizeSection(kIp, 140);
    // The port narrow, so the password's caption shows whole beside the TLS column.
    m_tree->header()->resizeSection(kPort, 80);
    m_tree->header()->resizeSection(kPass, 170);
    layout->addWidget(m_tree);
    connect(m_tree, &QTreeWidget::itemChanged, this, &ListEditorDialog::ItemChanged);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText("&Отмена");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    Rebuild();
}

void ListEditorDialog::Rebuild() {
    m_rebuilding = true;
    // An agent's list adds up to a thousand rows at once: the tree is indexed in one pass and
    // built while hidden from painting, so the window thread never walks the table per row.
    m_tree->setUpdatesEnabled(false);
    m_tree->clear();
    const std::vector<UpsRow>& rows = m_table.Rows();
    const std::unordered_map<int, std::vector<size_t>> children = m_table.ShownChildRows();
    // Rows sharing a key would otherwise nest each other without end: each key is opened once.
    std::unordered_set<int> opened;
    std::function<void(int, QTreeWidgetItem*)> add = [&](int parentKey, QTreeWidgetItem* parentItem) {
        auto shown = children.find(parentKey);
        if (shown == children.end() || !opened.insert(parentKey).second)
            return;
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<qsizetype>(shown->second.size()));
        for (size_t index : shown->second) {
            const UpsRow& row = rows[index];
            auto* item = new QTreeWidgetItem;
            item->setData(kName, kKeyRole, row.Key_ID);
            item->setText(kName, QString::fromStdString(row.UPSName));
            if (!row.isGroup) {
                item->setText(kIp, QString::fromStdString(row.UPSserverIP));
                item->setData(kPort, Qt::EditRole, row.UDPport);
                item->setData(kPass, kStoredPassRole, QString::fromStdString(row.AcPass));
                item->setText(kPass, row.AcPass.empty() ? QString() : kMask);
                item->setCheckState(kTls, row.Tls ? Qt::Checked : Qt::Unchecked);
                item->setText(kTls, row.Tls ? "вкл" : "выкл");
            } else {
                QFont f = m_tree->font();
                f.setBold(true);
                item->setFont(kName, f);
            }
            Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
            if (!row.isGroup)
                flags |= Qt::ItemIsUserCheckable;
            if (row.isGroup || parentKey == 0)
                flags |= Qt::ItemIsDropEnabled;
            item->setFlags(flags);
            add(row.Key_ID, item);
            items.push_back(item);
        }
        if (parentItem)
            parentItem->addChildren(items);
        else
            m_tree->addTopLevelItems(items);
    };
    add(0, nullptr);
    m_tree->expandAll();
    m_tree->setUpdatesEnabled(true);
    m_rebuilding = false;
}

void ListEditorDialog::ItemChanged(QTreeWidgetItem* item, int column) {
    if (m_rebuilding)
        return;
    UpsRow* row = m_table.FindByKey(item->data(kName, kKeyRole).toInt());
    if (!row)
        return;
    switch (column) {
    case kName:
        row->UPSName = item->text(kName).left(100).toStdString();
        break;
    case kIp:
    case kPort: {
        const std::string ip = item->text(kIp).trimmed().left(15).toStdString();
        const int port = item->data(kPort, Qt::EditRole).toInt();
        // The certificate trusted was another agent's: the new one is asked about afresh.
        if (ip != row->UPSserverIP || port != row->UDPport) {
            row->TlsFingerprint.clear();
            row->TlsDeclined.clear();
        }
        row->UPSserverIP = ip;
        row->UDPport = port;
        break;
    }
    case kPass: {
        QString typed = item->text(kPass);
        if (typed == kMask)
            return;
        // The hook: what was stored when editing began is kept, anything typed is transformed.
        row->AcPass = PasswordToStore(row->AcPass, typed.toStdString());
        break;
    }
    case kTls:
        // The trusted fingerprint stays with the row, so turning TLS off and on asks nothing again.
        row->Tls = item->checkState(kTls) == Qt::Checked ? 1 : 0;
        break;
    default:
        return;
    }
    if (row->isGroup && column != kName)
        return;
    QMetaObject::invokeMethod(this, &ListEditorDialog::Rebuild, Qt::QueuedConnection);
}

void ListEditorDialog::AddUps() {
    int key = m_table.AddUps("Новый ИБП", "127.0.0.1", 7050, "");
    Rebuild();
    auto found = m_tree->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive);
    for (QTreeWidgetItem* item : found)
        if (item->data(kName, kKeyRole).toInt() == key)
            m_tree->setCurrentItem(item);
}

void ListEditorDialog::DeleteSelected() {
    std::vector<int> keys;
    bool group = false;
    for (QTreeWidgetItem* item : m_tree->selectedItems()) {
        int key = item->data(kName, kKeyRole).toInt();
        keys.push_back(key);
        const UpsRow* row = m_table.FindByKey(key);
        group = group || (row && (row->isGroup || !m_table.ShownChildren(key).empty()));
    }
    if (keys.empty())
        return;
    auto remove = [this, keys] {
        m_table.DeleteWithSubtrees(keys);
        Rebuild();
    };
    if (!group) {
        remove();
        return;
    }
    m_dialogs.Confirm(this, "Zentrova", "Удалить группу вместе со всеми ИБП и группами в ней?", [remove](bool yes) {
        if (yes)
            remove();
    });
}

void ListEditorDialog::CreateGroup() {
    m_table.CreateNewGroupUps();
    Rebuild();
}

void ListEditorDialog::AddServerUps() {
    auto* ask = new GetIpDialog(this);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    connect(ask, &QDialog::accepted, this, [this, ask] {
        std::string ip = ask->ip->text().trimmed().toStdString();
        int port = ask->port->value();
        std::string stored = AcPassHash(ask->pass->text().toStdString());
        // The answer may come after the dialog was closed; then it is dropped.
        QPointer<ListEditorDialog> self(this);
        m_askAgent(ip, port, stored, [self, this, ip, port, stored](std::optional<AgentUpsList> list) {
            if (!self)
                return;
            if (!list) {
                m_dialogs.Message(this, "Zentrova", QString::fromStdString(NoAnswerText(ip, port)));
                return;
            }
            AppendAgentUpsList(m_table, *list, stored);
            Rebuild();
        });
    });
    ask->open();
}

bool ListEditorDialog::DropRow(int key, int targetKey) {
    if (!m_table.Drop(key, targetKey))
        return false;
    QMetaObject::invokeMethod(this, &ListEditorDialog::Rebuild, Qt::QueuedConnection);
    return true;
}

} // namespace zentrova::console
