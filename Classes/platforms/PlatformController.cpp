/*
 * Keeps one controller per process in a mutex-guarded slot and lets its constructor pick the model
 * object. currentPlatform fills the slot; the other static calls only look at it or empty it. The
 * controller owns the model, so pointers handed out are good only until
 * resetSharedPlatformController.
 */
#include "PlatformController.h"

#include "MachineFacts.h"
#include "SMC.h"
#include "platforms/PlatformCatalogue.h"
#include "platforms/PlatformFauxMac.h"

#include <QMutex>
#include <QMutexLocker>

namespace OXT_NS {

namespace {

struct Shared {
    QMutex mutex;
    std::unique_ptr<PlatformController> controller;
};

Shared& shared() {
    static Shared slot;
    return slot;
}

} // namespace

PlatformMac* PlatformController::currentPlatform() {
    Shared& s = shared();
    // The constructor runs under this lock, and a QMutex is not recursive: code it reaches must
    // not call sharedPlatformController, as PlatformMac::identifier does.
    QMutexLocker lock(&s.mutex);
    if (!s.controller)
        s.controller = std::make_unique<PlatformController>();
    return s.controller->currentPlatformObject();
}

PlatformController* PlatformController::sharedPlatformController() {
    Shared& s = shared();
    QMutexLocker lock(&s.mutex);
    return s.controller.get();
}

bool PlatformController::isFauxMac() {
    const PlatformController* controller = sharedPlatformController();
    return controller && controller->fauxMac();
}

void PlatformController::resetSharedPlatformController() {
    Shared& s = shared();
    QMutexLocker lock(&s.mutex);
    s.controller.reset();
}

PlatformController::PlatformController() {
    loadCurrentPlatform();
}

std::optional<QString> PlatformController::modelIdentifier() const {
    return readModelIdentifier();
}

bool PlatformController::fauxMac() const {
    return SMCServiceExists("FakeSMC");
}

void PlatformController::loadCurrentPlatform() {
    const std::optional<QString> identifier = modelIdentifier();
    // Emulation is tested first, so it wins even when the catalogue knows the identifier.
    if (fauxMac()) {
        _curentPlatform = std::make_shared<PlatformFauxMac>();
    } else if (const PlatformModelEntry* entry = identifier ? platformCatalogueEntry(*identifier) : nullptr) {
        _curentPlatform = std::make_shared<PlatformCatalogueModel>(*entry);
    } else {
        _curentPlatform = std::make_shared<PlatformMac>();
    }
    // Must follow make_shared: fetchMemoryInfo relies on weak_from_this, which needs an owning
    // shared_ptr.
    _curentPlatform->fetchMemoryInfo();
}

} // namespace OXT_NS
