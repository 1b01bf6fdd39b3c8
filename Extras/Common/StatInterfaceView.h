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
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

namespace OXT_NS {

class StatInterfaceTextField;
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

    // Lines of texts that lay themselves out. A line is a value with, on its left, the name or
    // caption it belongs to (or none). A value aligned right keeps its distance from the row's
    // right edge and shows its whole text, widened by `padding`; its name keeps its left edge and
    // takes the room the value leaves, less `gap`. A value aligned otherwise keeps its left edge,
    // pushed right of its caption's whole text (with every value of its column), and reaches to
    // its own right margin. Lines follow
    // every change of their texts (setStringValue, localisation) and of the row's width.
    //
    // The row asks its menu for the width that shows its lines whole, at most kMostRowWidth and
    // never less than its own; a name that still does not fit ends in "…". With `valueOnly` only
    // the value counts: names that come and go every second (processes) never resize a menu.
    void addLine(StatInterfaceTextField* name, StatInterfaceTextField* value, int gap = kLineGap,
                 int padding = 0, bool valueOnly = false);
    // A child that keeps its distance from the row's right edge, or that widens with the row. A
    // sub-row that widens with its holder (a row of the process list in its block) is asked for
    // the width it needs, too.
    void followRightEdge(QWidget* child);
    void stretchWithRow(QWidget* child);
    // Lays the lines out again, and tells the menu when the row asks for another width.
    void layoutLines();
    // The row's own width, as laid out, before a menu widened it.
    int designWidth() const;
    // The width the lines and sub-rows need, else the widget's own size hint.
    QSize sizeHint() const override;

    // No menu widens for a row beyond this: the width of the widest views the menus already show
    // (the history graphs of the submenus).
    static constexpr int kMostRowWidth = 334;
    static constexpr int kLineGap = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Lines and anchored children follow the width.
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    // The width the row asks of its menu: what its lines, sub-rows and layout need, within
    // kMostRowWidth, never less than its own.
    virtual int wantedWidth() const;
    // Tells the menu (or the holder of a sub-row) when the row asks for another width.
    void wantedWidthMayHaveChanged();

    bool _highlightable = false;
    bool _highlighted = false;

private:
    struct Line {
        QPointer<StatInterfaceTextField> name;
        QPointer<StatInterfaceTextField> value;
        QRect nameFrame;
        QRect valueFrame;
        int gap;
        int padding;
        bool valueOnly;
    };
    struct Anchored {
        QPointer<QWidget> child;
        QRect frame;
        bool stretches;
    };
    void anchor(QWidget* child, bool stretches);
    // Where the values aligned left whose layout starts at `x` start: after the widest caption.
    int columnStart(int x) const;

    mutable int _designWidth = -1;
    int _askedWidth = -1;
    std::vector<Line> _lines;
    std::vector<Anchored> _anchored;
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
    // Room for the whole title beside the artwork's rounded ends.
    int wantedWidth() const override;

private:
    const TLVImage* _image = nullptr; // made on first draw; the process's cache owns it
    QString _title;
};

// Sends awakeFromNib to `root` and every view below it that has one (an invokable method of that
// name), parents before children: what the platform's layout loader does once a layout is built.
void awakeFromNib(QWidget* root);

} // namespace OXT_NS
