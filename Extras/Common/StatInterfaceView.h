#pragma once

// Rows of the dropdown menus. A highlightable row paints the menu selection while its item is
// highlighted (the hosting extra, as the menu's delegate, tells it), and passes its highlight on
// to the subviews that have one.
//
// The highlight travels through two properties that every view placed in a menu item may have:
// "highlightable" (read by the host; a view without it never lights up) and "highlighted"
// (written by the host and by a row to its subviews). Rows and controls of layouts are woken
// with awakeFromNib once their layout has been set up.

#include "OXTNamespace.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace OXT_NS {

class TLVImage;

class StatInterfaceView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool highlightable READ highlightable WRITE setHighlightable)
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted)
public:
    explicit StatInterfaceView(const QRect& frame = QRect(), QWidget* parent = nullptr);
    // The form layouts create rows with.
    explicit StatInterfaceView(QWidget* parent);

    bool highlightable() const { return _highlightable; }
    void setHighlightable(bool highlightable) { _highlightable = highlightable; }
    bool highlighted() const { return _highlighted; }
    // Stores the flag and passes it to every direct subview that has a highlight.
    void setHighlighted(bool highlighted);
    // Top-down coordinates; every Qt view has them, so this only tells the system's flipped rows.
    virtual bool isFlipped() const { return false; }

    // Translates the texts of the direct subviews (and all below them) from the string table
    // `table` (localizeWithBundle: names a table, not a bundle).
    void localizeWithBundle(const QString& table);
    // Labels with text and buttons with a title get their text translated with the text as key;
    // then the view's subviews, whatever it is.
    static void localizeView(QWidget* view, const QString& table);

    // The selection colours of the menus (light at the top, dark at the bottom).
    static QColor selectionLightColor();
    static QColor selectionDarkColor();
    // The menu selection across `rect`, light at the top.
    static void paintSelection(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

    bool _highlightable = false;
    bool _highlighted = false;
};

class StatInterfaceFlippedView : public StatInterfaceView {
    Q_OBJECT
public:
    using StatInterfaceView::StatInterfaceView;
    bool isFlipped() const override { return true; }
};

// A section header of the dropdowns: the header artwork stretched across (its 112-point caps
// kept), the title centred on it.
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

// Sends awakeFromNib to `root` and every view below it that has one (an invokable method of that
// name), parents before children: what the platform's layout loader does once a layout is built.
void awakeFromNib(QWidget* root);

} // namespace OXT_NS
