#include "OxtalLocal.h"

#include "OxtalMenusMigrator.h"

namespace OXT_NS {

namespace {

// The installation code's own migrator: the agent and the application move the same entries
// under the same marker, so whichever runs first does it.
class InstallationMigration : public SettingsMigrator {
public:
    // A migration whose list could not be written changed nothing (and runs again next time).
    bool migrate() override {
        OxtalMenusMigrator migrator;
        const bool ran = migrator.migrate();
        return ran && !migrator.failed();
    }
};

} // namespace

std::unique_ptr<SettingsMigrator> makeSettingsMigrator() {
    return std::make_unique<InstallationMigration>();
}

} // namespace OXT_NS
