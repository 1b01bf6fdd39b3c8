/*
 * Renders menu rows, text fields and menu buttons off screen and checks their pixels and state. A
 * row hands its highlight to the children that have one, and they change colours by it, while a
 * menu button also needs an action before it shows the selection. Text fields keep the whole value
 * and shorten just what is drawn. The localization test walks a tree of widgets with the bundle
 * and language overridden for the whole process, so it has to undo both and reset the translations
 * afterwards.
 */
#include "StatInterfaceView.h"

#include "Bundle.h"
#include "DrawingSupport.h"
#include "OXTLocalizedString.h"
#include "StatInterfaceMenuButton.h"
#include "StatInterfaceTextField.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// The two ends of the selection's gradient, kLight at the top row and kDark at the bottom one.
const QColor kLight = QColor::fromRgbF(0.318f, 0.439f, 0.965f);
const QColor kDark = QColor::fromRgbF(0.102f, 0.263f, 0.953f);

// True once one pixel of the area is close enough to the colour. The edges of a QRect are
// inclusive, so QRect(15, 0, 80, 15) covers columns 15 to 94, and the area has to lie inside the
// image.
bool anyPixelNear(const QImage& image, const QRect& area, const QColor& colour, double tolerance = 0.04) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), colour, tolerance))
                return true;
    return false;
}

class Rows : public DrawingTest {};

// One combination of the three switches, and whether the selection is painted for it.
struct SelectionCase {
    bool highlightable;
    bool highlighted;
    bool flipped;
    bool painted;
};

class Selection : public Rows, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(Selection, PaintsOnlyWhenHighlightableAndHighlightedLightAtTheTop) {
    const SelectionCase c = GetParam();
    // Held by the base type, so the same checks run on both kinds of row.
    std::unique_ptr<StatInterfaceView> row =
        c.flipped ? std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, 225, 15))
                  : std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 15));
    row->setHighlightable(c.highlightable);
    row->setHighlighted(c.highlighted);
    const QImage image = render(*row);
    if (!c.painted) {
        // Nothing else paints in an empty row, so its middle must stay fully transparent.
        EXPECT_EQ(pixel(image, 100, 7).alpha(), 0);
        return;
    }
    EXPECT_TRUE(near(pixel(image, 100, 0), kLight, 0.03));
    // Row 14 is the last of the 15. The flipped case goes through the same checks, so flipping
    // must not turn the gradient over.
    EXPECT_TRUE(near(pixel(image, 100, 14), kDark, 0.03));
    // The colour changes from top to bottom alone, so both ends of one line have to match.
    EXPECT_TRUE(near(pixel(image, 0, 7), pixel(image, 224, 7), 0.01));
}

INSTANTIATE_TEST_SUITE_P(States, Selection,
                         ::testing::Values(SelectionCase{true, true, false, true},
                                           SelectionCase{true, true, true, true},
                                           SelectionCase{true, false, false, false},
                                           SelectionCase{false, true, true, false}),
                         [](const auto& info) {
                             std::string name;
                             // Puts an underscore before each word but the first, so the second
                             // case becomes highlightable_highlighted_flipped.
                             const auto add = [&name](bool on, const char* word) {
                                 if (on)
                                     name += (name.empty() ? "" : "_") + std::string(word);
                             };
                             add(info.param.highlightable, "highlightable");
                             add(info.param.highlighted, "highlighted");
                             add(info.param.flipped, "flipped");
                             // A test name may not be empty, so a case with no switch on would
                             // need a word of its own.
                             return name.empty() ? std::string("plain") : name;
                         });

TEST_F(Rows, HighlightReachesTheDirectSubviewsThatHaveOne) {
    StatInterfaceView row(QRect(0, 0, 225, 15));
    row.setHighlightable(true);
    auto* text = new StatInterfaceTextField(&row);
    QPalette colours = text->palette();
    colours.setColor(QPalette::WindowText, Qt::red);
    // Set before awakeFromNib(), and the colour that has to come back when the highlight ends.
    text->setPalette(colours); // as a layout sets it
    awakeFromNib(&row);
    // This and the following children are added after awakeFromNib(), so the row has to find its
    // children when the highlight changes and not once at the start.
    auto* button = new StatInterfaceMenuButton(QRect(0, 0, 225, 15), QStringLiteral("Row"), &row);
    auto* plain = new QLabel(&row);
    auto* inner = new StatInterfaceView(QRect(0, 0, 10, 10), &row);
    auto* below = new StatInterfaceTextField(inner);

    row.setHighlighted(true);
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(button->cell()->highlighted2());
    EXPECT_TRUE(button->cell()->isHighlighted());
    EXPECT_TRUE(inner->highlighted());
    EXPECT_TRUE(below->highlighted()); // passed on by its own row
    // Setting an unknown property by name would create it on the label, so an invalid one shows
    // that the row left the label alone.
    EXPECT_FALSE(plain->property("highlighted").isValid());

    row.setHighlighted(false);
    // White has to give way to the red from before the highlight, not to a default colour.
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(button->cell()->highlighted2());
}

