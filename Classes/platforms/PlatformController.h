#pragma once

// Chooses, once per process, the model object of the machine: the emulated-SMC model where the
// SMC is emulated, else the catalogue entry of the model identifier, else the base model.

#include "OXTNamespace.h"
#include "platforms/PlatformMac.h"

#include <memory>
#include <optional>

namespace OXT_NS {

class PlatformController {
public:
    // The chosen model object; the first call makes the shared controller, which chooses.
    static PlatformMac* currentPlatform();
    // The shared controller, or nullptr before the first currentPlatform().
    static PlatformController* sharedPlatformController();
    // Whether the SMC is emulated, asked of the shared controller; NO while there is none.
    static bool isFauxMac();
    // Forgets the shared controller and its model (tests).
    static void resetSharedPlatformController();

    PlatformController();

    PlatformMac* currentPlatformObject() const { return _curentPlatform.get(); }
    // The machine's model identifier, read anew on each call; nothing when it cannot be read.
    std::optional<QString> modelIdentifier() const;
    // Whether the SMC is emulated now, asked anew on each call.
    bool fauxMac() const;
    // Makes the choice and starts the memory-slot query; run once, by the constructor.
    void loadCurrentPlatform();

private:
    std::shared_ptr<PlatformMac> _curentPlatform;
};

} // namespace OXT_NS
