#include "ClockController.h"

#include "app/AppTestSupport.h"
#include "app/DragSimulation.h"
#include "support/MenuExtraTestSupport.h"

#include "CityTables.h"
#include "KeyedArchive.h"
#include "OXTDateAndTimeUtilities.h"
#include "OXTTimeModule.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceTime.h"
#include "StatInterfaceTimeItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

const QString kChanged = QStringLiteral("OxtalMenusTimePreferencesChanged");

int countryIDNamed(const QString& name) {
    for (const CityTableRow& row : countryList())
        if (QString::fromUtf8(row.name) == name)
            return row.id;
    return -1;
}

class CityListTest : public apptest::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        stageResourceBundle(home);
        OXTPreferences::resetSharedPrefs();
        OXTDateAndTimeUtilities::resetSharedUtilities();
        OXTDateAndTimeUtilities::sharedUtilities()->setLocale(QStringLiteral("en_US"));
        OXTDateAndTimeUtilities::sharedUtilities()->setSystemTimeZone(QStringLiteral("UTC"));
        installCityFile(readProjectCityFile());
    }
    void TearDown() override {
        controller.reset();
        window.reset();
        if (module)
            module->willUnload();
        module.reset();
        OXTDateAndTimeUtilities::resetSharedUtilities();
        AppTest::TearDown();
    }

    static QByteArray readProjectCityFile() {
        QFile file(QStringLiteral(OXT_FIXTURES_DIR "/../../resources/cities.txt"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    static void installCityFile(const QByteArray& bytes) {
        const QString path = StatInterfaceTime::cityFilePath();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray utf16(const QString& text) {
        return QByteArray("\xFF\xFE", 2) +
               QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    static void storeCities(const QVariantList& ids) {
        OXTPreferences::sharedPrefs()->setObject(ids, QStringLiteral("cities"));
    }
    static QVariantList storedCities() {
        QVariantList ids;
        for (const QVariant& id :
             OXTPreferences::sharedPrefs()->objectForKey(QStringLiteral("cities")).toList())
            ids.append(id.toInt());
        return ids;
    }

    // The list as the preferences window has it after its time section loaded.
    ClockController& open() {
        controller.reset();
        window = std::make_unique<QWidget>();
        window->resize(320, 300);
        controller = std::make_unique<ClockController>(window.get());
        controller->awakeFromNib();
        window->show();
        apptest::settle();
        return *controller;
    }
    void type(const QString& text) {
        controller->searchField()->setText(text);
        apptest::settle();
    }
    static QStringList names(const QList<CityEntry>& rows) {
        QStringList list;
        for (const CityEntry& row : rows)
            list << row.name;
        return list;
    }
    static QVariantList ids(const QList<CityEntry>& rows) {
        QVariantList list;
        for (const CityEntry& row : rows)
            list << row.id;
        return list;
    }
    // A click on the add or delete button of a row of the table.
    void clickButton(int row) {
        QTableView* table = controller->cityTable();
        const QPoint at = table->visualRect(table->model()->index(row, CityListModel::DeleteColumn)).center();
        oxt::test::click(table->viewport(), at);
        apptest::settle();
    }
    // Drops `data` on the table just above `row` (the list's length: below the last row).
    Qt::DropAction dropAbove(const QMimeData* data, int row) {
        QTableView* table = controller->cityTable();
        const int count = table->model()->rowCount();
        const QRect rect = table->visualRect(table->model()->index(std::min(row, count - 1), 0));
        const QPoint at = row < count ? QPoint(rect.center().x(), rect.top() + 1)
                                      : QPoint(rect.center().x(), rect.bottom() - 1);
        const Qt::DropAction action = simulateDrag(data, {{table->viewport(), at}});
        apptest::settle();
        return action;
    }
    // What the table writes when its row `row` is dragged.
    std::unique_ptr<QMimeData> dragRow(int row) {
        CityListModel* model = controller->currentCitiesController();
        return std::unique_ptr<QMimeData>(model->mimeData({model->index(row, 0)}));
    }
    // The date and time module as its menu extra runs it.
    void startModule() {
        module = OXTModule::create<OXTTimeModule>(nullptr);
        module->setup();
        module->loadNotifications();
    }
    QStringList moduleNames() {
        QStringList list;
        for (const auto& clock : module->interface()->items())
            list << clock->name()->stringValue();
        return list;
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<ClockController> controller;
    std::unique_ptr<OXTTimeModule> module;
};

TEST_F(CityListTest, SearchFindsCitiesByTheStartOfTheirFullNameInAnyCase) {
    storeCities({1279, 1380});
    open();
    EXPECT_EQ(names(controller->cities()), QStringList({"Tokyo, Japan", "London, United Kingdom"}));
    EXPECT_GT(controller->availableCities().size(), 300);

    for (const QString& text : {QStringLiteral("Reyk"), QStringLiteral("rEYK")}) {
        type(text);
        EXPECT_TRUE(controller->searching());
        ASSERT_EQ(controller->cities().size(), 1) << text.toStdString();
        EXPECT_EQ(controller->cities()[0].id, 1265);
        EXPECT_EQ(controller->cities()[0].name, "Reykjavik, Iceland");
        EXPECT_EQ(controller->cities()[0].cell.mode(), ClockButtonCell::Add);
    }
    // The full name counts: the country's name is matched after the city's.
    type(QStringLiteral("new york, united"));
    EXPECT_EQ(names(controller->cities()), QStringList({"New York, United States"}));
    type(QStringLiteral("par"));
    EXPECT_EQ(names(controller->cities()), QStringList({"Paramaribo, Suriname", "Paris, France"}));
    EXPECT_EQ(controller->cityTable()->model()->rowCount(), 2);
    type(QStringLiteral("zzz"));
    EXPECT_TRUE(controller->cities().isEmpty());

    // Cleared, the field shows the user's list again, in its order.
    type(QString());
    EXPECT_FALSE(controller->searching());
    EXPECT_EQ(ids(controller->cities()), QVariantList({1279, 1380}));
    EXPECT_EQ(controller->cityTable()->model()->rowCount(), 2);
}

TEST_F(CityListTest, ASearchStopsAfterFiveHundredAndOneMatchesAndStatesJoinTheName) {
    QStringList records;
    for (int i = 0; i < 600; ++i)
        records
            << QStringLiteral("{%1,\"Parkville %1\",-1,229,40.0,-74.0,357,America/New_York}").arg(2000 + i);
    // A state (id 1 of the state table), a record short of a field, and a city that is its
    // country's name.
    records << QStringLiteral("{3000,\"Albany\",1,229,42.6,-73.7,357,America/New_York}")
            << QStringLiteral("{3001,\"Broken\",-1,229,40.0,-74.0,357}")
            << QStringLiteral("{3002,\"Singapore\",-1,%1,1.3,103.8,250,Asia/Singapore}")
                   .arg(countryIDNamed(QStringLiteral("Singapore")));
    installCityFile(utf16(records.join(QLatin1Char(','))));
    storeCities({3002, 3001, 3000});
    open();
    EXPECT_EQ(controller->availableCities().size(), 602);
    EXPECT_EQ(controller->cityWithID(3001), nullptr);
    // The short record's id is left out of the list shown, not of the stored list.
    const QString state = ClockController::stateWithID(1);
    ASSERT_FALSE(state.isEmpty());
    EXPECT_EQ(controller->cityWithID(3000)->name, QStringLiteral("Albany, %1, United States").arg(state));
    EXPECT_EQ(names(controller->cities()), QStringList({"Singapore", "Albany, United States"}));
    EXPECT_EQ(storedCities(), QVariantList({3002, 3001, 3000}));

    type(QStringLiteral("park"));
    EXPECT_EQ(controller->cities().size(), ClockController::kMaximumMatches + 1);
    EXPECT_EQ(controller->cities().front().id, 2000);
}

// Adding, removing and reordering store the ids the world clocks read, in the list's order; the
// running module reloads, and both the list and the module keep the order across a restart.
TEST_F(CityListTest, AddRemoveAndReorderReachTheWorldClocks) {
    storeCities({1221, 1380, 1234});
    startModule();
    ASSERT_EQ(moduleNames(), QStringList({"Los Angeles, USA", "London, UK", "New York, USA"}));
    open();
    NotificationRecorder announced({kChanged});
    const QVariantMap citiesChanged{{QStringLiteral("key"), QStringLiteral("cities")},
                                    {QStringLiteral("resetKey"), QStringLiteral("cities")}};

    // Added from the search with its row's button; the search ends.
    type(QStringLiteral("Tok"));
    ASSERT_EQ(controller->cities().size(), 1);
    clickButton(0);
    EXPECT_FALSE(controller->searching());
    EXPECT_TRUE(controller->searchField()->text().isEmpty());
    EXPECT_EQ(storedCities(), QVariantList({1221, 1380, 1234, 1279}));
    ASSERT_TRUE(announced.waitForMatching(kChanged, citiesChanged));
    apptest::settle();
    EXPECT_EQ(moduleNames(),
              QStringList({"Los Angeles, USA", "London, UK", "New York, USA", "Tokyo, Japan"}));

    // Removed with its row's delete button.
    clickButton(1);
    EXPECT_EQ(storedCities(), QVariantList({1221, 1234, 1279}));
    ASSERT_TRUE(announced.waitForMatching(kChanged, citiesChanged, 1));
    apptest::settle();
    EXPECT_EQ(moduleNames(), QStringList({"Los Angeles, USA", "New York, USA", "Tokyo, Japan"}));

    // The third dragged above the first, then the first below the last.
    const auto third = dragRow(2);
    EXPECT_NE(dropAbove(third.get(), 0), Qt::IgnoreAction);
    EXPECT_EQ(storedCities(), QVariantList({1279, 1221, 1234}));
    const auto first = dragRow(0);
    EXPECT_NE(dropAbove(first.get(), 3), Qt::IgnoreAction);
    EXPECT_EQ(storedCities(), QVariantList({1221, 1234, 1279}));
    EXPECT_EQ(ids(controller->currentCities()), QVariantList({1221, 1234, 1279}));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(controller->currentCities()[p].position, p);
    ASSERT_TRUE(announced.waitForMatching(kChanged, citiesChanged, 3));
    apptest::settle();
    EXPECT_EQ(moduleNames(), QStringList({"Los Angeles, USA", "New York, USA", "Tokyo, Japan"}));

    // A restart of both keeps the order.
    module->willUnload();
    startModule();
    EXPECT_EQ(moduleNames(), QStringList({"Los Angeles, USA", "New York, USA", "Tokyo, Japan"}));
    open();
    EXPECT_EQ(names(controller->cities()),
              QStringList({"Los Angeles, United States", "New York, United States", "Tokyo, Japan"}));
}

TEST_F(CityListTest, ACityAddedTwiceIsListedTwiceAndRemovedAtOnce) {
    storeCities({1279});
    open();
    type(QStringLiteral("Tokyo"));
    controller->addClockWithIdentifier(1279);
    EXPECT_EQ(storedCities(), QVariantList({1279, 1279}));
    // Only a city the search offers is added.
    type(QStringLiteral("Tokyo"));
    controller->addClockWithIdentifier(1380);
    EXPECT_EQ(storedCities(), QVariantList({1279, 1279}));
    type(QString());
    controller->removeClock(ClockButtonCell(1279, ClockButtonCell::Delete));
    EXPECT_TRUE(controller->cities().isEmpty());
    EXPECT_EQ(storedCities(), QVariantList());
}

// The table takes only the drag of its own rows under way, naming a row it has.
TEST_F(CityListTest, ForeignOrOutOfRangeDropsAreIgnored) {
    storeCities({1221, 1380, 1234});
    open();
    NotificationRecorder announced({kChanged});
    const QByteArray archivedFirst = archiveObject(QVariantList{0}, QStringLiteral("root"));

    // While the table's own drag of the first row is under way, data of the table's type from
    // elsewhere: the same bytes without the table's mark, or something that is no archive.
    const auto written = dragRow(0);
    ASSERT_EQ(written->data(CityListModel::kDragType), archivedFirst);
    QMimeData copied;
    copied.setData(CityListModel::kDragType, archivedFirst);
    EXPECT_EQ(dropAbove(&copied, 3), Qt::IgnoreAction);
    QMimeData garbage;
    garbage.setData(CityListModel::kDragType, "not an archive");
    EXPECT_EQ(dropAbove(&garbage, 3), Qt::IgnoreAction);

    // The table's own drag with its rows altered on the way.
    QMimeData altered;
    for (const QString& format : written->formats())
        altered.setData(format, written->data(format));
    altered.setData(CityListModel::kDragType, archiveObject(QVariantList{2}, QStringLiteral("root")));
    EXPECT_EQ(dropAbove(&altered, 0), Qt::IgnoreAction);

    // A row that is gone since the drag began.
    const auto last = dragRow(2);
    controller->removeClockWithIdentifier(1234);
    EXPECT_EQ(dropAbove(last.get(), 0), Qt::IgnoreAction);

    // While the search is shown, nothing is reordered.
    const auto second = dragRow(1);
    type(QStringLiteral("Lo"));
    EXPECT_EQ(dropAbove(second.get(), 0), Qt::IgnoreAction);
    type(QString());

    // A drag taken once is not taken again.
    const auto again = dragRow(1);
    EXPECT_NE(dropAbove(again.get(), 0), Qt::IgnoreAction);
    EXPECT_EQ(storedCities(), QVariantList({1380, 1221}));
    EXPECT_EQ(dropAbove(again.get(), 2), Qt::IgnoreAction);
    EXPECT_EQ(storedCities(), QVariantList({1380, 1221}));
    ASSERT_TRUE(announced.flush());
    EXPECT_EQ(announced.count(kChanged), 2); // the removal and the one move
}

TEST_F(CityListTest, WithoutACityFileTheListIsEmptyAndTheStoredIdsStay) {
    QFile::remove(StatInterfaceTime::cityFilePath());
    storeCities({1279, 1380});
    open();
    EXPECT_TRUE(controller->availableCities().isEmpty());
    EXPECT_TRUE(controller->cities().isEmpty());
    type(QStringLiteral("Tok"));
    EXPECT_TRUE(controller->cities().isEmpty());
    EXPECT_EQ(storedCities(), QVariantList({1279, 1380}));

    installCityFile(utf16(QString()));
    open();
    EXPECT_TRUE(controller->cities().isEmpty());
    EXPECT_EQ(storedCities(), QVariantList({1279, 1380}));
}

} // namespace
