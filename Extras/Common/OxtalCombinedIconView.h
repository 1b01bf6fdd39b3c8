#pragma once

// The placeholder the combined extra shows while none of its modules is in the bar:
// 17 by 22 points, the white artwork while the menu is down.

#include "OXTNamespace.h"

#include "OXTMenuExtraContentView.h"

namespace OXT_NS {

class OxtalCombinedIconView : public OXTMenuExtraContentView {
    Q_OBJECT
public:
    // initWithFrame:menuExtra:
    OxtalCombinedIconView(const QRect& frame, OXTMenuExtra* extra);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace OXT_NS
