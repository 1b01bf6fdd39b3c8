/*
 * Turns a label into a coloured dot: awakeFromNib reads the tag, so the tag must be set before it
 * runs.
 */
#include "DotImageView.h"

#include "OXTPreferences.h"

#include <QPixmap>

namespace OXT_NS {

DotImageView::DotImageView(QWidget* parent) : QLabel(parent) {}

void DotImageView::awakeFromNib() {
    static const char* const names[] = {"stats-label-blue.tiff", "stats-label-red.tiff",
                                        "stats-label-darkgrey.tiff", "stats-label-lightgrey.tiff"};
    if (_tag < 1 || _tag > 4)
        return;
    // Tags start at 1: tag 3 takes names[2].
    const QImage image = OXTPreferences::sharedPrefs()->imageNamed(QString::fromLatin1(names[_tag - 1]));
    setPixmap(QPixmap::fromImage(image));
}

} // namespace OXT_NS
