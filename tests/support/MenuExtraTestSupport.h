#pragma once

// Helpers of the menu-extra tests: the built resource bundle and extras staged into a test's
// root, the extras' preference file, a recorder of distributed notifications, and the texts a
// menu shows checked against the string tables.

#include "NotificationCenter.h"
#include "TestEnvironment.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

class QMenu;
class QWidget;

#include <functional>
#include <vector>

namespace oxt::test {

// Links the built "/Library/Application Support/Oxtal Menus 4/OxtalMenus.bundle" into the
// test's root, so images are found by name.
void stageResourceBundle(const ScopedHome& home);
// Links a built bundle ("OxtalMenusCombined.menu" of the staged extras, or a test bundle) into
// "/Library/Application Support/Oxtal Menus 4/extras/" of the test's root; returns its path as
// the system names it.
QString stageExtra(const ScopedHome& home, const QString& builtBundle);
QString builtCombinedExtra();
QString builtTestExtra(const QString& copy); // "A" or "B"

// Writes the menu extras' preference file and makes the shared store read it afresh.
void writeExtrasPreferences(const ScopedHome& home, const QVariantMap& values);

// Records the distributed notifications of the given names that this process posted, in order
// of arrival (test processes share one bus).
class NotificationRecorder : public QObject {
public:
    explicit NotificationRecorder(const QStringList& names);
    ~NotificationRecorder() override;

    std::vector<oxt::Notification> received;
    // How many arrived of `name` whose "extra" is `word` (any when empty).
    int count(const QString& name, const QString& word = QString()) const;
    // Waits until one more of them has arrived than `already`.
    bool waitFor(const QString& name, const QString& word = QString(), int already = 0,
                 int timeoutMs = kPatientWaitMs);
    // How many arrived of `name` with exactly this user information.
    int countMatching(const QString& name, const QVariantMap& userInfo) const;
    // Waits until more than `already` of `name` with exactly this user information have arrived.
    // A control may announce just before or after the change a test waits for, so the one waited
    // for is found by its contents, not by its place among those received; on failure the
    // message lists what did arrive.
    ::testing::AssertionResult waitForMatching(const QString& name, const QVariantMap& userInfo,
                                               int already = 0, int timeoutMs = kPatientWaitMs);
    // Posts a notification of its own and waits for it: everything posted before it by this
    // process has then arrived.
    bool flush();

private:
    QStringList _names;
};

// While it lives, every bundle reads a copy of the project's string tables (resources/strings)
// in which each translation is marked as "‹text›": a text that came from a table shows marked,
// one whose key was missing falls back to the key and shows bare.
class MarkedStringTables {
public:
    MarkedStringTables();
    ~MarkedStringTables();
    MarkedStringTables(const MarkedStringTables&) = delete;
    MarkedStringTables& operator=(const MarkedStringTables&) = delete;

    static QString marked(const QString& text);
    // Whether the text has letters outside every mark: words that came from no table ("4 ‹GB›"
    // and "‹‹1 day›, ‹2 hours››" have none).
    static bool hasBareWords(const QString& text);

private:
    QTemporaryDir _folder;
};

// One text a menu shows, with the name of the object showing it.
struct ShownText {
    QString object;
    QString text;
};
// Every non-empty text of the menu and its submenus: item titles, section-header titles, and
// the texts of the labels and buttons in the items' views.
QList<ShownText> menuTexts(QMenu* menu);

// Calls `then` as `widget` receives its first paint event (before the widget paints).
class OnFirstPaint : public QObject {
public:
    OnFirstPaint(QWidget* widget, std::function<void()> then);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> _then;
};

} // namespace oxt::test
