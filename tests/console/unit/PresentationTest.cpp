// How the console shows itself to a person and to a screen reader: the event window on the
// accessibility bus, one mnemonic per letter in every window and dialog, the list's columns and the
// details' pages whole at 1024 x 768, the list's name and state first at 800 x 600 with every
// control of every page within reach, and status-bar messages readable.
#include "console/core/EventRows.h"
#include "console/ui/AboutBox.h"
#include "console/ui/AlarmRowDelegate.h"
#include "console/ui/BatteryDateDialog.h"
#include "console/ui/ColumnsBox.h"
#include "console/ui/EventWindow.h"
#include "console/ui/Gauges.h"
#include "console/ui/ListEditorDialog.h"
#include "console/ui/MainWindow.h"
#include "console/ui/SeriesDialog.h"
#include "console/ui/Tray.h"
#include "console/ui/UserDialogs.h"

#include "shared/Cp1251.h"

#include "tests/console/ConsoleSetup.h"
#include "tests/console/FakeAgentServer.h"
#include "tests/console/RecordingTray.h"
#include "tests/console/ScriptedDialogs.h"
#include "tests/console/TestApplication.h"
#include "tests/support/QtMnemonics.h"
#include "tests/support/TestSupport.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace zentrova::console {
namespace {

using test::FakeAgentServer;

// Every interface under root on the accessibility bus that is not invisible.
void Walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0) {
    if (!root || depth > 40 || root->state().invisible)
        return;
    visit(root);
    for (int i = 0; i < root->childCount(); ++i)
        Walk(root->child(i), visit, depth + 1);
}

class PresentationTest : public testing::Test {
protected:
    void SetUp() override {
        test::TestApplication();
        ASSERT_TRUE(server.Start(1));
        TUpsState state = FakeAgentServer::ReadyState();
        state.UpsModel.Store("Smart-UPS 1500 RM XL");
        state.CrDate.Store("12/05/2019");
        state.BatChDate.Store("05/21/19");
        server.SetState(0, state);
        folder.WriteData("Kivra.ini", "[Main]\nReceiveTimeout=500\n[UpsList]\nLineCount=2\n"
                                      "[Ups1]\nKey_ID=10\nParent_ID=0\nisGroup=1\nUPSName=" +
                                          Utf8ToCp1251("Серверная, 2 этаж") +
                                          "\n[Ups2]\nKey_ID=11\nParent_ID=10\nUPSserverIP=127.0.0.1\nUDPport=" +
                                          std::to_string(server.Ports()[0]) +
                                          "\nUPSName=" + Utf8ToCp1251("ИБП стойки 1 (сеть)") + "\n");
    }

    // The main window at a screen's size, with the UPS selected and its data drawn.
    std::unique_ptr<MainWindow> OpenAt(QSize size) {
        MainWindowOptions o = test::PollingOptions(folder.DataPath("Kivra.ini"), 100, 100);
        auto w = std::make_unique<MainWindow>(o, std::make_unique<test::RecordingTray>(),
                                              std::make_unique<test::ScriptedDialogs>(true));
        w->resize(size);
        w->show();
        w->SelectRow(11);
        auto* tabs = w->findChild<QTabWidget*>("detailsTabs");
        EXPECT_TRUE(QTest::qWaitFor([&] { return tabs->isVisible() && tabs->isEnabled(); }, 15000));
        return w;
    }

    // Each view a person can open in the main window: every tab, and every page of the settings.
    static void ForEachView(MainWindow& w, const std::function<void(const QString&)>& check) {
        auto* tabs = w.findChild<QTabWidget*>("detailsTabs");
        auto* settingsPages = w.findChild<QTabWidget*>("settingsPages");
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QApplication::processEvents();
            if (tab == MainWindow::kTabSettings) {
                for (int page = 0; page < settingsPages->count(); ++page) {
                    settingsPages->setCurrentIndex(page);
                    QApplication::processEvents();
                    check(tabs->tabText(tab) + " / " + settingsPages->tabText(page));
                }
            } else {
                check(tabs->tabText(tab));
            }
        }
    }

    test::TempProgramFolder folder;
    FakeAgentServer server;
};

