#pragma once

// Helpers of the menu-extra tests: the built resource bundle and extras staged into a test's
// root, the extras' preference file, and a recorder of distributed notifications.

#include "NotificationCenter.h"
#include "TestEnvironment.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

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
    bool waitFor(const QString& name, const QString& word = QString(), int already = 0, int timeoutMs = 5000);
    // Posts a notification of its own and waits for it: everything posted before it by this
    // process has then arrived.
    bool flush();

private:
    QStringList _names;
};

} // namespace oxt::test
