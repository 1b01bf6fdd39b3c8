/*
 * Holds what the module panes share: the layout of option views, the two item strips, the storing
 * of the display list and the handling of the popover. A pane creates its strips and option views
 * while loading, then fills the strips from a stored list of codes. When the active strip changes,
 * its list is stored first and announced afterwards. Clicks lead to showOptionsView, which shows
 * or closes one shared popover. The graph panes add a pair of option views over the same settings,
 * and toggleGraphType swaps them in place when the breakdown setting changes.
 */
#include "PaneController.h"
#include "PreferenceLists.h"

#include "GenericLayoutContainer.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "OptionsPopupController.h"
#include "PreferenceControls.h"
#include "SectionController.h"

#include <QComboBox>
#include <QDropEvent>
#include <QLabel>

#include <algorithm>
#include <limits>

namespace OXT_NS {

namespace {

// The height that the graph width row takes up at the bottom of the graph options.
// makeGraphOptions sizes its spacer from it and graphOptionsFor cuts the same amount off, so both
// have to use this one value.
constexpr int kSmallGraphOptionsCut = 49;

} // namespace

PaneDropBackground::PaneDropBackground(QWidget* parent) : QWidget(parent) {
    // Without this Qt delivers no drag events to the widget. The enter and move events have to be
    // accepted as well as the drop, or the drop never arrives.
    setAcceptDrops(true);
}

void PaneDropBackground::dragEnterEvent(QDragEnterEvent* event) {
    GenericLayoutContainer::acceptRemoval(event);
}

void PaneDropBackground::dragMoveEvent(QDragMoveEvent* event) {
    GenericLayoutContainer::acceptRemoval(event);
}

void PaneDropBackground::dropEvent(QDropEvent* event) {
    GenericLayoutContainer::acceptRemoval(event);
}

// The view starts with no height and gets it from finish. A heading occupies y 4 to 22, so the
// rows begin at 28; an empty title leaves _top as it was.
PaneOptionsView::PaneOptionsView(const QString& title, QWidget* parent) : QWidget(parent) {
    setMaximumWidth(kWidth);
    resize(kWidth, 0);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, this);
        heading->setFont(controlFont(12, true));
        heading->setStyleSheet(QStringLiteral("color: white;"));
        heading->setGeometry(0, 4, kWidth, 18);
        _top = 28;
    }
}

