#pragma once

// The text of a dropdown row: white while its row is highlighted, else the colour its layout
// gave it. Its text is always plain text, and one line that does not fit its width is shown
// cut at a whole letter with "…" (names of others, such as interfaces and processes, can be
// of any length).

#include "OXTNamespace.h"

#include <QColor>
#include <QLabel>

namespace OXT_NS {

class StatInterfaceTextField : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool highlighted READ highlighted WRITE setHighlighted)
public:
    explicit StatInterfaceTextField(QWidget* parent = nullptr);

    // Keeps the text colour the layout set as the colour shown while not highlighted.
    Q_INVOKABLE void awakeFromNib();

    bool highlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted);
    // A null text shows as the empty text.
    void setStringValue(const QString& value);
    QString stringValue() const { return text(); }
    // What is drawn: the text, or as much of it as fits followed by "…".
    QString shownText() const;

    QColor defaultColor() const { return _defaultColor; }
    void setDefaultColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColor();

    QColor _defaultColor;
    bool _highlighted = false;
};

} // namespace OXT_NS
