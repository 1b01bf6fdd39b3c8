#include "MenuExtraTestSupport.h"

#include "OXTPreferences.h"
#include "Paths.h"
#include "PropertyList.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace oxt::test {

namespace {
const QString kSupport = QStringLiteral("/Library/Application Support/Oxtal Menus 4");
const QString kFlushName = QStringLiteral("OxtalMenusTestFlush");

void linkInto(const QString& target, const QString& link) {
    oxt::makeParentFolder(link);
    QFile::remove(link);
    QFile::link(target, link);
}
} // namespace

void stageResourceBundle(const ScopedHome&) {
    linkInto(QStringLiteral(OXT_STAGE_ROOT) + kSupport + QStringLiteral("/OxtalMenus.bundle"),
             oxt::resolvePath(kSupport + QStringLiteral("/OxtalMenus.bundle")));
}

QString builtCombinedExtra() {
    return QStringLiteral(OXT_STAGE_ROOT) + kSupport + QStringLiteral("/extras/OxtalMenusCombined.menu");
}

QString builtTestExtra(const QString& copy) {
    return QStringLiteral(OXT_TEST_EXTRAS_DIR "/OxtalMenusTest%1.menu").arg(copy);
}

QString stageExtra(const ScopedHome&, const QString& builtBundle) {
    const QString systemPath = kSupport + QStringLiteral("/extras/") + QFileInfo(builtBundle).fileName();
    linkInto(builtBundle, oxt::resolvePath(systemPath));
    return systemPath;
}

void writeExtrasPreferences(const ScopedHome& home, const QVariantMap& values) {
    home.writeFile(QStringLiteral("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist"),
                   oxt::propertyListData(values));
    oxt::OXTPreferences::resetSharedPrefs();
}

NotificationRecorder::NotificationRecorder(const QStringList& names)
    : _names(names + QStringList{kFlushName}) {
    for (const QString& name : _names)
        oxt::DistributedNotificationCenter::defaultCenter()->addObserver(
            this, name, [this](const oxt::Notification& note) {
                // Tests of other processes share the bus: keep what this one posted.
                if (note.sender == QDBusConnection::sessionBus().baseService())
                    received.push_back(note);
            });
}

NotificationRecorder::~NotificationRecorder() {
    oxt::DistributedNotificationCenter::defaultCenter()->removeObserver(this);
}

int NotificationRecorder::count(const QString& name, const QString& word) const {
    int n = 0;
    for (const oxt::Notification& note : received) {
        if (note.name == name &&
            (word.isEmpty() || note.userInfo.value(QStringLiteral("extra")).toString() == word))
            ++n;
    }
    return n;
}

bool NotificationRecorder::waitFor(const QString& name, const QString& word, int already, int timeoutMs) {
    return waitUntil([&] { return count(name, word) > already; }, timeoutMs);
}

bool NotificationRecorder::flush() {
    const QString token = QUuid::createUuid().toString();
    oxt::DistributedNotificationCenter::defaultCenter()->postNotification(kFlushName,
                                                                          {{QStringLiteral("token"), token}});
    return waitUntil([&] {
        for (const oxt::Notification& note : received) {
            if (note.name == kFlushName && note.userInfo.value(QStringLiteral("token")).toString() == token)
                return true;
        }
        return false;
    });
}

} // namespace oxt::test
