#include "DisplayModeList.h"

#include "PreferenceLists.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace OXT_NS {

namespace {

QList<int> parseCodes(const QString& list) {
    QList<int> codes;
    for (const QString& entry : boundedCommaList(list, kMostStripItems, "of menu-bar items", true)) {
        bool ok = false;
        const int value = entry.trimmed().toInt(&ok);
        codes.append(ok ? value : kNoDisplayItem);
    }
    return codes;
}

} // namespace

QList<int> displayModeCodes(const QString& list) {
    // A text far longer than any list the panes write is not kept: comparing it on every paint
    // would cost more than reading its first entries again.
    constexpr qsizetype kLongestKept = 256;
    if (list.size() > kLongestKept)
        return parseCodes(list);
    // Views ask on every paint for the same few lists: the last ones are kept, per thread.
    struct Parsed {
        QString list;
        QList<int> codes;
        bool used = false;
    };
    thread_local std::array<Parsed, 4> recent;
    thread_local size_t next = 0;
    for (const Parsed& parsed : recent)
        if (parsed.used && parsed.list == list)
            return parsed.codes;
    Parsed& slot = recent[next];
    next = (next + 1) % recent.size();
    // A copy of its own: a string made over someone else's characters could change.
    slot = Parsed{QString(list.constData(), list.size()), parseCodes(list), true};
    return slot.codes;
}

int clampedMenubarGraphWidth(qint64 storedWidth) {
    return int(std::clamp<qint64>(storedWidth, 0, kMaximumMenubarGraphWidth));
}

} // namespace OXT_NS
