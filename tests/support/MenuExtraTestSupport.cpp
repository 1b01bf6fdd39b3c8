/*
 * Stages built bundles into a test's root, records notifications, and gathers the texts a menu
 * shows. The recorder's observers append to `received`, and the counts and waits scan that list
 * afresh, so a notification that came before the wait began still counts. MarkedStringTables
 * writes marked copies of the string tables and points the bundles at them; it has to exist before
 * the texts under test are looked up. menuTexts then lists what a menu shows, and hasBareWords
 * picks out texts with words from no table.
 */
#include "MenuExtraTestSupport.h"

#include "Bundle.h"
#include "OXTLocalizedString.h"
#include "OXTPreferences.h"
#include "Paths.h"
#include "PropertyList.h"
#include "StatInterfaceView.h"
#include "StringTable.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <QWidgetAction>

#include <algorithm>
#include <utility>

namespace oxt::test {

namespace {
const QString kSupport = QStringLiteral("/Library/Application Support/Oxtal Menus 4");
const QString kFlushName = QStringLiteral("OxtalMenusTestFlush");

// The folder is made first because a link cannot be created in a missing one, and an earlier link
// is removed because QFile::link does not overwrite. Removing it leaves the bundle it points to
// alone.
void linkInto(const QString& target, const QString& link) {
    oxt::makeParentFolder(link);
    QFile::remove(link);
    QFile::link(target, link);
}
} // namespace

// The ScopedHome is not read; asking for it makes the caller hold one while the link is made.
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

// The link is made at the resolved path, but the unresolved one is returned:
// ".../OxtalMenusTestA.menu" gives kSupport + "/extras/OxtalMenusTestA.menu".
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

// The flush name joins the caller's names so that flush() can see its own notification; those
// notifications therefore stand in `received` too.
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
    // The observers capture `this`, so they go before `received` is destroyed.
    oxt::DistributedNotificationCenter::defaultCenter()->removeObserver(this);
}

// A notification without an "extra" reads as an empty string, so it counts when `word` is empty
// and for no other word.
int NotificationRecorder::count(const QString& name, const QString& word) const {
    int n = 0;
    for (const oxt::Notification& note : received) {
        if (note.name == name &&
            (word.isEmpty() || note.userInfo.value(QStringLiteral("extra")).toString() == word))
            ++n;
    }
    return n;
}

// `already` is a total, not a position: take count() before the action and pass it. With the
// default 0, one that arrived earlier satisfies the wait at once.
bool NotificationRecorder::waitFor(const QString& name, const QString& word, int already, int timeoutMs) {
    return waitUntil([&] { return count(name, word) > already; }, timeoutMs);
}

// The whole map is compared, so one additional key prevents a match, whereas count() looks at
// "extra" alone.
int NotificationRecorder::countMatching(const QString& name, const QVariantMap& userInfo) const {
    return int(std::count_if(received.begin(), received.end(), [&](const oxt::Notification& note) {
        return note.name == name && note.userInfo == userInfo;
    }));
}

::testing::AssertionResult NotificationRecorder::waitForMatching(const QString& name,
                                                                 const QVariantMap& userInfo, int already,
                                                                 int timeoutMs) {
    if (waitUntil([&] { return countMatching(name, userInfo) > already; }, timeoutMs))
        return ::testing::AssertionSuccess();
    // Both numbers in the message are totals: with `already` 1 and nothing new, it says 1 arrived,
    // 2 awaited.
    QString arrived;
    QDebug out(&arrived);
    for (const oxt::Notification& note : received)
        if (note.name == name)
            out << "\n  " << note.userInfo;
    QString wanted;
    QDebug(&wanted) << userInfo;
    return ::testing::AssertionFailure() << countMatching(name, userInfo) << " of " << name.toStdString()
                                         << " with " << wanted.toStdString() << " arrived, " << already + 1
                                         << " awaited; of that name arrived:" << arrived.toStdString();
}