TEST_F(Rows, ATextFieldShowsANullTextAsEmpty) {
    StatInterfaceTextField text;
    text.setStringValue(QStringLiteral("12 %"));
    text.setStringValue(QString());
    EXPECT_TRUE(text.text().isEmpty());
    // Empty and null are different for a QString: the field turns the null into an empty text, so
    // callers do not get a null back.
    EXPECT_FALSE(text.stringValue().isNull());
}

TEST_F(Rows, ATextFieldShowsMarkupLiterally) {
    // A process may be called anything, markup included.
    StatInterfaceTextField text;
    text.setStringValue(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(text.textFormat(), Qt::PlainText);
    // Two labels to measure against: one shows the tags as letters, the other takes them as
    // formatting and shows a bold x. The field must be as wide as the first and wider than the
    // second.
    QLabel literal;
    literal.setTextFormat(Qt::PlainText);
    literal.setText(QStringLiteral("<b>x</b>"));
    QLabel marked(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(text.sizeHint(), literal.sizeHint());
    EXPECT_GT(text.sizeHint().width(), marked.sizeHint().width());
}

TEST_F(Rows, ATextThatDoesNotFitEndsInAnEllipsisAfterAWholeLetter) {
    // The name row's field of the network dropdown, its name in bold.
    StatInterfaceTextField name;
    name.setGeometry(0, 0, 100, 16);
    QFont bold = name.font();
    // A size in pixels does not depend on the screen's resolution, so the text is too long for the
    // 100 points on any usual screen.
    bold.setPixelSize(11);
    bold.setBold(true);
    name.setFont(bold);
    const QString full = QStringLiteral("Ethernet - enp0s31f6");
    name.setStringValue(full);
    const QString shown = name.shownText();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without its last character, the ellipsis, the shown text must be a start of the full one, so
    // no letter is dropped from the middle or replaced.
    EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(name.fontMetrics().horizontalAdvance(shown), 100);
    EXPECT_EQ(name.stringValue(), full); // the value itself is whole
    // What is drawn is the shortened text, as a label showing it draws it.
    QLabel same;
    same.setTextFormat(Qt::PlainText);
    same.setGeometry(name.geometry());
    same.setFont(bold);
    // The label gets the text already shortened, with the same font and geometry, so the two
    // pictures must agree pixel for pixel.
    same.setText(shown);
    const QImage drawn = render(name);
    keepPicture(drawn, QStringLiteral("elided-name.png"));
    EXPECT_EQ(drawn, render(same));

    // A text that fits, one of several lines and a value aligned right that fits are drawn as
    // they are; one aligned right that does not fit keeps its start.
    name.setStringValue(QStringLiteral("Wi-Fi"));
    EXPECT_EQ(name.shownText(), QStringLiteral("Wi-Fi"));
    name.setStringValue(QStringLiteral("two\nlines that are too long for the row"));
    // The text has a line break and is too long for the field, and must still come back
    // unshortened.
    EXPECT_EQ(name.shownText(), name.stringValue());
    StatInterfaceTextField value;
    value.setGeometry(0, 0, 80, 15);
    value.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value.setStringValue(QStringLiteral("1.2 MB/s"));
    EXPECT_EQ(value.shownText(), value.stringValue());
    value.setStringValue(QStringLiteral("1234567.8 MB/s"));
    // Right alignment must not move the cut to the front: the leading digits stay and the ellipsis
    // comes at the end.
    EXPECT_TRUE(value.shownText().startsWith(QStringLiteral("12"))) << value.shownText().toStdString();
    EXPECT_TRUE(value.shownText().endsWith(QChar(0x2026)));
}

TEST_F(Rows, LocalizationTranslatesTextsAndTitlesAndLeavesEmptyOnesButDescendsIntoThem) {
    // Reset first, so that tables loaded by an earlier test are not used in place of the
    // fixture's.
    OXTTranslations::resetSharedTranslations();
    Bundle::setResourcesOverride(fixturePath("drawing/Resources"));
    setUserLanguagesOverride(QStringList{"de"});

    StatInterfaceView row(QRect(0, 0, 225, 40));
    auto* title = new QLabel(QStringLiteral("Processes"), &row);
    auto* empty = new QLabel(&row);
    // A child of the label without text. Skipping the empty label must not skip what lies inside
    // it.
    auto* inside = new QLabel(QStringLiteral("Inner"), empty);
    auto* button = new QPushButton(QStringLiteral("Open"), &row);
    auto* untitled = new QPushButton(&row);
    auto* unknown = new StatInterfaceTextField(&row);
    unknown->setText(QStringLiteral("Not in the table"));
    // One call on the row has to reach labels, buttons and nested children. A text with no entry
    // in the table stays as it is.
    row.localizeWithBundle(QStringLiteral("cpu"));

    EXPECT_EQ(title->text(), QStringLiteral("Prozesse"));
    EXPECT_EQ(button->text(), QStringLiteral("Öffnen"));
    EXPECT_EQ(inside->text(), QStringLiteral("Innen"));
    EXPECT_TRUE(empty->text().isEmpty());
    EXPECT_TRUE(untitled->text().isEmpty());
    EXPECT_EQ(unknown->text(), QStringLiteral("Not in the table"));

    // The overrides hold for the whole process and would reach later tests. The checks above are
    // all EXPECTs, which do not end the test, so this runs even after a failure.
    Bundle::setResourcesOverride({});
    setUserLanguagesOverride(std::nullopt);
    OXTTranslations::resetSharedTranslations();
}

// Whether the button has an action and is highlighted, then the title colour and whether the
// selection shows.
struct MenuButtonCase {
    bool action;
    bool highlighted;
    QColor title;
    bool selection;
};

class MenuButtonLook : public Rows, public ::testing::WithParamInterface<MenuButtonCase> {};

TEST_P(MenuButtonLook, TitleColourAndSelectionFollowActionAndHighlight) {
    const MenuButtonCase c = GetParam();
    QObject target;
    StatInterfaceMenuButton button(QRect(0, 0, 225, 15), QStringLiteral("WWWWWW"));
    // A button that is not given an action here has none, which is what greys its title.
    if (c.action)
        button.setAction(&target, [] {});
    button.setHighlighted(c.highlighted);
    const QImage image = render(button);
    keepPicture(image, QStringLiteral("menu-button-%1-%2.png").arg(c.action).arg(c.highlighted));

    // Left of the title (which starts at x = 15) only the selection paints.
    if (c.selection) {
        // The top row is compared with the light end of the gradient. Without a selection the same
        // margin has to be transparent.
        EXPECT_TRUE(near(pixel(image, 5, 0), kLight, 0.04));
    } else {
        EXPECT_EQ(pixel(image, 5, 7).alpha(), 0);
    }
    EXPECT_TRUE(anyPixelNear(image, QRect(15, 0, 80, 15), c.title)) << c.title.name().toStdString();
    // Nothing of the title left of x = 15.
    EXPECT_FALSE(anyPixelNear(image, QRect(0, 2, 14, 12), c.title, 0.02));
}

// Without an action the highlight changes nothing: the last two cases expect the same grey and no
// selection.
INSTANTIATE_TEST_SUITE_P(
    States, MenuButtonLook,
    ::testing::Values(MenuButtonCase{true, false, QColor::fromRgbF(0.224f, 0.22f, 0.333f), false},
                      MenuButtonCase{true, true, QColor(Qt::white), true},
                      MenuButtonCase{false, false, QColor::fromRgbF(0.451f, 0.451f, 0.502f), false},
                      MenuButtonCase{false, true, QColor::fromRgbF(0.451f, 0.451f, 0.502f), false}),
    [](const auto& info) {
        return std::string(info.param.action ? "withAction" : "noAction") +
               (info.param.highlighted ? "_highlighted" : "");
    });

TEST_F(Rows, AMenuButtonTitleThatDoesNotFitEndsInAnEllipsisInsideItsMargins) {
    // A configuration's name in the 150-point rows of a dial-up service's menu.
    StatInterfaceMenuButton button(QRect(0, 0, 150, 15),
                                   QStringLiteral("Office VPN through the backup line WWWW"));
    const QImage image = render(button);
    keepPicture(image, QStringLiteral("menu-button-elided.png"));
    // The grey of a button without an action, since none is set here.
    const QColor title = QColor::fromRgbF(0.451f, 0.451f, 0.502f);
    EXPECT_TRUE(anyPixelNear(image, QRect(15, 0, 60, 15), title));
    // The title stops at the right margin, as it starts after the left one.
    EXPECT_FALSE(anyPixelNear(image, QRect(136, 0, 14, 15), title, 0.3));
}

TEST_F(Rows, AMenuButtonRunsItsActionOnlyWhileItsTargetLives) {
    int runs = 0;
    StatInterfaceMenuButton button(QRect(0, 0, 225, 15), QStringLiteral("Eject"));
    {
        // Lives in this block alone. Once it is destroyed, the second click must run nothing,
        // while the button itself goes on working with no target.
        QObject target;
        button.setAction(&target, [&runs] { ++runs; });
        button.click();
        EXPECT_EQ(runs, 1);
    }
    button.click();
    EXPECT_EQ(runs, 1);
}

} // namespace
