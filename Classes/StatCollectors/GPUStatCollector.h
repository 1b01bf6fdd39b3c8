#pragma once

// The machine's graphics processors for the CPU menu's graphics block: model, whether it is
// built in, the display it drives and at what resolution, video memory in total, used and free,
// core utilisation, and the screen's frame rate. Names, memory sizes and displays come from one
// run of the system profiler's display report; live figures from the graphics accelerators of
// the registry. It keeps no history.
//
// A sample scans on the thread pool, one scan at a time (a tick that finds one running is
// skipped), on a copy of the collector's state; the main thread takes the results over and then
// tells the delegate. So the main thread never sees a half-updated item.

#include "OXTNamespace.h"

#include "StatCollector.h"
#include "StatCollectorItem.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

namespace OXT_NS {

class GPUStatCollectorItem : public StatCollectorItem {
public:
    explicit GPUStatCollectorItem(const QString& key);
    // A new item with that key and no memory yet.
    static std::unique_ptr<GPUStatCollectorItem> createWithUUID(const QString& key);

    // The accelerator's device identifier as a signed decimal.
    QString key() const { return _key; }
    void setKey(const QString& key) { _key = key; }
    QString model() const { return _model; }
    void setModel(const QString& model) { _model = model; }
    bool intergrated() const { return _intergrated; }
    void setIntergrated(bool intergrated) { _intergrated = intergrated; }
    // It drove a display at the last profiler run.
    bool connected() const { return _connected; }
    void setConnected(bool connected) { _connected = connected; }
    QString display() const { return _display; }
    void setDisplay(const QString& display) { _display = display; }
    QString resolution() const { return _resolution; }
    void setResolution(const QString& resolution) { _resolution = resolution; }
    // Video memory in bytes.
    double totalyMemory() const { return _totalyMemory; }
    void setTotalyMemory(double bytes) { _totalyMemory = bytes; }
    double usedMemory() const { return _usedMemory; }
    void setUsedMemory(double bytes) { _usedMemory = bytes; }
    double freeMemory() const { return _freeMemory; }
    void setFreeMemory(double bytes) { _freeMemory = bytes; }
    // Core utilisation in percent; -1 when not reported.
    double processor() const { return _processor; }
    void setProcessor(double percent) { _processor = percent; }
    // The accelerator's and its parent's registry properties at the last profiler run.
    QVariantMap gpuInfo() const { return _gpuInfo; }
    void setGpuInfo(const QVariantMap& info) { _gpuInfo = info; }
    QVariantMap parentInfo() const { return _parentInfo; }
    void setParentInfo(const QVariantMap& info) { _parentInfo = info; }

    QString description() const;

private:
    QString _key;
    QString _model;
    bool _intergrated = false;
    bool _connected = false;
    QString _display;
    QString _resolution;
    double _totalyMemory = 0;
    double _usedMemory = 0;
    double _freeMemory = 0;
    double _processor = -1;
    QVariantMap _gpuInfo;
    QVariantMap _parentInfo;
};

class GPUStatCollector : public StatCollector {
public:
    static GPUStatCollector* sharedGPUCollector();
    static void cleanupShared();

    GPUStatCollector();
    ~GPUStatCollector() override;

    // One per accelerator seen, in the order first seen. Items are never removed, so a pointer
    // stays good for the collector's life. Main thread.
    const std::vector<std::unique_ptr<GPUStatCollectorItem>>& items() const { return _items; }
    // The item with that key; a key not held yet gets a new item, appended.
    using StatCollector::itemWithKey;
    GPUStatCollectorItem* itemWithKey(const QString& key);
    // Processors and displays the system profiler listed.
    QVariantList gpus() const { return _gpus; }
    QVariantList displays() const { return _displays; }
    // Frames per second of the window server at the last sample; nothing when there is no
    // source for it (there is none on Linux).
    std::optional<float> fps() const { return _fps; }
    bool enabled() const { return _enabled; }
    // Enabling wakes a tick chain that sleeps through the seconds it had nothing to do.
    void setEnabled(bool enabled) {
        _enabled = enabled;
        if (enabled)
            replanTick();
    }
    // A scan started by updateStats has not been taken over yet.
    bool isScanning() const { return _scanning; }

    // StatCollector
    bool shouldUpdateStateForSequence(int sequence) override;
    bool skipsSequence(int sequence) const override { return !_enabled || !timerFrequencyAllows(sequence); }
    // When enabled: reads the frame rate and starts a scan on the thread pool, unless one is
    // still running; the delegate hears of it (mode 0) on the main thread when it is done.
    void updateStats() override;
    std::optional<QVariantMap> overview() override;

    // One scan on the calling thread: the profiler first when the reset flag is set, then the
    // accelerators. The diagnostics call it directly; it tells nobody.
    void _updateStats();

    // ---- reading the sources (any thread)

    struct Profile {
        QVariantList gpus;
        QVariantList displays;
    };
    // The processors and displays of the profiler's output; nothing when it is not a non-empty
    // array of reports.
    static std::optional<Profile> profileFromOutput(const QByteArray& output);
    // "256 MB" in bytes: the first "([0-9]+) MB" match; 0 without one.
    static double memoryFromText(const QString& vram);
    // A registry "device-id": data gives its first four bytes (fewer when it holds fewer) as a
    // signed 32-bit little-endian number, a number its value; nothing for anything else.
    static std::optional<qint32> deviceIDFromRegistry(const QVariant& value);
    // A registry memory size: data gives up to eight little-endian bytes (sizes above 2 GiB need
    // more than 31 bits), a number its value; 0 for anything else.
    static double memorySizeFromRegistry(const QVariant& value);

    struct Scan;

private:
    std::unique_ptr<Scan> copyState() const;
    void takeOver(Scan& scan);

    std::vector<std::unique_ptr<GPUStatCollectorItem>> _items;
    QVariantList _gpus;
    QVariantList _displays;
    std::optional<float> _fps;
    bool _enabled = false;
    bool _reset = true;
    bool _scanning = false;
    // Lets a finished scan find the collector on the main thread, or learn it is gone.
    std::shared_ptr<GPUStatCollector*> _self;
};

} // namespace OXT_NS
