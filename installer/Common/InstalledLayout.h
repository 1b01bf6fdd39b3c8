#pragma once

// What the installation places outside the users' home folders, as the system names it.

#include "OXTNamespace.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace OXT_NS {

inline constexpr const char* kInstallationRecord = "/Library/Preferences/com.tolvane.oxtalmenus.plist";
inline constexpr const char* kSupportFolder = "/Library/Application Support/Oxtal Menus 4/";
inline constexpr const char* kExtrasFolder = "/Library/Application Support/Oxtal Menus 4/extras/";
inline constexpr const char* kDaemonJob = "/Library/LaunchDaemons/com.tolvane.oxtalmenusdaemon.plist";
inline constexpr const char* kAgentJob = "/Library/LaunchAgents/com.tolvane.oxtalmenusagent.plist";
inline constexpr const char* kDaemonProgram = "/Library/Application Support/Oxtal Menus 4/OxtalMenusDaemon";
inline constexpr const char* kAgentProgram = "/Library/Application Support/Oxtal Menus 4/OxtalMenusAgent";

// The earlier product's files.
inline constexpr const char* kEarlierDaemonJob = "/Library/LaunchDaemons/com.tolvane.oxtallocaldaemon.plist";
inline constexpr const char* kEarlierRecord = "/Library/Preferences/com.tolvane.oxtallocal.plist";
inline constexpr const char* kEarlierAgentJob = "/Library/LaunchAgents/com.tolvane.oxtallocal.plist";

// This desktop's own places: the daemon's and the agents' system-bus policies, the action the
// setup tools are authorised under, and the login agent's entry in every user's session.
inline constexpr const char* kBusPolicyName = "com.tolvane.OxtalMenusDaemon2.conf";
inline constexpr const char* kAgentBusPolicyName = "com.tolvane.oxtalmenus.Agent.conf";
inline constexpr const char* kBusPolicyFolder = "/etc/dbus-1/system.d/";
inline constexpr const char* kAuthorizationPolicyName = "com.tolvane.oxtalmenus.policy";
inline constexpr const char* kAuthorizationPolicyFolder = "/usr/share/polkit-1/actions/";
inline constexpr const char* kAgentAutostartEntry = "/etc/xdg/autostart/com.tolvane.oxtalmenusagent.desktop";

// Where the tools that run as root lie once installed: a folder of root's, which the action names
// (never the user's own application bundle, which carries the setup bundle's copies). What the
// installation made of the system's folders is listed beside them, for the uninstallation.
inline constexpr const char* kToolsFolder = "/usr/libexec/oxtalmenus/";
inline constexpr const char* kInstalledInstaller = "/usr/libexec/oxtalmenus/Installer";
inline constexpr const char* kInstalledUninstaller = "/usr/libexec/oxtalmenus/Uninstaller";
inline constexpr const char* kMadeFoldersList = "/usr/libexec/oxtalmenus/made-folders";

// The application's place.
inline constexpr const char* kApplicationPath = "/Applications/Oxtal Menus.app";

struct LayoutRow {
    QStringList items;   // names in the tool's folder
    QString destination; // folder, ending in "/"
};
// The items the installer copies, row by row, in order.
const std::vector<LayoutRow>& installedLayout();

} // namespace OXT_NS
