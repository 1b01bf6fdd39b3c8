/*
 * Feeds OXTPowerManager from fixture folders of power source data and checks which source it
 * reports, how often it posts a change and how it answers sleep messages. The mapping test calls
 * sourceFromPowerSources directly; the others build a manager through the fixture, whose observer
 * counts the posts. Pointing a FixturePowerSources at another folder acts as the change event, and
 * the new reading is expected as soon as setFolder returns.
 */
#include "OXTPowerManager.h"

#include "NotificationCenter.h"
#include "PowerSources.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace oxt;
using oxt::test::fixturePath;

namespace {

QString tree(const char* name) {
    return fixturePath(QStringLiteral("power/") + QLatin1String(name));
}

// Sleep messages delivered by hand; remembers the answers.
class FakeSystemPower : public SystemPower {
public:
    void deliver(quint32 type, qint64 argument) { emit message(type, argument); }
    // Records the argument instead of passing it on, so a test can compare which messages were
    // answered and in what order.
    void allowPowerChange(qint64 argument) override { allowed.push_back(argument); }
    std::vector<qint64> allowed;
};

class PowerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered before a manager exists, because the reading made at creation already posts
        // and has to be counted.
        NotificationCenter::defaultCenter()->addObserver(&_observer, OXTPowerSourceChangedNotification,
                                                         nullptr, [this](const Notification& note) {
                                                             EXPECT_EQ(note.object, nullptr);
                                                             EXPECT_TRUE(note.userInfo.isEmpty());
                                                             ++posts;
                                                         });
    }
    // The callback captures the fixture, so it must be gone before the fixture is; a later post
    // would otherwise write to a dead counter.
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(&_observer); }

    std::unique_ptr<OXTPowerManager> managerOn(PowerSources* sources) {
        auto power = std::make_unique<FakeSystemPower>();
        // The raw pointer is taken before the move empties the unique_ptr. The manager owns the
        // fake, so systemPower is valid only as long as that manager lives.
        systemPower = power.get();
        return std::make_unique<OXTPowerManager>(sources, std::move(power));
    }

    int posts = 0;
    FakeSystemPower* systemPower = nullptr;

private:
    QObject _observer;
};

QVariantMap internal(const char* state, QVariant charging = {}) {
    QVariantMap d{{"Transport Type", "Internal"}, {"Power Source State", state}};
    // An invalid value leaves the key out altogether, which lets the absent flag be tested apart
    // from a false one.
    if (charging.isValid())
        d.insert("Is Charging", charging);
    return d;
}

} // namespace

TEST(PowerManagerMapping, SourceFromDescriptions) {
    // Its state alone would read as on battery. Listed after a charging internal source it must
    // not change the result, which shows that the transport type is what rules it out.
    const QVariantMap ups{
        {"Transport Type", "USB"}, {"Power Source State", "Battery Power"}, {"Is Charging", false}};
    struct Case {
        const char* what;
        QVariantList descriptions;
        int expected;
    };
    // "Battery Power" settles the answer whatever the charging flag says. Otherwise the flag must
    // equal 1: true and 1 give charging, while 2, false and an absent flag give not charging. Of
    // two internal sources the later one decides.
    const Case cases[] = {
        {"nothing", {}, OXTPowerSourceNone},
        {"only a UPS", {ups}, OXTPowerSourceNone},
        {"on battery", {internal("Battery Power")}, OXTPowerSourceBattery},
        {"on battery, flagged charging", {internal("Battery Power", true)}, OXTPowerSourceBattery},
        {"charging", {internal("AC Power", true)}, OXTPowerSourceCharging},
        {"charging, as a number", {internal("AC Power", 1)}, OXTPowerSourceCharging},
        {"not charging", {internal("AC Power", false)}, OXTPowerSourceNotCharging},
        {"charging flag absent", {internal("AC Power")}, OXTPowerSourceNotCharging},
        {"charging flag not 1", {internal("AC Power", 2)}, OXTPowerSourceNotCharging},
        {"state absent", {QVariantMap{{"Transport Type", "Internal"}}}, OXTPowerSourceNotCharging},
        {"a later internal source wins",
         {internal("Battery Power"), internal("AC Power", true)},
         OXTPowerSourceCharging},
        {"a UPS after it does not", {internal("AC Power", true), ups}, OXTPowerSourceCharging},
        {"not a dictionary", {QVariant(42)}, OXTPowerSourceNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OXTPowerManager::sourceFromPowerSources(c.descriptions), c.expected) << c.what;
}

TEST_F(PowerManagerTest, EachChangePostsExactlyOnce) {
    FixturePowerSources sources(tree("laptop-charging"));
    auto manager = managerOn(&sources);
    // Reading at creation is a change from "none".
    EXPECT_EQ(manager->source(), OXTPowerSourceCharging);
    EXPECT_EQ(posts, 1);

    // The post count is a running total since SetUp, starting at 1 for the creation, so a step
    // without a change repeats the number before it.
    struct Step {
        const char* tree;
        int source;
        int posts;
    };
    // The order of the rows matters, as each is a change against the one before. "ups" stays at 6
    // because "desktop" has already left the source at none.
    const Step steps[] = {
        {"laptop-battery", OXTPowerSourceBattery, 2},     // unplugged
        {"laptop-battery", OXTPowerSourceBattery, 2},     // an event that changes nothing
        {"laptop-charging", OXTPowerSourceCharging, 3},   // plugged in again
        {"laptop-ac-full", OXTPowerSourceNotCharging, 4}, // the battery is full
        {"hostile", OXTPowerSourceBattery, 5},
        {"desktop", OXTPowerSourceNone, 6},
        {"ups", OXTPowerSourceNone, 6},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tree);
        sources.setFolder(tree(step.tree));
        EXPECT_EQ(manager->source(), step.source);
        EXPECT_EQ(posts, step.posts);
    }
}