TEST_F(PresentationTest, EventWindowIsATitledDialogWithItsAnswersAsNamedButtons) {
    UpsListTable table;
    table.AddUps("Стойка 1", "10.0.0.1", 7050, "");
    UpsSlots all;
    all.Rebuild(table);
    TUpsState& s = all.Slot(1)->UpsState;
    s.DataInUpsStateIsReady = s.UpsServerReady = s.UPSReady = true;
    s.EventPowerFault = s.LedOnBattery = true;
    EventRows rows;
    EventChanges changes = rows.Update(all, false);
    EventWindow window("");
    window.resize(1000, 315); // as on a 1024 x 768 screen; the test screen is smaller
    QSignalSpy answers(&window, &EventWindow::answerRequested);
    window.Apply(rows, changes);
    ASSERT_TRUE(window.isVisible());

    QAccessibleInterface* bus = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->role(), QAccessible::Dialog);
    EXPECT_EQ(bus->text(QAccessible::Name), "Zentrova. Уведомления о событиях");
    std::map<QString, QAccessibleInterface*> buttons;
    Walk(bus, [&](QAccessibleInterface* i) {
        if (i->role() == QAccessible::Button)
            buttons[i->text(QAccessible::Name)] = i;
    });
    ASSERT_TRUE(buttons.count("Отключить") && buttons.count("Отмена")) << buttons.size();
    // Pressed through the bus, each answers for the row's UPS: 1 act now, 2 cancel.
    for (auto [name, answer] : {std::pair{"Отключить", 1}, {"Отмена", 2}}) {
        buttons[name]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isEmpty(); }, 5000)) << name; // an animated click
        QList<QVariant> got = answers.takeFirst();
        EXPECT_EQ(got[0].toInt(), 1) << name;
        EXPECT_EQ(got[1].toInt(), answer) << name;
    }

    // Captions whole, and the row tinted as an alarm row of the list.
    QTableWidget* grid = window.Table();
    QHeaderView* header = grid->horizontalHeader();
    for (int c = 1; c < grid->columnCount(); ++c)
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
    EXPECT_GE(grid->item(0, 1)->data(AlarmRowDelegate::kAlarmRole).toInt(), 2);
}

TEST_F(PresentationTest, NoTwoMnemonicsAlikeInAnyWindowOrDialog) {
    auto w = OpenAt({1024, 768});
    ForEachView(*w, [&](const QString& view) {
        EXPECT_TRUE(test::DuplicateMnemonics(w.get()).isEmpty())
            << view.toStdString() << ": " << test::DuplicateMnemonics(w.get()).join("; ").toStdString();
    });

    w->ActionEditUpsListExecute();
    auto* editor = w->findChild<ListEditorDialog*>();
    ASSERT_TRUE(editor);
    BatteryDateDialog batteryDate("05/21/19", w.get());
    SeriesDialog series("", w.get());
    AboutBox about("", "", w.get());
    EventWindow events("");
    for (auto [name, dialog] : {std::pair<const char*, QWidget*>{"list editor", editor},
                                {"battery date", &batteryDate},
                                {"series", &series},
                                {"about", &about},
                                {"event window", &events}}) {
        dialog->show();
        QApplication::processEvents();
        EXPECT_TRUE(test::DuplicateMnemonics(dialog).isEmpty())
            << name << ": " << test::DuplicateMnemonics(dialog).join("; ").toStdString();
        dialog->hide();
    }
    editor->reject();
}

// Every page of the details as a person sees it: the page inside its scroll area (or the tab's
// widget itself) and the width it is shown in.
struct ShownPage {
    QString name;
    QWidget* page;
    int room;
    QScrollBar* sideways;
};

std::vector<ShownPage> DetailsPages(MainWindow& w) {
    auto* tabs = w.findChild<QTabWidget*>("detailsTabs");
    std::vector<ShownPage> pages;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        auto* area = qobject_cast<QScrollArea*>(tabs->widget(tab));
        if (area)
            pages.push_back(
                {tabs->tabText(tab), area->widget(), area->viewport()->width(), area->horizontalScrollBar()});
        else
            pages.push_back({tabs->tabText(tab), tabs->widget(tab), tabs->widget(tab)->width(), nullptr});
    }
    tabs->setCurrentIndex(MainWindow::kTabState);
    QApplication::processEvents();
    return pages;
}

TEST_F(PresentationTest, AtTheSizeOf1024x768BothPanesShowTheirWholeWidth) {
    auto w = OpenAt({1008, 720}); // as the window opens on a 1024 x 768 screen
    auto* tree = w->findChild<QTreeWidget*>("upsTree");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->topLevelItem(0)->child(0)->text(1) == "Ok"; }, 10000));
    QApplication::processEvents();
    QHeaderView* header = tree->header();
    const int viewport = tree->viewport()->width();
    for (int c = 0; c < tree->columnCount(); ++c) {
        const int left = header->sectionViewportPosition(c);
        EXPECT_GE(left, 0) << c;
        EXPECT_LE(left + header->sectionSize(c), viewport) << c << ": " << left << "+" << header->sectionSize(c);
        if (c > 0)
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
    }
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
    // The longest state text fits in the bold of an alarm row, and most of a name beside it.
    QFont bold = tree->font();
    bold.setBold(true);
    EXPECT_GT(header->sectionSize(1), QFontMetrics(bold).horizontalAdvance("Нагрузка отключена"));
    EXPECT_GT(header->sectionSize(0) - 2 * tree->indentation() - tree->iconSize().width(),
              QFontMetrics(bold).horizontalAdvance("ИБП стойки 1"));
    // The caption on two lines reads out as one.
    QAccessibleInterface* bus = QAccessible::queryAccessibleInterface(tree);
    bool chargeCaption = false;
    Walk(bus, [&](QAccessibleInterface* i) {
        chargeCaption |= i->role() == QAccessible::ColumnHeader && i->text(QAccessible::Name) == "Заряд батарей";
    });
    EXPECT_TRUE(chargeCaption);

    // Every page of the details at its whole width, the state page with its groups side by side.
    for (const ShownPage& p : DetailsPages(*w)) {
        EXPECT_LE(p.page->minimumSizeHint().width(), p.room) << p.name.toStdString();
        EXPECT_TRUE(!p.sideways || !p.sideways->isVisible()) << p.name.toStdString();
    }
    EXPECT_EQ(w->findChild<ColumnsBox*>("stateGroups")->Columns(), 2);
}

