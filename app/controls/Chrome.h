#pragma once

// The preferences window's own look: the window background cut from one image, the close and
// minimise buttons that show their symbols together while the pointer is over either, image
// push buttons, text input backgrounds, headers, dividers and the rounded background of every
// settings section (which also takes layout items dragged out of an editable list and throws
// them away). Each draws named images of the application (AppImages) and a few fixed colours.
// Main thread only.

#include "OXTNamespace.h"

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QString>
#include <QWidget>

namespace OXT_NS {

// Local notifications of the window controls.
inline constexpr const char* kButtonDidHover = "OXTButtonDidHover";
inline constexpr const char* kButtonDidUnHover = "OXTButtonDidUnHover";

// The pasteboard type of the layout editors' items.
inline constexpr const char* kGenericLayoutPasteBoard = "GenericLayoutPasteBoard";

// Whether the system's control tint is graphite. Linux has no such setting: the blue look,
// unless a test chooses otherwise.
bool graphiteControlTint();
void setGraphiteControlTint(bool graphite);
// Whether the application is the active one (its windows have the focus).
bool applicationIsActive();

class Background : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage _top, _middle, _bottom; // cut on first drawing
};

class Divider : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class TabHeader : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class OXTTextFieldContainer : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class InputFieldBackground : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A text field drawn in the window's manner: Helvetica 11, white while it is being edited in the
// active window, grey otherwise; meant to sit on an OXTTextFieldContainer.
class OXTTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit OXTTextField(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void restyle();
};

class SectionBackground : public QWidget {
    Q_OBJECT
public:
    explicit SectionBackground(QWidget* parent = nullptr);

    // The unpainted band at the top; 101 points when not positive.
    qint32 gradientOffset() const { return _gradientOffset; }
    void setGradientOffset(qint32 offset) {
        _gradientOffset = offset;
        update();
    }
    qint32 paintedBandHeight() const { return _gradientOffset >= 1 ? _gradientOffset : 101; }

protected:
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    qint32 _gradientOffset = 0;
};

class FanRulesBackground : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class FanRulesDivider : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The group of close and minimise buttons in the title bar.
class OXTWindowControlsView : public QWidget {
    Q_OBJECT
public:
    explicit OXTWindowControlsView(QWidget* parent = nullptr);
    // The image the group draws now: "traffic-all-disabled" while the application is not
    // active, "traffic-all-graphite" with the graphite tint, else "traffic-all".
    static QString currentImageName();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
};

// A button drawn from images: its image (or its alternate image while pressed), and, when it
// has a hover image, that image while any such button of the application is hovered.
class OXTImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OXTImageButton(QWidget* parent = nullptr);

    QImage image() const { return _image; }
    void setImage(const QImage& image);
    QImage alternateImage() const { return _alternate; }
    void setAlternateImage(const QImage& image);
    QImage hoverImage() const { return _hover; }
    void setHoverImage(const QImage& image) { _hover = image; }
    QImage standardImage() const { return _standard; }
    void setStandardImage(const QImage& image) { _standard = image; }
    bool partOfHoverGroup() const { return _partOfHoverGroup; }
    void setPartOfHoverGroup(bool part) { _partOfHoverGroup = part; }

    // A click as for a key equivalent: clicks, then ends the hover of the group.
    void performClick();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage _image, _alternate, _hover, _standard;
    bool _partOfHoverGroup = false;
};

// Push buttons with a stretched background image and a centred title in Helvetica 11.
class OXTButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { Button23, Button20, Dark };
    explicit OXTButton(Style style, const QString& title = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Style _style;
};

// The help button of a section; its key is -100 once placed by a layout.
class HelpButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HelpButton(QWidget* parent = nullptr);
    qint32 key() const { return property("key").toInt(); }
    void setKey(qint32 key) { setProperty("key", key); }
    QSize sizeHint() const override { return QSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace OXT_NS
