#pragma once

// The one options popover of the preferences window: a small dark panel without a frame that
// appears under the control the user clicked (a section's help button, an item of a menu-bar
// layout strip) with its pointer towards it, and fades in and out. It remembers the control it
// was shown for by the control's integer key (the property "key" of the anchor): clicking the
// same control again closes it, another one moves it and swaps its content. It is a window of
// its own, kept above the anchor's window. Main thread only.

#include "OXTNamespace.h"

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

namespace OXT_NS {

// The popover's window: it never takes the keyboard focus from the window it shows in.
class TooltipWindow : public QWidget {
    Q_OBJECT
public:
    explicit TooltipWindow(QWidget* parent = nullptr);
};

// The popover's content: draws the panel.
class UmbraxTooltip : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class OptionsPopupController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 248;

    static OptionsPopupController* sharedOptions();
    // Tests drop the shared popover (its window goes with it).
    static void resetSharedOptions();

    OptionsPopupController();
    ~OptionsPopupController() override;

    // Shows `view` (the help view when null) under `anchor`.
    void shoWithView(QWidget* view, QWidget* anchor);
    // When shown for `key`: closes (animated) and answers true; otherwise false, nothing done.
    bool checkWindowWithKey(qint32 key);
    void close();

    qint32 lastKey() const { return _lastKey; }
    void setLastKey(qint32 key) { _lastKey = key; }
    QWidget* helpView() const { return _helpView; }
    QWidget* helpViewCombined() const { return _helpViewCombined; }
    void setHelpViewCombined(QWidget* view) { _helpViewCombined = view; }

    // Whether the popover is in a window (shown, or fading out until detached).
    bool isShown() const;
    // A fade in or out is under way.
    bool isFading() const;
    TooltipWindow* window() const { return _window; }
    QWidget* shownView() const { return _shown; }

    // The frame of the popover for a view of `viewHeight` under an anchor with `anchorFrame`,
    // both in the anchor's window's coordinates: 248 wide, centred under the anchor, reaching 17 points
    // above the point 2 points below the anchor's bottom edge.
    static QRect frameFor(const QRect& anchorFrame, int viewHeight);

private:
    void buildHelpViews();
    void detach();

    QPointer<TooltipWindow> _window;
    UmbraxTooltip* _content = nullptr;
    QPointer<QPropertyAnimation> _fade;
    qint32 _lastKey = 0;
    QPointer<QWidget> _helpView;
    QPointer<QWidget> _helpViewCombined;
    QPointer<QWidget> _shown;
    QPointer<QWidget> _anchorWindow;
};

} // namespace OXT_NS
