/*
 * Supplies the table the installer walks to copy its items: each name is looked up in the setup's
 * own folder and appended to the row's destination. The agent's autostart entry is not in it,
 * because the installer writes that text itself.
 */
#include "InstalledLayout.h"

namespace OXT_NS {

const std::vector<LayoutRow>& installedLayout() {
    // Names and folders of the first three rows must together spell kDaemonJob, kAgentJob and
    // kDaemonProgram, which the installer uses afterwards to set owners and load the job.
    static const std::vector<LayoutRow> rows = {
        {{QStringLiteral("com.tolvane.oxtalmenusdaemon.plist")}, QStringLiteral("/Library/LaunchDaemons/")},
        {{QStringLiteral("com.tolvane.oxtalmenusagent.plist")}, QStringLiteral("/Library/LaunchAgents/")},
        {{QStringLiteral("OxtalMenusDaemon"), QStringLiteral("OxtalMenus.bundle"),
          QStringLiteral("OxtalMenusAgent"), QStringLiteral("cities.txt")},
         QLatin1String(kSupportFolder)},
        {{QStringLiteral("OxtalMenusCombined.menu"), QStringLiteral("OxtalMenusBattery.menu"),
          QStringLiteral("OxtalMenusDateAndTimes.menu"), QStringLiteral("OxtalMenusCPU.menu"),
          QStringLiteral("OxtalMenusDrives.menu"), QStringLiteral("OxtalMenusMemory.menu"),
          QStringLiteral("OxtalMenusNetwork.menu"), QStringLiteral("OxtalMenusTemps.menu"),
          QStringLiteral("MenuCracker.menu")},
         QLatin1String(kExtrasFolder)},
        {{QLatin1String(kBusPolicyName), QLatin1String(kAgentBusPolicyName)},
         QLatin1String(kBusPolicyFolder)},
        {{QStringLiteral("Installer"), QStringLiteral("Uninstaller")}, QLatin1String(kToolsFolder)},
        {{QLatin1String(kAuthorizationPolicyName)}, QLatin1String(kAuthorizationPolicyFolder)},
    };
    return rows;
}

} // namespace OXT_NS