bool NotificationRecorder::flush() {
    // A fresh token tells this flush from earlier ones still in `received`, so flush() can be
    // called repeatedly.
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

namespace {

// A string of the tables' text form.
QString quoted(QString text) {
    // Backslashes go first; later, this step would double the ones added for quotes and newlines.
    // As it stands, a"b becomes "a\"b".
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

void collectTexts(QMenu* menu, QList<ShownText>& texts, QSet<QMenu*>& seen) {
    // An item without a submenu passes null, which ends the recursion. `seen` keeps a menu reached
    // twice from being listed again, and a cycle from recursing without end.
    if (!menu || seen.contains(menu))
        return;
    seen.insert(menu);
    const auto actions = menu->actions();
    for (QAction* action : actions) {
        if (!action->text().isEmpty())
            texts.append({QStringLiteral("item"), action->text()});
        auto* viewItem = qobject_cast<QWidgetAction*>(action);
        if (QWidget* view = viewItem ? viewItem->defaultWidget() : nullptr) {
            if (auto* header = qobject_cast<HeaderView*>(view)) {
                if (!header->title().isEmpty())
                    texts.append({QStringLiteral("header"), header->title()});
            }
            // findChildren returns descendants at any depth but not the view itself, which may be
            // a label or button, so it is added in front.
            QList<QWidget*> widgets = view->findChildren<QWidget*>();
            widgets.prepend(view);
            for (QWidget* widget : std::as_const(widgets)) {
                QString text;
                if (auto* label = qobject_cast<QLabel*>(widget))
                    text = label->text();
                else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                    text = button->text();
                if (!text.isEmpty())
                    texts.append({widget->objectName(), text});
            }
        }
        collectTexts(action->menu(), texts, seen);
    }
}

} // namespace

MarkedStringTables::MarkedStringTables() {
    const QDir source(QStringLiteral(OXT_STRINGS_DIR));
    const QStringList languages = source.entryList({QStringLiteral("*.lproj")}, QDir::Dirs);
    for (const QString& language : languages) {
        const QDir tables(source.filePath(language));
        QDir().mkpath(_folder.filePath(language));
        const QStringList files = tables.entryList({QStringLiteral("*.strings")}, QDir::Files);
        for (const QString& name : files) {
            const auto table = oxt::readStringTable(tables.filePath(name));
            if (!table)
                continue;
            QString text;
            // The key stays unmarked so that lookups still find it: "Open" = "Open" is written as
            // "Open" = "‹Open›".
            for (auto it = table->cbegin(); it != table->cend(); ++it)
                text += quoted(it.key()) + QStringLiteral(" = ") + quoted(marked(it.value())) +
                        QStringLiteral(";\n");
            QFile file(_folder.filePath(language + QLatin1Char('/') + name));
            if (file.open(QIODevice::WriteOnly))
                file.write(text.toUtf8());
        }
    }
    // The folder is complete and both overrides are set before the reset, so translations loaded
    // after it come from the marked copy, in English whatever the user's languages.
    oxt::Bundle::setResourcesOverride(_folder.path());
    oxt::setUserLanguagesOverride(QStringList{QStringLiteral("en")});
    oxt::OXTTranslations::resetSharedTranslations();
}

// The overrides are cleared while the folder still exists: `_folder` is destroyed, and its
// directory removed, after this body.
MarkedStringTables::~MarkedStringTables() {
    oxt::OXTTranslations::resetSharedTranslations();
    oxt::setUserLanguagesOverride(std::nullopt);
    oxt::Bundle::setResourcesOverride({});
}

// These are the characters U+2039 and U+203A that hasBareWords looks for; change both together.
QString MarkedStringTables::marked(const QString& text) {
    return QStringLiteral("‹") + text + QStringLiteral("›");
}

bool MarkedStringTables::hasBareWords(const QString& text) {
    // Marks nest when one marked text is inserted into another, hence a depth and not a flag. It
    // stops at 0, since a stray closing mark would otherwise make it -1 and hide the bare letters
    // that follow. "Free ‹GB›" returns true at the F.
    int depth = 0;
    for (const QChar c : text) {
        if (c == QChar(0x2039))
            ++depth;
        else if (c == QChar(0x203A))
            depth = std::max(0, depth - 1);
        else if (depth == 0 && c.isLetter())
            return true;
    }
    return false;
}

// Texts come depth first: an item's own, its view's, then its submenu's.
QList<ShownText> menuTexts(QMenu* menu) {
    QList<ShownText> texts;
    QSet<QMenu*> seen;
    collectTexts(menu, texts, seen);
    return texts;
}

// Qt drops the filter when this object is destroyed, so it must live until the awaited paint.
OnFirstPaint::OnFirstPaint(QWidget* widget, std::function<void()> then) : _then(std::move(then)) {
    widget->installEventFilter(this);
}

bool OnFirstPaint::eventFilter(QObject*, QEvent* event) {
    // `_then` is emptied before the call, so a paint caused by the callback does not run it again.
    if (event->type() == QEvent::Paint && _then)
        std::exchange(_then, nullptr)();
    // False lets the event go on to the widget, which then paints as usual.
    return false;
}

} // namespace oxt::test
