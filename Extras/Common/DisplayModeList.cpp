#include "DisplayModeList.h"

#include <QStringList>

#include <algorithm>

namespace OXT_NS {

QList<int> displayModeCodes(const QString& list) {
    QList<int> codes;
    for (const QString& entry : list.split(QLatin1Char(','))) {
        const QString code = entry.trimmed();
        if (code.isEmpty())
            continue;
        bool ok = false;
        const int value = code.toInt(&ok);
        codes.append(ok ? value : kNoDisplayItem);
    }
    return codes;
}

int clampedMenubarGraphWidth(qint64 storedWidth) {
    return int(std::clamp<qint64>(storedWidth, 0, kMaximumMenubarGraphWidth));
}

} // namespace OXT_NS