TEST_F(PresentationTest, At800x600TheListShowsNameAndStateAndScrollsToTheValues) {
    auto w = OpenAt({784, 552}); // as the window opens on an 800 x 600 screen
    auto* tree = w->findChild<QTreeWidget*>("upsTree");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->topLevelItem(0)->child(0)->text(1) == "Ok"; }, 10000));
    QApplication::processEvents();
    QHeaderView* header = tree->header();
    const int viewport = tree->viewport()->width();
    // Name and state first and whole in view; the values lie to their right, each reached by the
    // list's scroll bar, which shows.
    for (int c : {0, 1}) {
        EXPECT_GE(header->sectionViewportPosition(c), 0) << c;
        EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), viewport) << c;
    }
    EXPECT_EQ(header->visualIndex(0), 0);
    EXPECT_EQ(header->visualIndex(1), 1);
    EXPECT_TRUE(tree->horizontalScrollBar()->isVisible());
    for (int c = 2; c < tree->columnCount(); ++c) {
        tree->scrollToItem(tree->topLevelItem(0)->child(0));
        tree->horizontalScrollBar()->setValue(tree->horizontalScrollBar()->maximum());
        QApplication::processEvents();
        EXPECT_GE(header->sectionViewportPosition(c), 0) << c;
        EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), tree->viewport()->width()) << c;
    }
    // The details give way by stacking the state page's groups: no page scrolls sideways.
    for (const ShownPage& p : DetailsPages(*w))
        EXPECT_TRUE(!p.sideways || !p.sideways->isVisible()) << p.name.toStdString();
    EXPECT_EQ(w->findChild<ColumnsBox*>("stateGroups")->Columns(), 1);
}

TEST_F(PresentationTest, ATemporaryMessageCoversEveryPaneOfTheStatusBar) {
    auto w = OpenAt({1008, 720});
    QStatusBar* bar = w->statusBar();
    auto* health = w->findChild<QWidget*>("batteryHealthPane");
    ASSERT_TRUE(health->isVisible());
    const QString message = "Команда \"Самотестирование\" отправлена агенту 127.0.0.1:7050";
    bar->showMessage(message);
    // Display passes come while the message shows; none brings a pane back over its text.
    for (int pass = 0; pass < 3; ++pass)
        w->DisplayPass();
    QApplication::processEvents();
    const int textEnd = bar->fontMetrics().horizontalAdvance(message) + 8;
    for (QWidget* pane : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (pane->isVisible() && pane->height() > 0)
            EXPECT_GE(pane->x(), textEnd) << pane->objectName().toStdString();
    bar->clearMessage();
    w->DisplayPass();
    QApplication::processEvents();
    EXPECT_TRUE(health->isVisible());
    EXPECT_TRUE(w->findChild<QWidget*>("modelPane")->isVisible());
}

// Whether a person can bring control into view: it lies within the window, or within the contents
// of a scroll area that scrolls that way and is itself within reach.
bool Reachable(QWidget* control, QWidget* window) {
    QWidget* w = control;
    QRect r = control->rect();
    while (w != window && w->parentWidget()) {
        QWidget* viewport = w->parentWidget();
        auto* area = qobject_cast<QScrollArea*>(viewport->parentWidget());
        if (area && area->widget() == w) {
            if (!w->rect().contains(r))
                return false;
            if (r.right() >= area->viewport()->width() && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
                return false;
            if (r.bottom() >= area->viewport()->height() && area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
                return false;
            w = area;
            r = area->rect();
            continue;
        }
        r.translate(w->pos());
        w = viewport;
    }
    return w == window && window->rect().contains(r);
}

TEST_F(PresentationTest, EveryControlOfEveryPageIsWithinReachAt800x600) {
    auto w = OpenAt({800, 600});
    ForEachView(*w, [&](const QString& view) {
        for (QWidget* control : w->findChildren<QWidget*>()) {
            if (!control->isVisibleTo(w.get()) || control->window() != w.get())
                continue;
            if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLineEdit*>(control) &&
                !qobject_cast<QAbstractSpinBox*>(control) && !qobject_cast<QComboBox*>(control) &&
                !qobject_cast<ValueDisplay*>(control))
                continue;
            EXPECT_TRUE(Reachable(control, w.get()))
                << view.toStdString() << ": " << control->metaObject()->className() << " "
                << control->objectName().toStdString() << " at " << w->mapFromGlobal(control->mapToGlobal(QPoint())).x()
                << "," << w->mapFromGlobal(control->mapToGlobal(QPoint())).y();
        }
    });
}

} // namespace
} // namespace zentrova::console
