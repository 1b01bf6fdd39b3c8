#pragma once

// The moon's current phase for the menu-bar clock's icon, refreshed once a minute on the shared
// clock. A plain object with a timer of its own; one shared instance.

#include "OXTNamespace.h"

#include <memory>

namespace OXT_NS {

class ClockTimer;
class MoonStatCollector;

class MoonStatCollectorDelegate {
public:
    virtual ~MoonStatCollectorDelegate() = default;
    // Mode 0: the current phase was computed anew.
    virtual void moonCollectorUpdated(MoonStatCollector* collector, int mode) = 0;
};

class MoonStatCollector {
public:
    // Created on first use with its 60-second timer; no update happens at creation.
    static MoonStatCollector* sharedMoonCollector();
    static bool exists();
    // Stops the shared collector and forgets it.
    static void cleanupShared();

    MoonStatCollector();
    ~MoonStatCollector();

    void updateCurrentPhase();
    void cleanup();

    double age() const { return _age; }
    double illumination() const { return _illumination; }
    MoonStatCollectorDelegate* delegate() const { return _delegate; }
    void setDelegate(MoonStatCollectorDelegate* delegate) { _delegate = delegate; }

private:
    double _age = 0;
    double _illumination = 0;
    MoonStatCollectorDelegate* _delegate = nullptr;
    std::unique_ptr<ClockTimer> _timer;
};

} // namespace OXT_NS
