#pragma once

// A section header of the dropdowns: the header artwork stretched across (its 112-point caps
// kept), the title centred on it.

#include "OXTNamespace.h"

#include "StatInterfaceView.h"

#include <QString>

namespace OXT_NS {

class TLVImage;

class HeaderView : public StatInterfaceFlippedView {
    Q_OBJECT
public:
    using StatInterfaceFlippedView::StatInterfaceFlippedView;

    QString title() const { return _title; }
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TLVImage* _image = nullptr; // made on first draw; the process's cache owns it
    QString _title;
};

} // namespace OXT_NS
