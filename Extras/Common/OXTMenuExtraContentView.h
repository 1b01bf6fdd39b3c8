#pragma once

// The base of every module's menu-bar view: 22 points high, as wide as its `size`. The hosting
// extra sums the sizes of its modules' views to lay out the bar.

#include "OXTNamespace.h"

#include <QWidget>

namespace OXT_NS {

class OXTMenuExtra;

class OXTMenuExtraContentView : public QWidget {
    Q_OBJECT
public:
    // initWithFrame:menuExtra: - keeps the hosting extra (not owned).
    OXTMenuExtraContentView(const QRect& frame, OXTMenuExtra* extra);

    OXTMenuExtra* extra() const { return _extra; }
    // The view's current width in points.
    virtual double size();

protected:
    OXTMenuExtra* _extra;
};

} // namespace OXT_NS
