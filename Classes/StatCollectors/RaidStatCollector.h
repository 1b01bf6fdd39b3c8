#pragma once

// The software RAID sets the disk inventory found: one record per set with its device name,
// status and members, looked up by the set's device name or by a member's. No samples, no
// history; the inventory hands over the sets after each walk of the devices.

#include "OXTNamespace.h"

#include "StatCollector.h"
#include "StatCollectorItem.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace OXT_NS {

// One member of a set.
struct RaidStatCollectorMember {
    QString key;       // "RAIDMemberUUID"
    QString bsd;       // "RAIDMemberBSD": the member's device name ("sda1")
    QString status;    // "RAIDMemberStatus"
    QString wholeDisk; // "RAIDMemberWholeBSD": the disk the member sits on ("sda")
};

class RaidStatCollectorItem : public StatCollectorItem {
public:
    explicit RaidStatCollectorItem(QString key) : _key(std::move(key)) {}

    const QString& key() const { return _key; }
    // The latest description (a RaidSetInfo).
    const QVariantMap& info() const { return _info; }
    const QString& bsd() const { return _bsd; }
    const QString& status() const { return _status; }
    const std::vector<RaidStatCollectorMember>& members() const { return _members; }

    void setInfo(const QVariantMap& info);

private:
    QString _key;
    QVariantMap _info;
    QString _bsd;
    QString _status;
    std::vector<RaidStatCollectorMember> _members;
};

class RaidStatCollector : public StatCollector {
public:
    static RaidStatCollector* sharedRaidCollector();
    static void cleanupShared();

    // RaidSetInfo dictionaries by set UUID. Sets no longer reported keep their records.
    void setSets(const QVariantMap& sets);

    using StatCollector::itemWithKey;
    // The record of a set UUID, created when missing; never null.
    RaidStatCollectorItem* itemWithKey(const QString& key);
    // The first record whose set device name is `bsd`; null when none.
    RaidStatCollectorItem* itemWithBSD(const QString& bsd) const;
    // The set device name of the first record with a member that is `bsd` or sits on the disk
    // `bsd`; empty when none. A member is matched by its device, never by a name prefix, so
    // "sda" does not match a member "sdaa1".
    QString partitionForSlice(const QString& bsd) const;

    const std::vector<std::unique_ptr<RaidStatCollectorItem>>& items() const { return _items; }

private:
    std::vector<std::unique_ptr<RaidStatCollectorItem>> _items;
};

} // namespace OXT_NS
