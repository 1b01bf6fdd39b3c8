#pragma once

// Base of the per-item records of collectors that track several things (cores, volumes, drives,
// interfaces, sensors, batteries). Items of per-item collectors keep their own history buffers.

#include "OXTNamespace.h"

#include "HistoryBuffer.h"

#include <QVariant>

#include <optional>

namespace OXT_NS {

class StatCollectorItem {
public:
    virtual ~StatCollectorItem() = default;

    // A period sample of this item from `count` records of a storage, given a minimum count of
    // measured records and the sample number; nothing by default.
    virtual std::optional<HistorySample> sampleFromStorage([[maybe_unused]] int storageType,
                                                           [[maybe_unused]] int samples,
                                                           [[maybe_unused]] int minimum,
                                                           [[maybe_unused]] double identifier) {
        return std::nullopt;
    }
    virtual void addSample([[maybe_unused]] const HistorySample& sample, [[maybe_unused]] int storageType) {}
    virtual void addValue([[maybe_unused]] const QVariant& value, [[maybe_unused]] double identifier) {}

    // The item's thing is not present now (it holds replayed history, or its thing went away):
    // live lists and period samples skip it.
    bool temporary() const { return _temporary; }
    void setTemporary(bool temporary) { _temporary = temporary; }
    // The item takes no part in period samples.
    bool nohistory() const { return _nohistory; }
    void setNohistory(bool nohistory) { _nohistory = nohistory; }

private:
    bool _temporary = false;
    bool _nohistory = false;
};

} // namespace OXT_NS
