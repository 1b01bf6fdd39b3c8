/*
 * Drives the preferences window through its states and draws each one to an image file.
 * writeSnapshots shows the window and passes a callback to visitWindowStates, which selects a
 * section or opens a popover, editor or other window, waits in settled for the animations to end,
 * and then hands the state over; the callback draws it with pictureOf and saves it. The window has
 * to be built with buildWindowForPictures first. The tour works on the shared overlay and popover,
 * so what it opens there is closed and waited out before the next step.
 */
#include "Snapshot.h"

#include "AppDelegate.h"
#include "Chrome.h"
#include "Controller.h"
#include "FanSpeedSets.h"
#include "OptionsPopupController.h"
#include "OverlayController.h"
#include "PaneController.h"
#include "Sections.h"
#include "SensorsController.h"
#include "TimeController.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QStackedWidget>

namespace OXT_NS {

namespace {

// Far longer than any fade or slide takes, also on a busy machine.
constexpr int kMostSettleMs = 20000;

// The search goes through the whole object tree below each root, so an animation is noticed only
// if it has one of them as an ancestor. The roots must not be null.
bool anyAnimationRunning(const QList<QObject*>& roots) {
    for (QObject* root : roots)
        for (const QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>())
            if (animation->state() == QAbstractAnimation::Running)
                return true;
    return false;
}

// Runs the window's events until its fades and slides have ended (the overlay's, the popover's,
// the tips').
bool settled(Controller* controller) {
    OverlayController* overlay = OverlayController::sharedOverlayController();
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    const QList<QObject*> roots{controller->window(), controller, overlay, popover};
    QDeadlineTimer deadline(kMostSettleMs);
    // The body runs at least once, so events already posted are handled even when nothing is
    // animated. Each round spends up to about 20 ms on events before it looks again; false means
    // the deadline passed first.
    do {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!overlay->isFading() && !popover->isFading() && !anyAnimationRunning(roots))
            return true;
    } while (!deadline.hasExpired());
    return false;
}

QString lowerLayout(const SectionEntry& entry) {
    return QString::fromLatin1(entry.layout).toLower();
}

} // namespace

void buildWindowForPictures(Oxtal_MenusAppDelegate* delegate) {
    Controller* controller = delegate->controller();
    controller->setup();
    OverlayController::sharedOverlayController()->setParentWindow(delegate->window());
    delegate->applicationWillFinishLaunching();
    // front() needs at least one row, so the source list must be filled by this point.
    controller->selectItem(controller->sourceListeItems().front());
}

