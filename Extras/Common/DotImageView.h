#pragma once

// A coloured label dot whose image is chosen by its tag when its layout wakes it: 1 blue, 2 red,
// 3 dark grey, 4 light grey; any other tag keeps the layout's image.

#include "OXTNamespace.h"

#include <QLabel>

namespace OXT_NS {

class DotImageView : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int tag READ tag WRITE setTag)
public:
    explicit DotImageView(QWidget* parent = nullptr);

    int tag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

    Q_INVOKABLE void awakeFromNib();

private:
    int _tag = 0;
};

} // namespace OXT_NS
