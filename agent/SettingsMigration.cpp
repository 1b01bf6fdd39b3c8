#include "OxtalLocal.h"

namespace OXT_NS {

namespace {

// Until the installation code's migrator is built into the agent, there is nothing to migrate.
class NoSettingsMigration : public SettingsMigrator {
public:
    bool migrate() override { return false; }
};

} // namespace

std::unique_ptr<SettingsMigrator> makeSettingsMigrator() {
    return std::make_unique<NoSettingsMigration>();
}

} // namespace OXT_NS