bool visitWindowStates(Oxtal_MenusAppDelegate* delegate,
                       const std::function<bool(const WindowState&)>& visit) {
    Controller* controller = delegate->controller();
    PreferencesWindow* window = controller->window();
    OverlayController* overlay = OverlayController::sharedOverlayController();
    OptionsPopupController* popover = OptionsPopupController::sharedOptions();
    bool reached = settled(controller);
    bool going = true;
    const auto show = [&](const QString& name, const QList<QWidget*>& windows) {
        // settled stands before reached in the expression so that the wait happens even after an
        // earlier state has failed; the other way round, one failure would skip all later waits.
        // Once visit has answered false, show still waits but hands out nothing more.
        reached = settled(controller) && reached;
        if (going)
            going = visit(WindowState{name, windows});
        return going;
    };
    const auto closePopover = [&] {
        popover->close();
        reached = settled(controller) && reached;
    };
    const auto closeOverlay = [&] {
        overlay->remove();
        reached = settled(controller) && reached;
    };
    const auto& rows = controller->sourceListeItems();
    // The rows and the section table are walked with the same index, so the shorter of the two
    // sets the bound.
    const int sections = std::min<int>(int(rows.size()), sectionCount());

    // Every section.
    for (int i = 0; i < sections && going; ++i) {
        controller->selectItem(rows[size_t(i)]);
        show(lowerLayout(sectionTable()[i]), {window});
    }

    // Each help the sections' buttons show, once.
    QSet<QWidget*> helpShown;
    for (int i = 0; i < sections && going; ++i) {
        controller->selectItem(rows[size_t(i)]);
        settled(controller);
        const auto buttons = window->contentTabs()->currentWidget()->findChildren<HelpButton*>();
        if (buttons.isEmpty())
            continue;
        // Only the first help button of a section is clicked. The popover's window becomes visible
        // at once, at opacity 0, so isShown can be asked right after the click; show then waits
        // for the fade.
        buttons.front()->click();
        QWidget* help = popover->isShown() ? popover->shownView() : nullptr;
        // Sections can share one help view, so views are told apart by their widget. The first one
        // found is named "popover", and a different one found later takes its section's layout as
        // prefix.
        if (help && !helpShown.contains(help)) {
            helpShown.insert(help);
            show(helpShown.size() == 1 ? QStringLiteral("popover")
                                       : lowerLayout(sectionTable()[i]) + QStringLiteral("-popover"),
                 {window, popover->window()});
        }
        // Closing also waits for the fade-out. Until that ends isShown stays true, and the next
        // section would seem to have opened a popover of its own.
        closePopover();
    }

    // The options of every item of each pane's strips, once per item code.
    for (int i = 0; i < sections && going; ++i) {
        const SectionEntry& entry = sectionTable()[i];
        auto* pane = qobject_cast<PaneController*>(controller->section(QString::fromUtf8(entry.title)));
        // Sections that are no PaneController give null here and are passed over, like panes
        // without an active strip.
        if (!pane || !pane->activeStrip())
            continue;
        controller->selectItem(rows[size_t(i)]);
        settled(controller);
        // A fresh set for each pane: the same code in two panes gives two pictures, kept apart by
        // the layout in the name. The active strip comes before the palette, so an item found in
        // both is shown from the strip.
        QSet<int> codes;
        for (ExtraLayoutContainer* strip : {pane->activeStrip(), pane->palette()}) {
            if (!strip)
                continue;
            for (ExtraLayoutItem* item : strip->items()) {
                // Testing going here lets both inner loops run out without opening anything more
                // once the visitor has ended the tour.
                if (!going || codes.contains(item->key()))
                    continue;
                // The code is noted before the item is tried, so one that opens no popover is not
                // tried again from the palette.
                codes.insert(item->key());
                pane->highlightLayoutItem(item, strip);
                if (popover->isShown())
                    show(lowerLayout(entry) + QStringLiteral("-options-%1").arg(item->key()),
                         {window, popover->window()});
                closePopover();
            }
        }
    }

    // The clock format editors, open over the time section.
    if (auto* time = dynamic_cast<TimeController*>(controller->section(QStringLiteral("Time")));
        time && going) {
        controller->selectItem(time->sourceItem());
        time->editMenubarFormat();
        show(QStringLiteral("time-format-editor"), {window});
        closeOverlay();
        // This runs even if the visitor ended the tour at the first editor; show then passes
        // nothing on, and the overlay is closed again as usual.
        time->editWorldClockFormat();
        show(QStringLiteral("time-world-format-editor"), {window});
        closeOverlay();
    }

    // The fan speed sets editor, open over the sensors section (where the SMC has fans to set).
    if (auto* sensors = dynamic_cast<SensorsController*>(controller->section(QStringLiteral("Sensors")));
        sensors && going && sensors->fanSets() && !sensors->fanSets()->editButton()->isHidden()) {
        // The condition asks isHidden and not isVisible because the section is selected only now:
        // a button inside a page that is not showing is not visible, yet not hidden either.
        controller->selectItem(sensors->sourceItem());
        sensors->fanSets()->editFanControl();
        show(QStringLiteral("sensors-fan-sets"), {window});
        closeOverlay();
    }

    if (going) {
        controller->showTips();
        show(QStringLiteral("overlay"), {window});
        closeOverlay();
    }

    if (going) {
        controller->selectItem(rows.front());
        delegate->aboutWindow()->show();
        // Only the about window is listed, so the preferences window behind it stays out of the
        // picture.
        show(QStringLiteral("about"), {delegate->aboutWindow()});
        delegate->aboutWindow()->hide();
    }
    // A tour ended early by the visitor still counts as reached if every wait recorded so far
    // succeeded.
    return reached;
}

QImage pictureOf(const WindowState& state) {
    // The canvas is the union of the windows in screen coordinates. A window of 800 by 600 at
    // (100, 80) and one of 250 by 300 at (850, 200) give a canvas of 1000 by 600, with the second
    // drawn at (750, 120).
    QRect canvas;
    for (QWidget* shown : state.windows)
        canvas |= QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size());
    QImage picture(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // Each window is grabbed by itself, since grabbing a widget leaves out child widgets that are
    // windows of their own, such as the popover. List order is stacking order: later ones cover
    // earlier ones.
    for (QWidget* shown : state.windows)
        painter.drawPixmap(shown->mapToGlobal(QPoint(0, 0)) - canvas.topLeft(), shown->grab());
    return picture;
}

QStringList writeSnapshots(Oxtal_MenusAppDelegate* delegate, const QString& folder, bool* ok) {
    bool written = QDir().mkpath(folder);
    QStringList files;
    PreferencesWindow* window = delegate->controller()->window();
    // The window is activated before the tour because the title bar buttons and text fields are
    // drawn differently while the application is inactive.
    window->show();
    window->activateWindow();
    const bool reached = visitWindowStates(delegate, [&](const WindowState& state) {
        const QString path = QDir(folder).filePath(state.name + QStringLiteral(".png"));
        if (pictureOf(state).save(path))
            files.append(path);
        else
            written = false;
        // A failed save does not end the tour: the other pictures are still written, and the
        // failure shows in ok and in the missing path.
        return true;
    });
    if (ok)
        *ok = written && reached;
    return files;
}

} // namespace OXT_NS
