#pragma once

// One row of a dropdown's list of busiest processes: the process name on the left and a value on
// the right. The value keeps the width its text needs and its right edge at 213 points; the name
// takes what is left of the 195 points up to there (edges of the 225-point row, kept from its
// right edge when a menu is wider). The CPU, memory and network dropdowns place five of them in a
// flipped view and fill them from the daemon's process rows.

#include "OXTNamespace.h"

#include "StatInterfaceTextField.h"
#include "StatInterfaceView.h"

#include <QPointer>
#include <QString>

class QWidget;

namespace OXT_NS {

class StatInterfaceProcessItem {
public:
    // The row layouts.
    static QString cpuLayout();     // "StatInterfaceProcessCPU": the CPU share of the row's "c"
    static QString memoryLayout();  // "StatInterfaceProcessMemory": its "m" as a size
    static QString networkLayout(); // "StatInterfaceProcessNetwork": its "d" as a rate

    // initWithXib: loads the named row layout, which connects view, name and value. Any other
    // name gives a row without views.
    explicit StatInterfaceProcessItem(const QString& xib);
    // The view goes with the item until the owner has placed it in a view of its own; from then
    // on that view owns it.
    ~StatInterfaceProcessItem();
    StatInterfaceProcessItem(const StatInterfaceProcessItem&) = delete;
    StatInterfaceProcessItem& operator=(const StatInterfaceProcessItem&) = delete;

    StatInterfaceView* view() const { return _view; }
    // Puts the row into the dropdown's process block at `y`, widening with the block.
    void placeIn(StatInterfaceView* block, int y);
    StatInterfaceTextField* name() const { return _name; }
    StatInterfaceTextField* value() const { return _value; }

    // Fits the two fields once the owner has set their texts: the value field as wide as its
    // text (in its own font) plus 10, ending at 213; the name field 195 less that, from where it
    // starts. The name's own text never widens it. (Setting a text fits them as well.)
    void updateSize();
    // Both texts emptied (a row the latest list does not fill).
    void clear();

private:
    QPointer<StatInterfaceView> _view;
    QPointer<StatInterfaceTextField> _name;
    QPointer<StatInterfaceTextField> _value;
};

// The texts of the dropdowns' rows: every label below `root` gets the rows' font size (11 points),
// keeping the weight its layout gave it.
void applyRowFonts(QWidget* root);

// A line of `row` fitted as the process and sensor rows fit theirs (see updateSize). With
// `valueOnly` only the value asks a menu for more room (process names come and go every second);
// otherwise a name that does not fit widens the menu as far as it may.
void addProcessStyleLine(StatInterfaceView* row, StatInterfaceTextField* name, StatInterfaceTextField* value,
                         bool valueOnly);

} // namespace OXT_NS
