#pragma once

// The setup bundle as the application sees it. The application loads "SetupBundle.bundle"
// from its resources (Contents/MacOS/SetupBundle.so), asks its entry for the class named
// "SetupBundle" and drives the instance through this interface. It is plain C++ over Qt's types,
// outside every namespace of the shared code, since the bundle and the application each carry
// their own copy of that code.

#include <QString>
#include <QStringList>

#include <functional>

// One run of a program with administrator rights: whether it started, its exit code, whether a
// signal ended it.
struct SetupToolRun {
    bool started = false;
    int exitCode = -1;
    bool crashed = false;
};
// Runs an argument vector ("pkexec", tool, arguments... or tool, arguments...) and waits for
// that very process. The application may give its own (tests record the vectors).
using SetupToolRunner = std::function<SetupToolRun(const QStringList& argv)>;

class SetupBundlePrincipal {
public:
    virtual ~SetupBundlePrincipal() = default;

    virtual void setToolRunner(SetupToolRunner runner) = 0;
    // Whether the tools go through pkexec: unless the application runs as root. Tests that run
    // as root set it to see the vectors an ordinary user's application runs.
    virtual void setNeedsAdministratorRights(bool needed) = 0;

    // 0 when the tool ran and succeeded, -1 otherwise. `bundlePath`: the loaded setup bundle.
    virtual int installWithBundle(const QString& bundlePath) = 0;
    virtual int uninstallWithBundle(const QString& bundlePath) = 0;
    // Obtains the rights an uninstallation needs before anything is removed (the uninstaller
    // tool run with nothing to do): 0 when granted, -1 otherwise.
    virtual int authorizeWithBundle(const QString& bundlePath) = 0;
    // Whether the last install or uninstall failed because the rights were refused.
    virtual bool rightsWereRefused() const = 0;
    // Frees the rights held.
    virtual void destroy() = 0;

    // The file commands, run with the rights the last install or uninstall obtained (nothing
    // runs without them). They report nothing.
    virtual void copyFileAtPath(const QString& source, const QString& destination) = 0;
    virtual void chown(const QString& path, const QString& owner) = 0;
    virtual void moveFileAtPath(const QString& source, const QString& destination) = 0;
    virtual void chmod(const QString& path, const QString& mode) = 0;
    virtual void removeFile(const QString& path) = 0;
};

// The bundle's entry: a new instance of the named class (the caller owns it), or null.
extern "C" {
using SetupBundleInstanceFunction = SetupBundlePrincipal* (*)(const char* className);
}
inline constexpr const char* kSetupBundleEntry = "OxtalSetupBundleCreateInstance";
