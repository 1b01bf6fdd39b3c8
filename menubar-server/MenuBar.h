#pragma once

// The bar: a strip 22 points high that shows every loaded extra's view side by side, each as
// wide as the extra's length. On a display it is a dock window across the top of the screen with
// the extras at its right end; headless it is just as wide as its extras, for pictures.

#include "OXTNamespace.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <vector>

class NSMenuExtra;
class NSMenuExtraView;

namespace OXT_NS {

class MenuBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 22;
    static constexpr int kPadding = 8; // before the first and after the last extra
    static constexpr int kGap = 8;     // between two extras

    // `onScreen`: a dock window across the top of the primary screen.
    explicit MenuBar(bool onScreen);
    ~MenuBar() override;

    // Shows the extra's view at the end of the bar; the extra keeps owning it.
    void addExtra(NSMenuExtra* extra);
    // Takes the extra's view out of the bar (it is not deleted).
    void removeExtra(NSMenuExtra* extra);
    // Places every view again, after a change of a length or a view.
    void layoutExtras();
    // The x position of an extra's view, or -1 when it is not in the bar.
    int positionOf(const NSMenuExtra* extra) const;
    int stripWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        NSMenuExtra* extra;
        QPointer<NSMenuExtraView> view;
    };
    // Makes the background again when the bar's size or pixel ratio changed; true when it did.
    bool makeBackground();
    // Hands every shown view the background and its place on it (NSMenuExtraView::setBackdrop).
    void handBackdrops();
    static void takeBackdrop(NSMenuExtraView* view);

    bool _onScreen;
    std::vector<Entry> _entries;
    QPixmap _background; // the bar's gradient at its size
};

} // namespace OXT_NS
