#pragma once

// The item bookkeeping shared by the collectors that keep one history per item (drives,
// volumes, network services): finding, reviving and adopting items by key, and the gap filler.
// `Item` has `key()`, `temporary()` and `setTemporary(bool)`.

#include "OXTNamespace.h"

#include "HistoryBuffer.h"
#include "HistoryDatabaseController.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

namespace OXT_NS {

// The first item with that key; with `presentOnly` temporary items are passed over. Null when
// there is none.
template <typename Item>
Item* findItem(const std::vector<std::unique_ptr<Item>>& items, const QString& key, bool presentOnly) {
    for (const auto& item : items)
        if ((!presentOnly || !item->temporary()) && item->key() == key)
            return item.get();
    return nullptr;
}

// With `temporary` false the first present item with that key (null when none); with true
// any item with it, else the one `create()` makes, marked temporary.
template <typename Item, typename Create>
Item* itemOrTemporary(const std::vector<std::unique_ptr<Item>>& items, const QString& key, bool temporary,
                      Create create) {
    Item* item = findItem(items, key, !temporary);
    if (item || !temporary)
        return item;
    item = create();
    item->setTemporary(true);
    return item;
}

// The item with that key made present, or the new one `make()` gives, added at the end.
template <typename Item, typename Make>
Item* reviveOrAddItem(std::vector<std::unique_ptr<Item>>& items, const QString& key, Make make) {
    if (Item* item = findItem(items, key, false)) {
        item->setTemporary(false);
        return item;
    }
    items.push_back(make());
    return items.back().get();
}

// Moves the items of `from` whose keys `items` does not hold yet to its end; `from` ends empty.
template <typename Item>
void adoptItems(std::vector<std::unique_ptr<Item>>& items, std::vector<std::unique_ptr<Item>>& from) {
    for (auto& item : from) {
        bool known = false;
        for (const auto& mine : items)
            known = known || mine->key() == item->key();
        if (!known)
            items.push_back(std::move(item));
    }
    from.clear();
}

// A per-item period sample: under "items" the period row of every present item that gives one
// (with `skipsNohistory` none of an item kept out of the history), and "empty" 0.
template <typename Item>
HistorySample itemsPeriodSample(const std::vector<std::unique_ptr<Item>>& items, int storageType, int window,
                                int minimum, bool skipsNohistory) {
    QVariantList rows;
    for (const auto& item : items) {
        if (item->temporary() || (skipsNohistory && item->nohistory()))
            continue;
        if (const auto row = item->sampleFromStorage(storageType, window, minimum, 0))
            rows.append(*row);
    }
    return HistorySample{{QStringLiteral("items"), rows}, {QStringLiteral("empty"), 0}};
}

// Writes a per-item period sample into `db` in one transaction: "empty", "sample" and "time"
// into the id table (tables[0]), then with `itemInsert` one row per item into the item table
// (tables[1]): "sample", "time" and what `itemValues(row)` gives. With `skipsUnnamedItemTable`
// an empty item table name writes the id row only.
template <typename ItemValues>
void insertItemsSample(const HistoryDatabasePtr& db, const HistorySample& sample, const QStringList& tables,
                       const QString& itemInsert, bool skipsUnnamedItemTable, ItemValues itemValues) {
    if (tables.size() < 2 || !db)
        return;
    const double number = sample.value(QStringLiteral("sample")).toDouble();
    const double time = sample.value(QStringLiteral("time")).toDouble();
    db->transaction([&] {
        bool ok =
            db->executeOnTable(QStringLiteral("insert into %@ (empty, sample, time) values (?, ?, ?)"),
                               tables.at(0), {sample.value(QStringLiteral("empty")).toInt(), number, time});
        if (skipsUnnamedItemTable && tables.at(1).isEmpty())
            return ok;
        const QVariantList rows = sample.value(QStringLiteral("items")).toList();
        for (const QVariant& value : rows) {
            const QVariantMap row = value.toMap();
            QVariantList values{number, time};
            values << itemValues(row);
            ok = ok && db->executeOnTable(itemInsert, tables.at(1), values);
        }
        return ok;
    });
}

// A gap filler of a per-item collector: "sample", "time" and "empty" = 1, with no item rows.
inline HistorySample itemGapSample(double identifier, double time) {
    return {
        {QStringLiteral("sample"), identifier}, {QStringLiteral("time"), time}, {QStringLiteral("empty"), 1}};
}

} // namespace OXT_NS
