#include "Snapshot.h"

#include "AppDelegate.h"
#include "Chrome.h"
#include "Controller.h"
#include "OptionsPopupController.h"
#include "OverlayController.h"
#include "PaneController.h"
#include "FanSpeedSets.h"
#include "Sections.h"
#include "SensorsController.h"
#include "TimeController.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QStackedWidget>

namespace OXT_NS {

namespace {

// Long enough for the fades and slides to end.
void settle(int ms = 600) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

QStringList writeSnapshots(Oxtal_MenusAppDelegate* delegate, const QString& folder, bool* ok) {
    bool written = QDir().mkpath(folder);
    QStringList files;
    auto save = [&](QWidget* widget, const QString& name) {
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (widget->grab().save(path))
            files.append(path);
        else
            written = false;
    };
    Controller* controller = delegate->controller();
    PreferencesWindow* window = controller->window();
    window->show();
    window->activateWindow();
    settle(200);
    const auto& rows = controller->sourceListeItems();
    for (size_t i = 0; i < rows.size(); ++i) {
        controller->selectItem(rows[i]);
        settle(150);
        save(window, QString::fromLatin1(sectionTable()[i].layout).toLower());
    }

    // The popover is a window of its own: laid over the main window's picture, which grows
    // where it reaches past the window.
    const auto savePopover = [&](const QString& name) {
        OptionsPopupController* popover = OptionsPopupController::sharedOptions();
        settle();
        const QPixmap base = window->grab();
        const QRect popoverFrame(window->mapFromGlobal(popover->window()->pos()), popover->window()->size());
        const QRect canvas = QRect(QPoint(0, 0), base.size()).united(popoverFrame);
        QPixmap picture(canvas.size());
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            painter.drawPixmap(-canvas.topLeft(), base);
            painter.drawPixmap(popoverFrame.topLeft() - canvas.topLeft(), popover->window()->grab());
        }
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (picture.save(path))
            files.append(path);
        else
            written = false;
        popover->close();
        settle();
    };

    controller->selectItem(rows.front());
    const auto buttons = window->contentTabs()->currentWidget()->findChildren<HelpButton*>();
    if (!buttons.isEmpty()) {
        OptionsPopupController::sharedOptions()->shoWithView(nullptr, buttons.front());
        savePopover(QStringLiteral("popover"));
    }

    // Each module pane with the options of the first item after the label in its menu-bar strip.
    for (size_t i = 0; i < rows.size(); ++i) {
        const SectionEntry& entry = sectionTable()[i];
        auto* pane = qobject_cast<PaneController*>(controller->section(QString::fromUtf8(entry.title)));
        if (!pane || !pane->activeStrip())
            continue;
        ExtraLayoutItem* shown = nullptr;
        for (ExtraLayoutItem* item : pane->activeStrip()->items())
            if (!shown && item->key() != 100)
                shown = item;
        if (!shown)
            continue;
        controller->selectItem(rows[i]);
        settle(150);
        pane->highlightLayoutItem(shown, pane->activeStrip());
        if (OptionsPopupController::sharedOptions()->isShown())
            savePopover(QString::fromLatin1(entry.layout).toLower() + QStringLiteral("-options"));
    }

    // The menu-bar clock's format editor, open over the time section.
    if (auto* time = dynamic_cast<TimeController*>(controller->section(QStringLiteral("Time")))) {
        controller->selectItem(time->sourceItem());
        settle(150);
        time->editMenubarFormat();
        settle();
        save(window, QStringLiteral("time-format-editor"));
        OverlayController::sharedOverlayController()->remove();
        settle();
    }

    // The fan speed sets editor, open over the sensors section (where the SMC has fans to set).
    if (auto* sensors = dynamic_cast<SensorsController*>(controller->section(QStringLiteral("Sensors")));
        sensors && sensors->fanSets() && !sensors->fanSets()->editButton()->isHidden()) {
        controller->selectItem(sensors->sourceItem());
        settle(150);
        sensors->fanSets()->editFanControl();
        settle();
        save(window, QStringLiteral("sensors-fan-sets"));
        OverlayController::sharedOverlayController()->remove();
        settle();
    }

    controller->showTips();
    settle();
    save(window, QStringLiteral("overlay"));
    OverlayController::sharedOverlayController()->remove();
    settle();

    delegate->aboutWindow()->show();
    settle(150);
    save(delegate->aboutWindow(), QStringLiteral("about"));
    delegate->aboutWindow()->hide();
    if (ok)
        *ok = written;
    return files;
}

} // namespace OXT_NS
