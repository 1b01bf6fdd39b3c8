#include "OXTMenuExtraContentView.h"

namespace OXT_NS {

OXTMenuExtraContentView::OXTMenuExtraContentView(const QRect& frame, OXTMenuExtra* extra) : _extra(extra) {
    setGeometry(frame);
}

double OXTMenuExtraContentView::size() {
    return 1;
}

} // namespace OXT_NS
