#pragma once

// The background and main queues: work handed to the thread pool, and work handed back to the
// thread of an object (the main thread, mostly) through its event loop. Hand-offs between threads
// go through here, so that one place tells ThreadSanitizer what Qt's queues order (Sanitizers.h):
// what the caller wrote before handing work over is what the work sees.

#include "OXTNamespace.h"

#include <functional>

class QObject;
class QThreadPool;

namespace OXT_NS {

// Runs `work` on `pool` (the global pool when none is named), queued behind what it runs.
void runInBackground(std::function<void()> work, QThreadPool* pool = nullptr);

// Runs `work` on the thread of `context` from its event loop, unless `context` is gone by then;
// nothing when `context` is null.
void runOnThreadOf(QObject* context, std::function<void()> work);

// The same on the main thread; nothing without an application.
void runOnMainThread(std::function<void()> work);

} // namespace OXT_NS
