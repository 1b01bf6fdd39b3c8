#pragma once

// What every module's settings pane does the same way. A pane binds each of its controls to one
// preference key (`addPrefKey`): the control stores the key, announces it with the pane's
// settings notification and then calls the pane back (drop the cached text attributes, refresh
// the strips, a pane operation), in that order. It splits the module's display list into the
// active strip (the items shown in the menu bar, left to right) and the palette (the rest),
// stores the active strip after every edit, and shows an item's options in the shared popover
// when the item is clicked. Graph panes also keep their history preview as wide as the stored
// graph width. Main thread only.

#include "OXTNamespace.h"

#include "ExtraLayoutContainer.h"
#include "Sections.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;

namespace OXT_NS {

class OXTCheckbox;
class OXTColorWell;
class OXTPopUpButton;
class OXTSlider;
class TooltipCheckbox;

// An options view of the popover: 204 points wide, rows of a light title and a dark control from
// the top. `finish` lays the rows out and gives the view their height.
class PaneOptionsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 204;
    static constexpr int kRowHeight = 26;
    // The narrowest column of the titles; the controls beside them start 4 points after it.
    static constexpr int kTitleWidth = 96;

    explicit PaneOptionsView(const QString& title, QWidget* parent = nullptr);
    // Places `control` (the view takes it) `width` wide beside `title`; 0 keeps its size hint. A
    // pop-up is never narrower than its longest item. The titles' column is as wide as the
    // longest title beside a control; a control too wide to stand beside its title goes under it.
    template <typename Control> Control* addRow(const QString& title, Control* control, int width = 0) {
        placeRow(title, control, width);
        return control;
    }
    // A colour well beside `title`, named after the key it is bound to.
    OXTColorWell* addWell(const QString& title, const QString& key);
    TooltipCheckbox* addCheckbox(const QString& title);
    // Leaves `points` empty.
    void addSpace(int points) { _rows.push_back({nullptr, nullptr, 0, points}); }
    void finish();
    // Shows or hides the row of `control` with its title (its place stays).
    void setRowVisible(QWidget* control, bool visible);

private:
    struct Row {
        QLabel* title;
        QWidget* control;
        int width;
        int space;
    };
    void placeRow(const QString& title, QWidget* control, int width);
    static int textWidth(const QLabel* title);
    int titleColumn() const;
    int _top = 0;
    std::vector<Row> _rows;
};

