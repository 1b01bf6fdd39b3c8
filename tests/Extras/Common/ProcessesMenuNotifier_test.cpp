// A dropdown's share of the one process poller: only its own lists while its menu is open, a
// shorter list empties the rows below it, names are shown as plain text, and the poller stops
// and the daemon is told when the menu closes.

#include "ProcessesMenuNotifier.h"

#include "OXTDaemonConnection.h"
#include "OXTProcesses.h"
#include "StatInterfaceTextField.h"
#include "support/MenuExtraTestSupport.h"

#include <gtest/gtest.h>

using namespace oxt;

namespace {

// A process row as the dropdowns have them: a name and a value field.
struct Row {
    StatInterfaceTextField* name() const { return _name.get(); }
    StatInterfaceTextField* value() const { return _value.get(); }
    void clear() {
        _name->setStringValue(QString());
        _value->setStringValue(QString());
    }
    void updateSize() { ++fitted; }

    std::unique_ptr<StatInterfaceTextField> _name = std::make_unique<StatInterfaceTextField>();
    std::unique_ptr<StatInterfaceTextField> _value = std::make_unique<StatInterfaceTextField>();
    int fitted = 0;
};

QVariantMap process(const QString& name, double resident) {
    return {{QStringLiteral("name"), name}, {QStringLiteral("m"), resident}};
}

class ProcessesMenuNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("OXTAL_DAEMON_BUS", "session");
        // Never started: it never connects, so requests wait until the test answers them.
        OXTDaemonConnection::setSharedServerConnection(std::make_unique<OXTDaemonConnection>());
        OXTProcesses::setSharedProcesses(std::make_unique<OXTProcesses>());
        poller = OXTProcesses::sharedProcesses();
        for (int i = 0; i < 3; ++i)
            rows.push_back(std::make_unique<Row>());
        notifier = std::make_unique<ProcessesMenuNotifier>(
            QStringLiteral("memoryProcesses"), QStringLiteral("OxtalMenusProcessesStopMemory"),
            [this](const QVariantList& list) {
                showProcessRows(rows, list, [](const QVariantMap& p) {
                    return QString::number(p.value(QStringLiteral("m")).toDouble());
                });
            });
        poller->addNotifier(notifier.get());
    }
    void TearDown() override {
        notifier.reset();
        OXTProcesses::cleanupShared();
        OXTDaemonConnection::resetSharedServerConnection();
        qunsetenv("OXTAL_DAEMON_BUS");
    }

    QStringList shown() const {
        QStringList texts;
        for (const auto& row : rows)
            texts << row->name()->text() + QLatin1Char('=') + row->value()->text();
        return texts;
    }

    test::ScopedHome home;
    OXTProcesses* poller = nullptr;
    std::vector<std::unique_ptr<Row>> rows;
    std::unique_ptr<ProcessesMenuNotifier> notifier;
};

TEST_F(ProcessesMenuNotifierTest, OwnListsWhileOpenAndShorterListsEmptyTheRest) {
    // Closed: nothing is shown.
    poller->processesCallback(QVariantList{process(QStringLiteral("a"), 1)});
    EXPECT_EQ(shown(), QStringList({"=", "=", "="}));

    notifier->menuOpened();
    EXPECT_EQ(poller->selector(), "memoryProcesses");
    EXPECT_TRUE(poller->enabled());
    poller->processesCallback(QVariantList{process(QStringLiteral("a"), 1), process(QStringLiteral("b"), 2),
                                           process(QStringLiteral("c"), 3)});
    EXPECT_EQ(shown(), QStringList({"a=1", "b=2", "c=3"}));
    EXPECT_EQ(rows[2]->fitted, 1);

    poller->processesCallback(QVariantList{process(QStringLiteral("d"), 4)});
    EXPECT_EQ(shown(), QStringList({"d=4", "=", "="}));
    // Every row is fitted again, the emptied ones too.
    EXPECT_EQ(rows[2]->fitted, 2);

    // More rows than the menu has: the first ones.
    QVariantList many;
    for (int i = 0; i < 5; ++i)
        many << process(QStringLiteral("p%1").arg(i), i);
    poller->processesCallback(many);
    EXPECT_EQ(shown(), QStringList({"p0=0", "p1=1", "p2=2"}));

    // A failed call leaves the rows as they are.
    poller->processesCallback(QVariant());
    EXPECT_EQ(shown(), QStringList({"p0=0", "p1=1", "p2=2"}));
    EXPECT_EQ(notifier->listsShown(), 3);
}

TEST_F(ProcessesMenuNotifierTest, AnAnswerToAnotherMenuIsPassedOver) {
    // Another menu's request is still waiting when this menu opens: its answer comes first.
    poller->setSelector(QStringLiteral("cpuProcesses"));
    poller->start();
    poller->stop();
    ASSERT_TRUE(poller->waiting());
    notifier->menuOpened();
    poller->processesCallback(QVariantList{process(QStringLiteral("cpu hog"), 1)});
    EXPECT_EQ(shown()[0], "=");
    poller->processesCallback(QVariantList{process(QStringLiteral("memory hog"), 2)});
    EXPECT_EQ(shown()[0], "memory hog=2");

    // The poller asking for another operation while this menu shows.
    poller->setSelector(QStringLiteral("networkProcesses"));
    poller->processesCallback(QVariantList{process(QStringLiteral("downloader"), 3)});
    EXPECT_EQ(shown()[0], "memory hog=2");
    EXPECT_EQ(notifier->listsShown(), 1);
}

TEST_F(ProcessesMenuNotifierTest, NamesAreShownAsTheyAre) {
    notifier->menuOpened();
    poller->processesCallback(QVariantList{process(QStringLiteral("<b>x</b>"), 1)});
    EXPECT_EQ(rows[0]->name()->textFormat(), Qt::PlainText);
    EXPECT_EQ(rows[0]->name()->text(), "<b>x</b>");
}

TEST_F(ProcessesMenuNotifierTest, ClosingStopsThePollerAndTellsTheDaemon) {
    test::NotificationRecorder recorder({QStringLiteral("OxtalMenusProcessesStopMemory")});
    notifier->menuOpened();
    notifier->menuClosed();
    EXPECT_FALSE(notifier->isOpen());
    EXPECT_FALSE(poller->enabled());
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("OxtalMenusProcessesStopMemory")));
    // A list still in flight when the menu closed is not shown.
    poller->processesCallback(QVariantList{process(QStringLiteral("late"), 1)});
    EXPECT_EQ(shown()[0], "=");

    // Gone, it leaves the poller's notifiers.
    notifier.reset();
    poller->processesCallback(QVariantList{process(QStringLiteral("nobody"), 1)});
}

} // namespace
