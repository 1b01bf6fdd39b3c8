/*
 * Cuts lists to a bound while reading them and logs the first cut of each list. Text is split one
 * entry at a time, so splitting stops at the bound; stored arrays and ready lists are converted
 * whole and then shortened. Both paths report through noteListCut, whose set of names is shared by
 * all threads under a mutex.
 */
#include "PreferenceLists.h"

#include "DLog.h"

#include <QSet>

#include <mutex>

namespace OXT_NS {

void noteListCut(const char* name, qsizetype most) {
    static std::mutex mutex;
    static QSet<QByteArray> told;
    {
        // The lock covers only the set and is released before the logging.
        std::lock_guard lock(mutex);
        if (told.contains(name))
            return;
        told.insert(name);
    }
    DLog(QStringLiteral("The preference list %1 holds more than %2 entries; the others are ignored."),
         QLatin1String(name), most);
}

QStringList boundedCommaList(QStringView text, qsizetype most, const char* name, bool skipEmpty) {
    QStringList entries;
    if (text.isEmpty())
        return entries;
    qsizetype from = 0;
    for (;;) {
        const qsizetype comma = text.indexOf(QLatin1Char(','), from);
        const QStringView entry = text.mid(from, comma < 0 ? -1 : comma - from);
        if (!(skipEmpty && entry.trimmed().isEmpty())) {
            // Tested only when a further entry turns up, so a list of exactly `most` is not
            // reported: with most 2, "a,b" passes whole, while "a,b,c" stops at "c".
            if (entries.size() == most) {
                noteListCut(name, most);
                break;
            }
            entries.append(entry.toString());
        }
        if (comma < 0)
            break;
        from = comma + 1;
    }
    return entries;
}

namespace {

template <typename List> List cutList(List list, qsizetype most, const char* name) {
    if (list.size() > most) {
        noteListCut(name, most);
        list.resize(most);
    }
    return list;
}

} // namespace

QVariantList boundedList(const QVariant& value, qsizetype most, const char* name) {
    return cutList(value.toList(), most, name);
}

QStringList boundedList(QStringList list, qsizetype most, const char* name) {
    return cutList(std::move(list), most, name);
}

} // namespace OXT_NS
