#include "Snapshot.h"

#include "AppDelegate.h"
#include "Chrome.h"
#include "Controller.h"
#include "OptionsPopupController.h"
#include "OverlayController.h"
#include "Sections.h"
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

    controller->selectItem(rows.front());
    const auto buttons = window->contentTabs()->currentWidget()->findChildren<HelpButton*>();
    if (!buttons.isEmpty()) {
        OptionsPopupController* popover = OptionsPopupController::sharedOptions();
        popover->shoWithView(nullptr, buttons.front());
        settle();
        // The popover is a window of its own: laid over the main window's picture, which
        // grows where it reaches past the window.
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
        const QString path = QDir(folder).filePath(QStringLiteral("popover.png"));
        if (picture.save(path))
            files.append(path);
        else
            written = false;
        OptionsPopupController::sharedOptions()->close();
        settle();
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
