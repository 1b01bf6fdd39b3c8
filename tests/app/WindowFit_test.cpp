// Everything the preferences window shows fits: in every state of the snapshot tour (each
// section, each help and options popover, the clock format editors and the fan speed sets editor
// in the overlay, the tips, the about window) every control lies inside its container, and every
// title, label, checkbox, pop-up item and button shows its whole text, neither elided nor cut.
// The tests run again on a screen of twice the pixels (QT_SCALE_FACTOR=2), and on a machine with
// sensors and fans as on one without.

#include "support/MenuExtraTestSupport.h"
#include "support/TestEnvironment.h"

#include "AppDelegate.h"
#include "Chrome.h"
#include "OptionsPopupController.h"
#include "PreferenceControls.h"
#include "Snapshot.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

QString described(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* popUp = qobject_cast<const QComboBox*>(widget))
        text = popUp->currentText();
    QString name = QString::fromLatin1(widget->metaObject()->className()).section(QStringLiteral("::"), -1);
    if (!widget->objectName().isEmpty())
        name += QStringLiteral(" ") + widget->objectName();
    if (!text.isEmpty())
        name += QStringLiteral(" \"") + text + QStringLiteral("\"");
    return name;
}

QString rectText(const QRect& r) {
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A widget that a scroll area moves under its viewport may reach past it.
bool scrolledContent(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

// Where the widget's text must fit and how wide it is; nothing when it shows no text of its own.
struct TextFit {
    QString text;
    int needed = 0;
    int room = 0;
};

QList<TextFit> textsOf(QWidget* widget) {
    QList<TextFit> texts;
    const QFontMetrics control(controlFont());
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
            return texts;
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        if (label->wordWrap()) {
            // Wrapped: every line within the label's height.
            texts.append({label->text(), label->heightForWidth(label->width()), label->height()});
        } else {
            const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, 100000, 100000),
                                                                   int(label->alignment()), label->text());
            texts.append({label->text(), needed.width(), room.width()});
            texts.append(
                {label->text() + QStringLiteral(" (height)"), label->fontMetrics().height(), room.height()});
        }
    } else if (auto* popUp = qobject_cast<OXTPopUpButton*>(widget)) {
        // Any item may be the chosen one: its title between the left cap and the arrows.
        for (int i = 0; i < popUp->count(); ++i)
            if (!popUp->itemText(i).isEmpty())
                texts.append(
                    {popUp->itemText(i), control.horizontalAdvance(popUp->itemText(i)), popUp->width() - 27});
    } else if (auto* box = qobject_cast<OXTCheckbox*>(widget)) {
        // The title right of the box.
        if (!box->text().isEmpty())
            texts.append({box->text(), control.horizontalAdvance(box->text()), box->width() - 22});
    } else if (auto* button = qobject_cast<OXTButton*>(widget)) {
        if (!button->text().isEmpty())
            texts.append({button->text(), control.horizontalAdvance(button->text()), button->width() - 10});
    }
    return texts;
}

// What does not fit in one window of a state.
QStringList misfits(QWidget* window) {
    QStringList found;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        QWidget* parent = widget->parentWidget();
        QRect room = parent->rect();
        // The popover's views stand between its panel's edges, 22 points in on either side.
        if (qobject_cast<UmbraxTooltip*>(parent))
            room = QRect(22, 0, OptionsPopupController::kWidth - 44, parent->height());
        if (!scrolledContent(widget) && !room.contains(widget->geometry()))
            found << QStringLiteral("%1 at %2 reaches past %3 %4")
                         .arg(described(widget), rectText(widget->geometry()), described(parent),
                              rectText(room));
        for (const TextFit& fit : textsOf(widget))
            if (fit.needed > fit.room)
                found << QStringLiteral("%1: \"%2\" needs %3 points, has %4")
                             .arg(described(widget), fit.text)
                             .arg(fit.needed)
                             .arg(fit.room);
    }
    return found;
}

struct Machine {
    const char* name;
    const char* fixture; // under tests/fixtures/machines, or none
};

class WindowFitTest : public ::testing::TestWithParam<Machine> {
protected:
    void SetUp() override {
        stageResourceBundle(home);
        if (GetParam().fixture)
            qputenv(
                "OXTAL_SYSROOT",
                fixturePath(QStringLiteral("machines/") + QLatin1String(GetParam().fixture)).toLocal8Bit());
        else
            qputenv("OXTAL_SYSROOT", emptyMachine.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("OXTAL_SYSROOT"); }

    ScopedHome home;
    QTemporaryDir emptyMachine;
};

} // namespace

TEST_P(WindowFitTest, EveryControlAndTextFitsInEveryState) {
    Oxtal_MenusAppDelegate delegate;
    buildWindowForPictures(&delegate);
    delegate.window()->show();
    QStringList states;
    const bool reached = visitWindowStates(&delegate, [&](const WindowState& state) {
        states << state.name;
        for (QWidget* window : state.windows)
            for (const QString& misfit : misfits(window))
                ADD_FAILURE() << qPrintable(state.name) << ": " << qPrintable(misfit);
        return true;
    });
    EXPECT_TRUE(reached);
    for (const char* name : {"general", "popover", "disks-options-0", "network-options-0",
                             "battery-options-0", "time-format-editor", "sensors-fan-sets", "about"})
        EXPECT_TRUE(states.contains(QLatin1String(name))) << name << " was not shown";
}

INSTANTIATE_TEST_SUITE_P(Machines, WindowFitTest,
                         ::testing::Values(Machine{"Laptop", "laptop"}, Machine{"NoSensors", nullptr}),
                         [](const ::testing::TestParamInfo<Machine>& info) {
                             return std::string(info.param.name);
                         });