void PaneOptionsView::placeRow(const QString& title, QWidget* control, int width) {
    auto* label = new QLabel(title, this);
    label->setFont(controlFont(11));
    label->setStyleSheet(QStringLiteral("color: #c8c8c8;"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    control->setParent(this);
    const int hint = control->sizeHint().width();
    // A positive width is taken as given; otherwise the control's hint is used, capped at what
    // remains beside the standard title column.
    int w = width > 0 ? width : std::min(hint, kWidth - kTitleWidth - 4);
    if (qobject_cast<QComboBox*>(control))
        w = std::max(w, hint);
    _rows.push_back({label, control, w, 0});
}

OXTColorWell* PaneOptionsView::addWell(const QString& title, const QString& key) {
    auto* well = addRow(title, new TooltipColorwell, 40);
    well->setObjectName(key);
    return well;
}

TooltipCheckbox* PaneOptionsView::addCheckbox(const QString& title) {
    auto* box = new TooltipCheckbox(this);
    box->setText(title);
    // The null title marks a row that spans the whole view. finish tests for it, and titleColumn
    // leaves such rows out.
    _rows.push_back({nullptr, box, kWidth, 0});
    return box;
}

int PaneOptionsView::textWidth(const QLabel* title) {
    // As the label lays its text out: the advance in fractions of a point, rounded up.
    return title->fontMetrics()
        .boundingRect(QRect(0, 0, 100000, 100), int(title->alignment()), title->text())
        .width();
}

// Changes visibility and nothing else: rows below keep their places and the view keeps its height.
// Hiding a row therefore leaves no hole only if it is the last one, as the graph width row is.
void PaneOptionsView::setRowVisible(QWidget* control, bool visible) {
    for (const Row& row : _rows)
        if (row.control == control) {
            control->setVisible(visible);
            if (row.title)
                row.title->setVisible(visible);
        }
}

int PaneOptionsView::titleColumn() const {
    // Wide enough for every title whose control can stand beside it, narrow enough to leave
    // those controls their width.
    int column = kTitleWidth, widest = 0;
    for (const Row& row : _rows) {
        // Rows whose control is too wide to stand beside a standard title are left out, because
        // they get a line of their own and should not squeeze the others.
        if (!row.title || row.width > kWidth - kTitleWidth - 4)
            continue;
        column = std::max(column, textWidth(row.title));
        widest = std::max(widest, row.width);
    }
    // The controls win over the titles. If kWidth were 240 and the widest control 100, the column
    // could be at most 136, and a title of 150 would move to its own line in finish.
    return std::min(column, kWidth - 4 - widest);
}

// Turns the collected rows into frames from top to bottom and then sets the view's height. It has
// to be called after the last row is added; a row added later would keep whatever frame it has.
void PaneOptionsView::finish() {
    const int column = titleColumn();
    int y = _top;
    for (const Row& row : _rows) {
        // A row without a control is a spacer from addSpace and just moves y down. This test comes
        // first, since the lines below dereference the control.
        if (!row.control) {
            y += row.space;
            continue;
        }
        if (!row.title) {
            row.control->setGeometry(0, y + 1, kWidth, 20);
            y += kRowHeight;
            continue;
        }
        const int height = row.control->sizeHint().height();
        // Both halves have to fit: the title in the column and the control in what the column
        // leaves. The second can fail even for a control that fits beside kTitleWidth if the
        // column was widened.
        if (textWidth(row.title) <= column && row.width <= kWidth - column - 4) {
            row.title->setGeometry(0, y, column, 22);
            // Centres the control on the title's 22 points: a height of 20 starts one point lower,
            // a height of 26 two points higher.
            row.control->setGeometry(column + 4, y + (22 - height) / 2, row.width, height);
        } else {
            // The title on a line of its own, the control under it.
            row.title->setGeometry(0, y, kWidth, 18);
            // The title's line adds 18 points to the usual row height, so such a row takes up
            // kRowHeight + 18 in total.
            y += 18;
            row.control->setGeometry(0, y + (22 - height) / 2, std::min(row.width, kWidth), height);
        }
        y += kRowHeight;
    }
    resize(kWidth, y + 4);
}

PaneController::PaneController(const char* layout) : ModuleSectionController(layout) {}

PaneController::~PaneController() {
    // The option views are made without a parent, so the pane deletes them itself. The QPointer is
    // null for a view that was already destroyed elsewhere, and deleting null does nothing.
    for (const QPointer<QWidget>& view : _optionsViews)
        delete view.data();
}

PaneOptionsView* PaneController::makeOptionsView(const QString& title) {
    auto* view = new PaneOptionsView(title);
    _optionsViews.emplace_back(view);
    return view;
}

// Returns the group's lower edge so the caller can place the next group: y 18 gives 168.
int PaneController::makeMenuBarGroup(QWidget* content, int y) {
    auto* group = new SectionContainerWithLabel(content);
    group->setGeometry(20, y, 532, 150);
    auto* title = new QLabel(QStringLiteral("Menu bar"), group);
    title->setFont(controlFont(12, true));
    title->setStyleSheet(QStringLiteral("color: #3c3f44;"));
    title->setGeometry(20, 5, 300, 20);
    auto* hint =
        new QLabel(QStringLiteral("Drag items into the menu bar and click one for its options."), group);
    hint->setFont(controlFont(11));
    hint->setStyleSheet(QStringLiteral("color: #6e7278;"));
    hint->setGeometry(20, 40, 492, 16);
    // The active strip ends at y 86, its caption for the palette runs from 94 to 110 and the
    // palette from 114 to 140. Both strips are 492 wide, leaving 20 points on either side of the
    // group.
    makeStrips(group, QRect(20, 60, 492, 26), QRect(20, 114, 492, 26));
    auto* below = new QLabel(QStringLiteral("Not in the menu bar:"), group);
    below->setFont(controlFont(11));
    below->setStyleSheet(QStringLiteral("color: #6e7278;"));
    below->setGeometry(20, 94, 300, 16);
    return y + group->height();
}

OXTCheckbox* PaneController::makeCheckbox(QWidget* parent, const QString& title, int x, int y) {
    auto* box = new OXTCheckbox(parent);
    box->setText(title);
    // The hint depends on the text, so the title has to be set before this line.
    box->setGeometry(x, y, box->sizeHint().width(), 20);
    return box;
}

OXTPopUpButton* PaneController::makeFontSizePopUp() {
    auto* popUp = new TooltipPopUpButton;
    // Nine items from 8 to 16 points. numberFontSizes computes the same sizes from the indexes, so
    // a changed lower bound has to be changed there too.
    for (int size = 8; size <= 16; ++size)
        popUp->addItem(QStringLiteral("%1 pt").arg(size));
    return popUp;
}

void PaneController::postNotificationWithKey(const QString& key) {
    postNotificationWithKey(key, QString());
}

void PaneController::postNotificationWithKey(const QString& key, const QString& resetWord) {
    QVariantMap info{{QStringLiteral("key"), key}};
    // "resetKey" is left out when there is no word, so a receiver can test for its presence
    // instead of comparing with an empty string.
    if (!resetWord.isEmpty())
        info.insert(QStringLiteral("resetKey"), resetWord);
    DistributedNotificationCenter::defaultCenter()->postNotification(settingsNotification(), info);
}

void PaneController::resetTextAttributes() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    // The subclass names the keys: five for memory, two for network.
    for (const QString& key : textAttributeKeys())
        prefs->resetValueForKey(key);
}

// Active strip first, then the palette, leaving out what does not exist. Before makeStrips has run
// the list is empty and the loops over it do nothing.
QList<ExtraLayoutContainer*> PaneController::strips() const {
    QList<ExtraLayoutContainer*> list;
    if (_activeStrip)
        list.append(_activeStrip);
    if (_palette)
        list.append(_palette);
    return list;
}

void PaneController::updateLayoutSelectors() {
    const QList<ExtraLayoutContainer*> all = strips();
    // Two passes, so that the texts in both strips are up to date before the first of them is
    // redrawn.
    for (ExtraLayoutContainer* strip : all)
        strip->updateTextItems();
    for (ExtraLayoutContainer* strip : all)
        strip->redisplay();
}

// Uses the stored width. A pane with an empty width key skips that step, but the popover is still
// refreshed.
void PaneController::updateHistoryWidth() {
    const QString key = graphWidthKey();
    if (!key.isEmpty())
        applyHistoryWidth(int(OXTPreferences::sharedPrefs()->integerForKey(key)));
    toggleGraphType();
}

// Uses the slider's current value, which may not be stored yet, so the previews can follow a drag.
// The fraction is dropped: 57.8 becomes 57. Without a slider the stored width is used.
void PaneController::updateHistoryWidthFrom(OXTSlider* slider) {
    if (!slider) {
        updateHistoryWidth();
        return;
    }
    applyHistoryWidth(int(slider->doubleValue()));
    toggleGraphType();
}

// Takes key 0 as the history graph. A pane where 0 means something else has to override
// updateHistoryWidth, as the network pane does.
void PaneController::applyHistoryWidth(int width) {
    if (_historyItem)
        _historyItem->setWidth(width);
    // A history graph dragged in from the palette is the palette's copy: it follows as well.
    for (ExtraLayoutContainer* strip : strips())
        for (ExtraLayoutItem* item : strip->items())
            if (item->key() == 0 && item != _historyItem)
                item->setWidth(width);
}

void PaneController::layoutContainerChangedValue(ExtraLayoutContainer* container) {
    // The palette reports to this pane as well, but its contents are not a setting, so just the
    // active strip gets through.
    if (!container || container != _activeStrip)
        return;
    const QString key = displayModeKey();
    if (key.isEmpty())
        return;
    // Stored before it is announced, so that an observer that reads the preference on the
    // notification finds the new list.
    OXTPreferences::sharedPrefs()->setObject(container->preferenceValue(), key);
    postNotificationWithKey(displayModeNotificationKey());
    if (updatesOptionsOnStore())
        updateOptions();
}

void PaneController::highlightLayoutItem(ExtraLayoutItem* item, ExtraLayoutContainer* container) {
    SectionController::highlightLayoutItem(item, container);
}

// Only the active strip is editable. Both get this pane as delegate, and
// layoutContainerChangedValue tells them apart by pointer, so both members have to be set here.
void PaneController::makeStrips(QWidget* parent, const QRect& activeFrame, const QRect& paletteFrame) {
    _activeStrip = new ExtraLayoutContainer(parent);
    _activeStrip->setGeometry(activeFrame);
    _activeStrip->setEditable(true);
    _palette = new ExtraLayoutContainer(parent);
    _palette->setGeometry(paletteFrame);
    _palette->setEditable(false);
    _activeStrip->setDelegate(this);
    _palette->setDelegate(this);
}

// Gives 12 for " 12abc", -3 for "-3" and 0 for text that does not start with a number. That 0 is
// not an error mark: fillStrips treats it like any other code.
int PaneController::leadingInteger(const QString& part) {
    // As a C reader takes it: blanks, a sign, then digits; anything else ends the number.
    qsizetype i = 0;
    while (i < part.size() && part[i].isSpace())
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == QLatin1Char('-') || part[i] == QLatin1Char('+')))
        negative = part[i++] == QLatin1Char('-');
    qint64 value = 0;
    for (; i < part.size() && part[i] >= QLatin1Char('0') && part[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (part[i].unicode() - '0');
        // Checked after every digit, so the 64-bit value cannot overflow however long the input
        // is. Too large a number is pinned to the limit of int: "99999999999" gives 2147483647.
        if (value > std::numeric_limits<int>::max())
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return int(negative ? -value : value);
}

// Takes over the candidates: each one ends up in the active strip or the palette, or is deleted if
// its strip is null. With the codes 0, 1, 2 and 6 and the list "2,0,0", the active strip gets 2
// and 0 in that order and the palette gets 1 and 6. Unknown codes are passed over.
void PaneController::fillStrips(QList<ExtraLayoutItem*> candidates, const QString& displayList,
                                ExtraLayoutContainer* active, ExtraLayoutContainer* palette) {
    if (!displayList.isEmpty()) {
        for (const QString& part : boundedCommaList(displayList, kMostStripItems, "of menu-bar items")) {
            const int code = leadingInteger(part);
            for (qsizetype i = 0; i < candidates.size(); ++i) {
                if (candidates[i]->key() != code)
                    continue;
                // Taking the item out of the list keeps it from being placed twice: a repeated
                // code finds no candidate any more. The loop has to stop right after, because the
                // removal shifts the remaining indexes.
                ExtraLayoutItem* item = candidates.takeAt(i);
                if (active)
                    active->addObject(item);
                else
                    delete item;
                break;
            }
        }
    }
    // What the stored list did not name is offered in the palette, in the order of the candidates.
    // With an empty list this is everything.
    for (ExtraLayoutItem* item : candidates) {
        if (palette)
            palette->addObject(item);
        else
            delete item;
    }
    // Done once the strips are complete, not after every added item.
    if (active)
        active->updateTextItems();
    if (palette)
        palette->updateTextItems();
}

void PaneController::numberFontSizes(OXTPopUpButton* popUp) {
    if (!popUp)
        return;
    for (int i = 0; i < popUp->count(); ++i)
        popUp->setItemData(i, 8 + i, Qt::UserRole);
}

bool PaneController::closesForItem(QWidget* item) {
    // A missing property reads as 0, which is a valid code, so callers set "key" on a layout item
    // before asking.
    return item && OptionsPopupController::sharedOptions()->checkWindowWithKey(item->property("key").toInt());
}

void PaneController::showOptionsView(QWidget* item, QWidget* view) {
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    // Both a view and an anchor are needed to show anything. If either is null the popover closes,
    // which is how items without options dismiss the previous ones.
    if (view && item)
        popover->shoWithView(view, item);
    else
        popover->close();
}

void PaneController::showOptions(QWidget* item, QWidget* view, bool override) {
    if (!item)
        return;
    // The popover knows its anchor by the anchor's "key".
    if (auto* layoutItem = qobject_cast<ExtraLayoutItem*>(item))
        layoutItem->setProperty("key", layoutItem->key());
    // Stands after the property is set because closesForItem reads it. Override skips the
    // question, so the popover can be shown again for the same item.
    if (!override && closesForItem(item))
        return;
    showOptionsView(item, view);
}

// ---- Graph panes ----

GraphPaneController::GraphControls GraphPaneController::makeGraphOptions(const QString& title,
                                                                         const QStringList& colorTitles,
                                                                         bool pieBorder, bool opacity,
                                                                         int minimumWidth, int maximumWidth) {
    GraphControls controls;
    controls.view = makeOptionsView(title);
    // The breakdown and custom colour boxes are present in both graph views, whichever colours
    // follow, so the user can switch back from either one.
    controls.showBreakdown = controls.view->addCheckbox(QStringLiteral("Show the breakdown"));
    controls.customColors = controls.view->addCheckbox(QStringLiteral("Use custom colours"));
    for (const QString& colorTitle : colorTitles)
        controls.colors.append(controls.view->addRow(colorTitle, new TooltipColorwell, 40));
    // The pie border and opacity controls are created on request. Neither network nor memory code
    // should count on them without passing true.
    if (pieBorder)
        controls.pieBorder = controls.view->addRow(QStringLiteral("Pie border:"), new TooltipColorwell, 40);
    if (opacity) {
        controls.opacity = controls.view->addRow(QStringLiteral("Opacity:"), new TooltipSlider, 100);
        controls.opacity->setRange(0.1, 1.0);
    }
    // The history graph's own part: the last 49 points.
    controls.view->addSpace(kSmallGraphOptionsCut - PaneOptionsView::kRowHeight - 4);
    controls.width = controls.view->addRow(QStringLiteral("Graph width:"), new TooltipSlider, 100);
    controls.width->setRange(minimumWidth, maximumWidth);
    controls.view->finish();
    return controls;
}

void GraphPaneController::setGraphOptions(const GraphControls& breakdown, const GraphControls& overall) {
    _breakdownControls = breakdown;
    _overallControls = overall;
    _breakdownOptions = breakdown.view;
    _overallOptions = overall.view;
}

void GraphPaneController::addGraphTargets() {
    const auto toggle = [this] { toggleGraphType(); };
    addTarget(_breakdownControls.showBreakdown, toggle);
    addTarget(_overallControls.showBreakdown, toggle);
    addTarget(_breakdownControls.customColors, toggle);
    addTarget(_overallControls.customColors, toggle);
    // The slider that moved supplies the width, not the stored setting, which may lag behind
    // during a drag.
    addTarget(_overallControls.width, [this] { updateHistoryWidthFrom(_overallControls.width); });
    addTarget(_breakdownControls.width, [this] { updateHistoryWidthFrom(_breakdownControls.width); });
    // After the width is set the strips have to lay out their items again, because a wider graph
    // moves its neighbours. The strips are looked up when the slider calls, so one that is missing
    // is skipped.
    for (OXTSlider* slider : {_overallControls.width, _breakdownControls.width}) {
        addTarget(slider, [this] {
            if (activeStrip())
                activeStrip()->layoutViews();
        });
        addTarget(slider, [this] {
            if (palette())
                palette()->layoutViews();
        });
    }
}

void GraphPaneController::enableGraphColors(bool enabled) {
    // Runs over the wells of both views, so the hidden view is already in the right state when
    // toggleGraphType brings it up.
    for (OXTColorWell* well : _breakdownControls.colors + _overallControls.colors)
        if (well)
            well->setEnabled(enabled);
}

void GraphPaneController::rememberGraphOptionFrames() {
    // A missing view gets an empty frame; graphOptionsFor returns before using it.
    _breakdownFrame = _breakdownOptions ? _breakdownOptions->geometry() : QRect();
    _overallFrame = _overallOptions ? _overallOptions->geometry() : QRect();
}

// Keeps the three preview items that toggleGraphType may need as anchors. They remain the strips'
// items and are not taken over here.
void GraphPaneController::setGraphItems(ExtraLayoutItem* history, ExtraLayoutItem* vertical,
                                        ExtraLayoutItem* pie) {
    setHistoryItem(history);
    _verticalItem = vertical;
    _pieItem = pie;
}

QWidget* GraphPaneController::graphOptionsFor(int key) {
    // The view not shown last time shows what the other one stored.
    for (OXTCheckbox* box : {_breakdownControls.customColors, _breakdownControls.showBreakdown,
                             _overallControls.customColors, _overallControls.showBreakdown})
        if (box)
            box->updateValue();
    const bool breakdown = OXTPreferences::sharedPrefs()->boolForKey(showBreakdownKey());
    QWidget* view = breakdown ? _breakdownOptions : _overallOptions;
    if (!view)
        return nullptr;
    // Starts from the remembered frame, never from the view's present one. A height of 300 becomes
    // 251 for the vertical bar or the pie on every call, instead of losing another 49 points each
    // time.
    QRect frame = breakdown ? _breakdownFrame : _overallFrame;
    if (key != 0)
        frame.setHeight(frame.height() - kSmallGraphOptionsCut);
    view->setGeometry(frame);
    // The width is the history graph's own: its row goes with the points cut off.
    const GraphControls& controls = breakdown ? _breakdownControls : _overallControls;
    // Shortening the view alone would leave the slider visible or half cut off, and a view used
    // for key 0 again needs its row back, so the visibility is set in both directions.
    controls.view->setRowVisible(controls.width, key == 0);
    return view;
}

// Swaps the popover to the view that fits the stored breakdown setting. It does not choose the
// view itself: _highlightLayoutItem asks graphOptionsFor, which reads the setting afresh.
void GraphPaneController::toggleGraphType() {
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    // Only a popover that is showing graph options switches; a closed one stays closed.
    if (!popover->isShown() ||
        (popover->shownView() != _breakdownOptions && popover->shownView() != _overallOptions))
        return;
    const int last = popover->lastKey();
    // The popover remembers a key, not an item. 0 means the history graph, the pane's pie code the
    // pie, and any other key is taken as the vertical bar, as the shown view is known to be a
    // graph view here.
    ExtraLayoutItem* held = last == 0           ? historyItem()
                            : last == pieCode() ? _pieItem.data()
                                                : _verticalItem.data();
    // The anchor is the item under the popover when it is still in a strip.
    ExtraLayoutItem* anchor = held;
    if (activeStrip())
        for (ExtraLayoutItem* item : activeStrip()->items())
            if (item->key() == (held ? held->key() : last))
                anchor = item;
    if (anchor)
        _highlightLayoutItem(anchor, activeStrip(), true);
}

} // namespace OXT_NS
