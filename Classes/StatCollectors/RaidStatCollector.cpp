/*
 * Keeps one record for each RAID set UUID and answers lookups by device name. Each description
 * passed to setSets goes through itemWithKey, which makes the record at first sight, and setInfo
 * then replaces what it says. The lookups walk the records in the order they were made, so the
 * first match wins.
 */
#include "RaidStatCollector.h"

#include <QVariantList>

namespace OXT_NS {

void RaidStatCollectorItem::setInfo(const QVariantMap& info) {
    _info = info;
    _bsd = info.value(QStringLiteral("RAIDBsd")).toString();
    _status = info.value(QStringLiteral("RAIDSetStatus")).toString();
    // The same record is filled again on later calls; without this its members would pile up.
    _members.clear();
    for (const QVariant& entry : info.value(QStringLiteral("members")).toList()) {
        const QVariantMap member = entry.toMap();
        _members.push_back({member.value(QStringLiteral("RAIDMemberUUID")).toString(),
                            member.value(QStringLiteral("RAIDMemberBSD")).toString(),
                            member.value(QStringLiteral("RAIDMemberStatus")).toString(),
                            member.value(QStringLiteral("RAIDMemberWholeBSD")).toString()});
    }
}

RaidStatCollector* RaidStatCollector::sharedRaidCollector() {
    return SharedCollector<RaidStatCollector>::instance();
}

void RaidStatCollector::cleanupShared() {
    SharedCollector<RaidStatCollector>::release();
}

void RaidStatCollector::setSets(const QVariantMap& sets) {
    for (const QVariant& value : sets) {
        const QVariantMap info = value.toMap();
        itemWithKey(info.value(QStringLiteral("RAIDSetUUID")).toString())->setInfo(info);
    }
}

RaidStatCollectorItem* RaidStatCollector::itemWithKey(const QString& key) {
    for (const auto& item : _items)
        if (item->key() == key)
            return item.get();
    // Held by pointer, so records handed out earlier stay valid when the vector grows.
    _items.push_back(std::make_unique<RaidStatCollectorItem>(key));
    return _items.back().get();
}

RaidStatCollectorItem* RaidStatCollector::itemWithBSD(const QString& bsd) const {
    for (const auto& item : _items)
        if (item->bsd() == bsd)
            return item.get();
    return nullptr;
}

QString RaidStatCollector::partitionForSlice(const QString& bsd) const {
    // A member with a missing device or disk entry holds an empty string, which an empty name
    // would match.
    if (bsd.isEmpty())
        return {};
    for (const auto& item : _items) {
        for (const RaidStatCollectorMember& member : item->members())
            if (member.bsd == bsd || member.wholeDisk == bsd)
                return item->bsd();
    }
    return {};
}

} // namespace OXT_NS
