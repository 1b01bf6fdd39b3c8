#pragma once

// The menu-bar server: loads menu-extra bundles, keeps their paths in its list "menuExtras" of
// the preference domain "com.apple.systemuiserver", shows them in the bar, and unloads them
// (willUnload first) on request. It offers the extra-loading calls on the session bus (see
// CoreMenuExtra.h) and can write pictures of the bar, every extra and every menu.
//
// Paths are kept as the system names them and resolved when a bundle is read. Every path, from
// the list or from a call, must be absolute and name a "<Name>.menu" folder once "." and ".."
// are taken out; it is used and stored in that normalised form, and any other is refused
// before anything is loaded. A damaged list file is set aside ("<name>.corrupt-<time>") when
// it is read; one that can be neither read nor set aside is never written over.

#include "OXTNamespace.h"

#include "MenuBar.h"
#include "MenuExtraBundle.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class NSMenuExtra;

namespace OXT_NS {

class MenuBarServer : public QObject {
    Q_OBJECT
public:
    // The folder whose extras count as installed ones.
    static constexpr const char* kExtrasFolder = "/Library/Application Support/Oxtal Menus 4/extras/";

    explicit MenuBarServer(bool onScreen);
    ~MenuBarServer() override;

    // The stored list, as written.
    static QString domainPath();
    QStringList menuExtras() const;

    // Loads the listed extras, then those of `forThisRun` that are not loaded yet (not stored in
    // the list). With `onlyWhenNoneInstalled`, the latter load only when the list names no
    // installed extra.
    void start(const QStringList& forThisRun = {}, bool onlyWhenNoneInstalled = false);

    // The extra-loading calls (CoreMenuExtra.h statuses). A bundle whose identifier is already
    // loaded is not loaded again. `remember` stores the path in the list; when the list cannot
    // be written the extra stays loaded for this run and the status says the list was not
    // written (removing likewise).
    int addMenuExtra(const QString& path, bool remember = true);
    // The reference of the loaded extra with that bundle identifier, empty for none.
    QString menuExtraReference(const QString& identifier) const;
    int removeMenuExtra(const QString& reference);

    // Sends willUnload to every extra and destroys them, leaving the list as it is (quitting).
    void unloadAll();
    // Unloads every extra, then loads those of the stored list.
    void reload();

    // Offers the extra-loading calls on the session bus.
    enum class BusRegistration { Registered, NoBus, NameTaken };
    BusRegistration registerOnBus();

    // Writes DIR/bar.png, DIR/WORD.png per extra and DIR/WORD-menu.png per extra with a menu,
    // and DIR/WORD-submenu.png of the first titled row with a submenu (a disk's "History"). Each
    // menu and submenu stays open `menuOpenMs` (the event loop running) before its picture.
    // Returns the files written; *ok false when one could not be written.
    QStringList writeSnapshots(const QString& folder, bool* ok = nullptr, int menuOpenMs = 0);

    MenuBar* bar() const { return _bar.get(); }
    std::vector<NSMenuExtra*> extras() const;
    NSMenuExtra* extraWithIdentifier(const QString& identifier) const;

private:
    struct Loaded {
        QString path; // normalised
        MenuExtraBundle bundle;
        std::unique_ptr<NSMenuExtra> extra;
    };
    QVariantMap readDomain() const;
    // False (and logged) when the list could not be written.
    bool storeList(const QStringList& list);
    QString wordOf(const Loaded& loaded) const;

    std::unique_ptr<MenuBar> _bar;
    std::vector<Loaded> _loaded;
    std::unique_ptr<QObject> _busObject;
    mutable bool _keepDomain = false;     // the list file must not be replaced (it could not be read)
    mutable bool _toldKeptDomain = false; // the log said so
};

} // namespace OXT_NS