TEST_F(PowerManagerTest, DesktopReadsNoneAndNeverPosts) {
    FixturePowerSources sources(tree("desktop"));
    auto manager = managerOn(&sources);
    // The source starts as none, so neither the first reading nor this explicit one counts as a
    // change.
    manager->updateSource();
    EXPECT_EQ(manager->source(), OXTPowerSourceNone);
    EXPECT_EQ(posts, 0);
}

TEST_F(PowerManagerTest, WithoutAChangeSourceTheFirstReadingStays) {
    FixturePowerSources sources(tree("laptop-charging"), /*watchable=*/false);
    auto manager = managerOn(&sources);
    // Nothing tells the manager about this switch, and asking for source() does not read again, so
    // the charging state from creation stays.
    sources.setFolder(tree("laptop-battery"));
    EXPECT_EQ(manager->source(), OXTPowerSourceCharging);
    EXPECT_EQ(posts, 1);
}

TEST_F(PowerManagerTest, SleepIsAllowedAtOnceWhateverTheSource) {
    for (const char* machine : {"laptop-battery", "laptop-charging", "desktop"}) {
        SCOPED_TRACE(machine);
        FixturePowerSources sources(tree(machine));
        // Every round gets a new fake, so the list of answers starts empty for each machine.
        auto manager = managerOn(&sources);
        systemPower->deliver(kSystemPowerCanSleep, 7);
        systemPower->deliver(kSystemPowerWillSleep, 8);
        systemPower->deliver(kSystemPowerHasPoweredOn, 9);
        systemPower->deliver(0xE0000320, 10); // any other message
        // The two sleep messages are answered with their own arguments, 7 then 8. Power-on and the
        // unknown message get no answer.
        EXPECT_EQ(systemPower->allowed, (std::vector<qint64>{7, 8}));
    }
}

TEST_F(PowerManagerTest, SharedWatcherIsCreatedOnceAndReplaceable) {
    auto sources = std::make_unique<FixturePowerSources>(tree("laptop-battery"));
    PowerSources::setSharedPowerSources(std::move(sources));
    // Drops a manager left from earlier, so that the next call creates one on the sources just
    // set.
    OXTPowerManager::setSharedPowerManager(nullptr);

    OXTPowerManager* shared = OXTPowerManager::sharedPowerManager();
    EXPECT_EQ(OXTPowerManager::sharedPowerManager(), shared);
    EXPECT_EQ(shared->source(), OXTPowerSourceBattery);
    static_cast<FixturePowerSources*>(PowerSources::sharedPowerSources())->setFolder(tree("laptop-charging"));
    EXPECT_EQ(shared->source(), OXTPowerSourceCharging);
    // One post for none to battery at creation and one for battery to charging; the second
    // sharedPowerManager() call adds nothing.
    EXPECT_EQ(posts, 2);

    // The manager goes first, since it reads from the shared sources.
    OXTPowerManager::setSharedPowerManager(nullptr);
    PowerSources::setSharedPowerSources(nullptr);
}
