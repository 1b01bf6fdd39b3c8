#include "PaneController.h"

#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "OptionsPopupController.h"
#include "PreferenceControls.h"

#include <limits>

namespace OXT_NS {

namespace {

constexpr int kSmallGraphOptionsCut = 49;

} // namespace

PaneController::PaneController(const char* layout) : ModuleSectionController(layout) {}

void PaneController::postNotificationWithKey(const QString& key) {
    postNotificationWithKey(key, QString());
}

void PaneController::postNotificationWithKey(const QString& key, const QString& resetWord) {
    QVariantMap info{{QStringLiteral("key"), key}};
    if (!resetWord.isEmpty())
        info.insert(QStringLiteral("resetKey"), resetWord);
    DistributedNotificationCenter::defaultCenter()->postNotification(settingsNotification(), info);
}

void PaneController::resetTextAttributes() {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    for (const QString& key : textAttributeKeys())
        prefs->resetValueForKey(key);
}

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
    for (ExtraLayoutContainer* strip : all)
        strip->updateTextItems();
    for (ExtraLayoutContainer* strip : all)
        strip->redisplay();
}

void PaneController::updateHistoryWidth() {
    const QString key = graphWidthKey();
    if (!key.isEmpty()) {
        const int width = int(OXTPreferences::sharedPrefs()->integerForKey(key));
        if (_historyItem)
            _historyItem->setWidth(width);
        // A history graph dragged in from the palette is the palette's copy: it follows as well.
        for (ExtraLayoutContainer* strip : strips())
            for (ExtraLayoutItem* item : strip->items())
                if (item->key() == 0 && item != _historyItem)
                    item->setWidth(width);
    }
    toggleGraphType();
}

void PaneController::layoutContainerChangedValue(ExtraLayoutContainer* container) {
    if (!container || container != _activeStrip)
        return;
    const QString key = displayModeKey();
    if (key.isEmpty())
        return;
    OXTPreferences::sharedPrefs()->setObject(container->preferenceValue(), key);
    postNotificationWithKey(displayModeNotificationKey());
    if (updatesOptionsOnStore())
        updateOptions();
}

void PaneController::highlightLayoutItem(ExtraLayoutItem* item, ExtraLayoutContainer* container) {
    SectionController::highlightLayoutItem(item, container);
}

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
        if (value > std::numeric_limits<int>::max())
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return int(negative ? -value : value);
}

void PaneController::fillStrips(QList<ExtraLayoutItem*> candidates, const QString& displayList,
                                ExtraLayoutContainer* active, ExtraLayoutContainer* palette) {
    if (!displayList.isEmpty()) {
        for (const QString& part : displayList.split(QLatin1Char(','))) {
            const int code = leadingInteger(part);
            for (qsizetype i = 0; i < candidates.size(); ++i) {
                if (candidates[i]->key() != code)
                    continue;
                ExtraLayoutItem* item = candidates.takeAt(i);
                if (active)
                    active->addObject(item);
                else
                    delete item;
                break;
            }
        }
    }
    for (ExtraLayoutItem* item : candidates) {
        if (palette)
            palette->addObject(item);
        else
            delete item;
    }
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
    return item && OptionsPopupController::sharedOptions()->checkWindowWithKey(item->property("key").toInt());
}

void PaneController::showOptionsView(QWidget* item, QWidget* view) {
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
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
    if (!override && closesForItem(item))
        return;
    showOptionsView(item, view);
}

// ---- Graph panes ----

void GraphPaneController::setGraphOptions(QWidget* breakdown, QWidget* overall) {
    _breakdownOptions = breakdown;
    _overallOptions = overall;
}

void GraphPaneController::rememberGraphOptionFrames() {
    _breakdownFrame = _breakdownOptions ? _breakdownOptions->geometry() : QRect();
    _overallFrame = _overallOptions ? _overallOptions->geometry() : QRect();
}

void GraphPaneController::setGraphItems(ExtraLayoutItem* history, ExtraLayoutItem* vertical,
                                        ExtraLayoutItem* pie) {
    setHistoryItem(history);
    _verticalItem = vertical;
    _pieItem = pie;
}

QWidget* GraphPaneController::graphOptionsFor(int key) {
    const bool breakdown = OXTPreferences::sharedPrefs()->boolForKey(showBreakdownKey());
    QWidget* view = breakdown ? _breakdownOptions : _overallOptions;
    if (!view)
        return nullptr;
    QRect frame = breakdown ? _breakdownFrame : _overallFrame;
    if (key != 0)
        frame.setHeight(frame.height() - kSmallGraphOptionsCut);
    view->setGeometry(frame);
    return view;
}

void GraphPaneController::toggleGraphType() {
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    // Only a popover that is showing graph options switches; a closed one stays closed.
    if (!popover->isShown() ||
        (popover->shownView() != _breakdownOptions && popover->shownView() != _overallOptions))
        return;
    const int last = popover->lastKey();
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