// A pane's ground under its token lists: a token of an editable list dropped here is removed
// from the list; nothing else is taken.
class PaneDropBackground : public QWidget {
    Q_OBJECT
public:
    explicit PaneDropBackground(QWidget* parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class PaneController : public ModuleSectionController, public ExtraLayoutContainerDelegate {
    Q_OBJECT
public:
    using Operation = std::function<void()>;

    // Binds `control` (a bound checkbox, pop-up, slider or colour well; nothing for none) to
    // `key` with the reset word `resetWord` (empty for none) and the pane's notification; then
    // adds, in this order, `resetTextAttributes` when `text`, `updateLayoutSelectors` when
    // `layout`, and `selector` when given, as the control's targets.
    template <typename Control>
    void addPrefKey(const QString& key, const QString& resetWord, Control* control, bool text, bool layout,
                    Operation selector = {}) {
        if (!control)
            return;
        control->setPrefKey(key);
        control->setNotificationKey(resetWord);
        control->setNotificationName(settingsNotification());
        if (text)
            control->addTarget(this, [this](QWidget*) { resetTextAttributes(); });
        if (layout)
            control->addTarget(this, [this](QWidget*) { updateLayoutSelectors(); });
        if (selector)
            control->addTarget(this, [selector = std::move(selector)](QWidget*) { selector(); });
    }
    // Adds a later target to a bound control (runs after those `addPrefKey` added).
    template <typename Control> void addTarget(Control* control, Operation operation) {
        if (control && operation)
            control->addTarget(this, [operation = std::move(operation)](QWidget*) { operation(); });
    }

    // The pane's notification, no object, delivered at once, with {"key"} (and "resetKey" when
    // a reset word is given).
    void postNotificationWithKey(const QString& key);
    void postNotificationWithKey(const QString& key, const QString& resetWord);

    // Drops the store's cached text attributes of `textAttributeKeys`, in order.
    virtual void resetTextAttributes();
    // `updateTextItems` on every strip, then `redisplay` on every strip, in `strips` order.
    virtual void updateLayoutSelectors();
    // Builds the previews and fills the strips from the display list.
    virtual void setupLayoutItems() {}
    // Re-shows the graph options after a change of graph kind (graph panes).
    virtual void toggleGraphType() {}
    // The history preview takes the stored graph width, then `toggleGraphType`.
    virtual void updateHistoryWidth();
    // The same with the width a slider shows while it moves (it stores only when let go).
    void updateHistoryWidthFrom(OXTSlider* slider);

    // ---- Strip callbacks ----
    // The active strip changed: store its display list under `displayModeKey`, post
    // `displayModeNotificationKey`, then `updateOptions` (unless `updatesOptionsOnStore` is off).
    // The palette's changes are not stored.
    void layoutContainerChangedValue(ExtraLayoutContainer* container) override;
    void highlightLayoutItem(ExtraLayoutItem* item, ExtraLayoutContainer* container) override;
    void removeTooltip() override { SectionController::removeTooltip(); }
    void beganDrag(ExtraLayoutContainer* container) override { SectionController::beganDrag(container); }
    using SectionController::highlightLayoutItem;

    ExtraLayoutContainer* activeStrip() const { return _activeStrip; }
    ExtraLayoutContainer* palette() const { return _palette; }
    ExtraLayoutItem* historyItem() const { return _historyItem; }

    // Fills `active` from the display list `displayList` ("100,0,2") and `palette` with the
    // candidates left over, in candidate order: each part's leading number picks the first
    // candidate with that code still unused (a part with no number reads 0; a code that picks
    // nothing is skipped). Then `updateTextItems` on the active strip, then the palette.
    static void fillStrips(QList<ExtraLayoutItem*> candidates, const QString& displayList,
                           ExtraLayoutContainer* active, ExtraLayoutContainer* palette);
    // The leading decimal integer of a display-list part (0 without one).
    static int leadingInteger(const QString& part);
    // Gives the items of a font-size pop-up the point sizes 8, 9, 10 … as represented objects.
    static void numberFontSizes(OXTPopUpButton* popUp);

protected:
    explicit PaneController(const char* layout);

    // The store's cache entries of the text attributes the pane's previews use.
    virtual QStringList textAttributeKeys() const { return {}; }
    // The strips `updateLayoutSelectors` visits, in order (default: active strip, palette).
    virtual QList<ExtraLayoutContainer*> strips() const;
    // The module's display key and the key its change is announced with.
    virtual QString displayModeKey() const { return {}; }
    virtual QString displayModeNotificationKey() const { return displayModeKey(); }
    virtual bool updatesOptionsOnStore() const { return true; }
    // The stored graph width of the history preview.
    virtual QString graphWidthKey() const { return {}; }

    // Makes the two strips in `parent` at `activeFrame` and `paletteFrame` (the palette is not
    // editable) with the pane as their delegate.
    void makeStrips(QWidget* parent, const QRect& activeFrame, const QRect& paletteFrame);
    void setHistoryItem(ExtraLayoutItem* item) { _historyItem = item; }
    // The "Menu bar" panel at `y` of the content area with the two strips and a hint; answers
    // its bottom edge.
    int makeMenuBarGroup(QWidget* content, int y);
    // An options view the pane keeps (the popover only borrows it); deleted with the pane.
    PaneOptionsView* makeOptionsView(const QString& title);
    // A bound checkbox of the pane at `y` of `parent`.
    OXTCheckbox* makeCheckbox(QWidget* parent, const QString& title, int x, int y);
    // A font-size pop-up of the sizes 8 to 16 (numbered by `numberFontSizes` at set-up).
    static OXTPopUpButton* makeFontSizePopUp();

    // The option popover for `item`: unless `override`, a second click on the item closes it;
    // otherwise `view` is shown under the item, or with no view the popover closes.
    void showOptions(QWidget* item, QWidget* view, bool override);
    // The popover's own check (true when it was open for the item and closed now).
    static bool closesForItem(QWidget* item);
    // Shows `view` under `item` (no view: closes the popover).
    static void showOptionsView(QWidget* item, QWidget* view);

public:
    ~PaneController() override;

private:
    std::vector<QPointer<QWidget>> _optionsViews;
    QPointer<ExtraLayoutContainer> _activeStrip;
    QPointer<ExtraLayoutContainer> _palette;
    QPointer<ExtraLayoutItem> _historyItem;
    void applyHistoryWidth(int width);
};

// A pane whose graph items have a breakdown and an overall options view (CPU, memory): the graph
// items' options are the breakdown view when the module's show-breakdown key is set, else the
// overall view, each at its frame from the layout and 49 points less high for every graph but the
// history graph.
class GraphPaneController : public PaneController {
    Q_OBJECT
public:
    // Shows the graph options of the item the popover was last shown for, switching views.
    void toggleGraphType() override;

    QWidget* breakdownOptions() const { return _breakdownOptions; }
    QWidget* overallOptions() const { return _overallOptions; }
    ExtraLayoutItem* verticalItem() const { return _verticalItem; }
    ExtraLayoutItem* pieItem() const { return _pieItem; }

    // The graph options view for item `key`, framed for it (nothing when absent); the switches
    // of both views show the stored state first.
    QWidget* graphOptionsFor(int key);

    // The controls of one graph options view.
    struct GraphControls {
        PaneOptionsView* view = nullptr;
        OXTCheckbox* showBreakdown = nullptr;
        OXTCheckbox* customColors = nullptr;
        QList<OXTColorWell*> colors;
        OXTColorWell* pieBorder = nullptr;
        OXTSlider* opacity = nullptr;
        OXTSlider* width = nullptr;
    };

protected:
    using PaneController::PaneController;

    // A graph options view: the two switches, a well per colour title, the pie border and the
    // opacity when asked for, and last the history graph's width slider (`minimumWidth` to
    // `maximumWidth`), in the 49 points the bar and the pie leave out.
    GraphControls makeGraphOptions(const QString& title, const QStringList& colorTitles, bool pieBorder,
                                   bool opacity, int minimumWidth, int maximumWidth);

    virtual QString showBreakdownKey() const = 0;
    // The display-item code of the pie.
    virtual int pieCode() const = 0;

    // The two graph views: their frames are remembered by `rememberGraphOptionFrames`.
    void setGraphOptions(const GraphControls& breakdown, const GraphControls& overall);
    // The targets of the graph views' controls, after their bindings: both show-breakdown and
    // both custom-colour switches (breakdown first) `toggleGraphType`; the overall, then the
    // breakdown width slider `updateHistoryWidth`; then each of them, overall first, lays out
    // the active strip and then the palette again.
    void addGraphTargets();
    // Enables the graph colour wells of both views (the pie border stays).
    void enableGraphColors(bool enabled);
    // Remembers the option views' frames as the layout gave them (empty for an absent view).
    void rememberGraphOptionFrames();
    void setGraphItems(ExtraLayoutItem* history, ExtraLayoutItem* vertical, ExtraLayoutItem* pie);

private:
    GraphControls _breakdownControls, _overallControls;
    QPointer<QWidget> _breakdownOptions, _overallOptions;
    QRect _breakdownFrame, _overallFrame;
    QPointer<ExtraLayoutItem> _verticalItem, _pieItem;
};

} // namespace OXT_NS
