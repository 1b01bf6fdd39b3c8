#pragma once

// The setup bundle's principal class: runs the installer of its resources, the uninstaller and
// the application's file commands (through the tools installed in root's folder once there
// are any), as administrator. Rights come from pkexec (run directly
// when the caller is root already); the action the tools are authorised under keeps the
// authorisation for a while, so a flow asks once. pkexec's own refusals (exit 126 and 127) mean
// the rights were refused; then the file commands that follow run nothing.

#include "OXTNamespace.h"

#include "installer/SetupBundleInterface.h"

namespace OXT_NS {

class SetupBundle final : public SetupBundlePrincipal {
public:
    SetupBundle();

    void setToolRunner(SetupToolRunner runner) override { _runner = std::move(runner); }
    void setNeedsAdministratorRights(bool needed) override { _throughPkexec = needed; }
    int installWithBundle(const QString& bundlePath) override;
    int uninstallWithBundle(const QString& bundlePath) override;
    int authorizeWithBundle(const QString& bundlePath) override;
    bool rightsWereRefused() const override { return _refused; }
    void destroy() override;
    void copyFileAtPath(const QString& source, const QString& destination) override;
    void chown(const QString& path, const QString& owner) override;
    void moveFileAtPath(const QString& source, const QString& destination) override;
    void chmod(const QString& path, const QString& mode) override;
    void removeFile(const QString& path) override;

    bool getAuthorization();
    // Runs `tool` with `arguments` as administrator and waits for it: true when it ended with 0.
    bool executeWithPrivilegesAndWait(const QString& tool, const QStringList& arguments);

    // The runner used unless another is given: the vector run as a child, waited for; below a
    // test root ($OXTAL_ROOT) a leading "pkexec" is left out and the tool runs as the caller.
    static SetupToolRun runAndWait(const QStringList& argv);

private:
    enum class Rights { None, Asked, Held };
    bool runPrivileged(const QStringList& arguments);
    SetupToolRunner _runner;
    Rights _auth = Rights::None;
    bool _refused = false;
    bool _throughPkexec;
    QString _bundle; // the bundle of the last install
    QString _tool;   // the tool of the last install or uninstall, which runs the file commands
};

} // namespace OXT_NS
