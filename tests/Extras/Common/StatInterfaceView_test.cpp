#include "StatInterfaceView.h"

#include "Bundle.h"
#include "DrawingSupport.h"
#include "OXTLocalizedString.h"
#include "OXTMenuItemUtilities.h"
#include "StatInterfaceMenuButton.h"
#include "StatInterfaceTextField.h"
#include "support/RowTextSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

const QColor kLight = QColor::fromRgbF(0.318f, 0.439f, 0.965f);
const QColor kDark = QColor::fromRgbF(0.102f, 0.263f, 0.953f);

bool anyPixelNear(const QImage& image, const QRect& area, const QColor& colour, double tolerance = 0.04) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), colour, tolerance))
                return true;
    return false;
}

class Rows : public DrawingTest {};

struct SelectionCase {
    bool highlightable;
    bool highlighted;
    bool flipped;
    bool painted;
};

class Selection : public Rows, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(Selection, PaintsOnlyWhenHighlightableAndHighlightedLightAtTheTop) {
    const SelectionCase c = GetParam();
    std::unique_ptr<StatInterfaceView> row =
        c.flipped ? std::make_unique<StatInterfaceFlippedView>(QRect(0, 0, 225, 15))
                  : std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 15));
    row->setHighlightable(c.highlightable);
    row->setHighlighted(c.highlighted);
    const QImage image = render(*row);
    if (!c.painted) {
        EXPECT_EQ(pixel(image, 100, 7).alpha(), 0);
        return;
    }
    EXPECT_TRUE(near(pixel(image, 100, 0), kLight, 0.03));
    EXPECT_TRUE(near(pixel(image, 100, 14), kDark, 0.03));
    EXPECT_TRUE(near(pixel(image, 0, 7), pixel(image, 224, 7), 0.01));
}

INSTANTIATE_TEST_SUITE_P(States, Selection,
                         ::testing::Values(SelectionCase{true, true, false, true},
                                           SelectionCase{true, true, true, true},
                                           SelectionCase{true, false, false, false},
                                           SelectionCase{false, true, true, false}),
                         [](const auto& info) {
                             std::string name;
                             const auto add = [&name](bool on, const char* word) {
                                 if (on)
                                     name += (name.empty() ? "" : "_") + std::string(word);
                             };
                             add(info.param.highlightable, "highlightable");
                             add(info.param.highlighted, "highlighted");
                             add(info.param.flipped, "flipped");
                             return name.empty() ? std::string("plain") : name;
                         });

TEST_F(Rows, HighlightReachesTheDirectSubviewsThatHaveOne) {
    StatInterfaceView row(QRect(0, 0, 225, 15));
    row.setHighlightable(true);
    auto* text = new StatInterfaceTextField(&row);
    QPalette colours = text->palette();
    colours.setColor(QPalette::WindowText, Qt::red);
    text->setPalette(colours); // as a layout sets it
    awakeFromNib(&row);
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
    EXPECT_FALSE(plain->property("highlighted").isValid());

    row.setHighlighted(false);
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(button->cell()->highlighted2());
}

TEST_F(Rows, ATextFieldShowsANullTextAsEmpty) {
    StatInterfaceTextField text;
    text.setStringValue(QStringLiteral("12 %"));
    text.setStringValue(QString());
    EXPECT_TRUE(text.text().isEmpty());
    EXPECT_FALSE(text.stringValue().isNull());
}

TEST_F(Rows, ATextFieldShowsMarkupLiterally) {
    // A process may be called anything, markup included.
    StatInterfaceTextField text;
    text.setStringValue(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(text.textFormat(), Qt::PlainText);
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
    bold.setPixelSize(11);
    bold.setBold(true);
    name.setFont(bold);
    const QString full = QStringLiteral("Ethernet - enp0s31f6");
    name.setStringValue(full);
    const QString shown = name.shownText();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(name.fontMetrics().horizontalAdvance(shown), 100);
    EXPECT_EQ(name.stringValue(), full); // the value itself is whole
    // What is drawn is the shortened text, as a label showing it draws it.
    QLabel same;
    same.setTextFormat(Qt::PlainText);
    same.setGeometry(name.geometry());
    same.setFont(bold);
    same.setText(shown);
    const QImage drawn = render(name);
    keepPicture(drawn, QStringLiteral("elided-name.png"));
    EXPECT_EQ(drawn, render(same));

    // A text that fits, one of several lines and a value aligned right that fits are drawn as
    // they are; one aligned right that does not fit keeps its start.
    name.setStringValue(QStringLiteral("Wi-Fi"));
    EXPECT_EQ(name.shownText(), QStringLiteral("Wi-Fi"));
    name.setStringValue(QStringLiteral("two\nlines that are too long for the row"));
    EXPECT_EQ(name.shownText(), name.stringValue());
    StatInterfaceTextField value;
    value.setGeometry(0, 0, 80, 15);
    value.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value.setStringValue(QStringLiteral("1.2 MB/s"));
    EXPECT_EQ(value.shownText(), value.stringValue());
    value.setStringValue(QStringLiteral("1234567.8 MB/s"));
    EXPECT_TRUE(value.shownText().startsWith(QStringLiteral("12"))) << value.shownText().toStdString();
    EXPECT_TRUE(value.shownText().endsWith(QChar(0x2026)));
}

// The kinds of line the dropdowns' rows are made of, each at the places its rows have in a row
// 225 points wide.
enum class LineKind {
    NameAndStatus,    // a service's name and its status, against the status light
    CaptionAndFigure, // a caption and a figure at the right ("Swap:" and "1.25 GB of 8.00 GB")
    CaptionAndText,   // a caption and a text after it ("Uptime:" and its days, hours and minutes)
    Text,             // a text of its own (a city, a volume's name)
    ProcessRow,       // a process and its share: only the share may widen a menu
};

struct LineCase {
    const char* title;
    LineKind kind;
    const char* name;
    const char* value;
    bool whole;
};

StatInterfaceTextField* lineField(StatInterfaceView* row, const QRect& frame, bool right, bool bold = false) {
    auto* field = new StatInterfaceTextField(row);
    field->setGeometry(frame);
    field->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    QFont font = field->font();
    font.setPixelSize(11);
    font.setBold(bold);
    field->setFont(font);
    return field;
}

class Lines : public Rows, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, OrdinaryTextsShowWholeAndOnlyWhatTheWidestMenuCannotHoldEndsInAnEllipsis) {
    const LineCase c = GetParam();
    auto view = std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 17));
    StatInterfaceView* row = view.get();
    StatInterfaceTextField* name = nullptr;
    StatInterfaceTextField* value = nullptr;
    switch (c.kind) {
    case LineKind::NameAndStatus:
        name = lineField(row, QRect(34, 2, 100, 16), false, true);
        value = lineField(row, QRect(134, 2, 64, 16), true);
        row->addLine(name, value);
        break;
    case LineKind::CaptionAndFigure:
        name = lineField(row, QRect(31, 1, 80, 15), false);
        value = lineField(row, QRect(111, 1, 99, 15), true, true);
        row->addLine(name, value);
        break;
    case LineKind::CaptionAndText:
        name = lineField(row, QRect(15, 1, 45, 15), false);
        value = lineField(row, QRect(60, 1, 160, 15), false);
        row->addLine(name, value);
        break;
    case LineKind::Text:
        value = lineField(row, QRect(62, 1, 170, 15), false, true);
        row->addLine(nullptr, value);
        break;
    case LineKind::ProcessRow:
        name = lineField(row, QRect(15, 0, 150, 15), false);
        value = lineField(row, QRect(163, 0, 50, 15), true, true);
        row->addLine(name, value, 3, 10, true);
        break;
    }
    if (name)
        name->setStringValue(QString::fromUtf8(c.name));
    value->setStringValue(QString::fromUtf8(c.value));
    std::unique_ptr<QWidgetAction> item =
        OXTMenuItemUtilities::sharedUtilities()->menuitemWithView(std::move(view));
    const int width = layOutInAMenu(item.get());
    keepPicture(render(*row), QStringLiteral("line-%1.png").arg(QString::fromLatin1(c.title)));

    EXPECT_GE(width, 225);
    EXPECT_LE(width, StatInterfaceView::kMostRowWidth);
    if (c.whole) {
        if (name) {
            EXPECT_TRUE(showsWhole(name));
        }
        EXPECT_TRUE(showsWhole(value));
        return;
    }
    // The last resort: the menu as wide as it may be (a process never widens it), the value whole
    // where it has a name beside it, the name or the text cut after a whole letter.
    EXPECT_EQ(width, c.kind == LineKind::ProcessRow ? 225 : StatInterfaceView::kMostRowWidth);
    if (name && c.kind != LineKind::CaptionAndText) {
        EXPECT_TRUE(showsWhole(value));
        EXPECT_TRUE(elidedAfterAWholeLetter(name));
    } else {
        if (name) {
            EXPECT_TRUE(showsWhole(name));
        }
        EXPECT_TRUE(elidedAfterAWholeLetter(value));
    }
}

const char kLong[] =
    "Thunderbolt Ethernet Adapter on the dock in the meeting room upstairs - enx00e04c680001";

INSTANTIATE_TEST_SUITE_P(
    Kinds, Lines,
    ::testing::Values(LineCase{"service", LineKind::NameAndStatus, "Ethernet - enp0s31f6", "Connected", true},
                      LineCase{"service_disconnecting", LineKind::NameAndStatus, "Wi-Fi - wlp2s0",
                               "Disconnecting...", true},
                      LineCase{"service_long", LineKind::NameAndStatus, kLong, "Connected", false},
                      LineCase{"figure", LineKind::CaptionAndFigure, "Swap:", "1.25 GB of 8.00 GB", true},
                      LineCase{"figure_long", LineKind::CaptionAndFigure, kLong, "1023.99 GB of 1024.00 GB",
                               false},
                      LineCase{"text_after_caption", LineKind::CaptionAndText,
                               "Uptime:", "16 days, 23 hours, 59 minutes", true},
                      LineCase{"text_after_caption_long", LineKind::CaptionAndText, "Uptime:", kLong, false},
                      LineCase{"text", LineKind::Text, "", "Bangui, Central African Republic", true},
                      LineCase{"text_long", LineKind::Text, "", kLong, false},
                      LineCase{"process", LineKind::ProcessRow, "gnome-shell", "12.3%", true},
                      LineCase{"process_long", LineKind::ProcessRow,
                               "evolution-addressbook-factory-subprocess", "100.0%", false}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(Rows, AMenuWidensForARowThatAsksAndItsOtherRowsKeepTheirRightEdge) {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    auto nameRow = std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 20));
    StatInterfaceTextField* name = lineField(nameRow.get(), QRect(34, 2, 100, 16), false, true);
    StatInterfaceTextField* status = lineField(nameRow.get(), QRect(134, 2, 64, 16), true);
    auto* light = new QLabel(nameRow.get());
    light->setGeometry(201, 5, 10, 10);
    nameRow->addLine(name, status);
    nameRow->followRightEdge(light);
    auto ratesRow = std::make_unique<StatInterfaceView>(QRect(0, 0, 225, 15));
    StatInterfaceTextField* caption = lineField(ratesRow.get(), QRect(34, 0, 80, 15), false);
    StatInterfaceTextField* rate = lineField(ratesRow.get(), QRect(110, 0, 101, 15), true, true);
    ratesRow->addLine(caption, rate);
    caption->setStringValue(QStringLiteral("Download:"));
    rate->setStringValue(QStringLiteral("0.0 KB/s"));
    status->setStringValue(QStringLiteral("Connected"));
    name->setStringValue(QStringLiteral("Wi-Fi"));

    QMenu menu;
    std::unique_ptr<QWidgetAction> nameItem = utilities->menuitemWithView(std::move(nameRow));
    std::unique_ptr<QWidgetAction> ratesItem = utilities->menuitemWithView(std::move(ratesRow));
    std::unique_ptr<QWidgetAction> header = utilities->headerWithTitle(QStringLiteral("NETWORK"));
    menu.addAction(header.get());
    menu.addAction(nameItem.get());
    menu.addAction(ratesItem.get());
    const int narrow = menu.sizeHint().width();
    EXPECT_EQ(nameItem->defaultWidget()->width(), 225) << "short texts keep the row's own width";

    // A longer name, while the menu is closed and while it is open: the menu measures again.
    name->setStringValue(QStringLiteral("Ethernet - enp0s31f6"));
    const int closed = menu.sizeHint().width();
    EXPECT_GT(closed, narrow);
    menu.popup(QPoint(0, 0));
    name->setStringValue(QStringLiteral("Ethernet - enp0s31f6 (dock)"));
    QApplication::processEvents();
    EXPECT_GT(menu.width(), closed);
    const int width = nameItem->defaultWidget()->width();
    EXPECT_EQ(ratesItem->defaultWidget()->width(), width);
    EXPECT_EQ(header->defaultWidget()->width(), width);
    EXPECT_TRUE(showsWhole(name));
    EXPECT_TRUE(showsWhole(status));
    // Everything at the right keeps its distance from the right edge.
    EXPECT_EQ(light->geometry().right() + 1, width - 14);
    EXPECT_EQ(status->geometry().right() + 1, width - 27);
    EXPECT_EQ(rate->geometry().right() + 1, width - 14);
    EXPECT_TRUE(showsWhole(rate));
    keepPicture(menu.grab().toImage(), QStringLiteral("menu-widened.png"));
    menu.close();
}

TEST_F(Rows, AButtonRowAndAHeaderAskForTheirWholeTitleWithinTheWidestMenu) {
    OXTMenuItemUtilities* utilities = OXTMenuItemUtilities::sharedUtilities();
    StatInterfaceMenuButton* button = nullptr;
    QObject target;
    // A full IPv6 address in the 225-point address rows.
    std::unique_ptr<QWidgetAction> address = utilities->buttonItemWithTitle(
        QStringLiteral("2001:db8:85a3:4b3f:d1c6:8f7a:3b2e:91c4"), &target, [] {}, &button, 225);
    const int width = layOutInAMenu(address.get());
    EXPECT_GT(width, 225);
    EXPECT_LE(width, StatInterfaceView::kMostRowWidth);
    QFont bold(QStringLiteral("Helvetica"));
    bold.setPixelSize(12);
    bold.setBold(true);
    EXPECT_GE(button->width() - 30, QFontMetricsF(bold).horizontalAdvance(button->text()));
    // A short title keeps the row's own width; one too long for any menu stops at the widest.
    button->setText(QStringLiteral("10.0.0.1"));
    EXPECT_EQ(layOutInAMenu(address.get()), 225);
    button->setText(QString(kLong) + QString(kLong));
    EXPECT_EQ(layOutInAMenu(address.get()), StatInterfaceView::kMostRowWidth);

    std::unique_ptr<QWidgetAction> header =
        utilities->headerWithTitle(QStringLiteral("GEFORCE RTX 4090 LAPTOP GPU WITH MAX-Q DESIGN"));
    EXPECT_GT(layOutInAMenu(header.get()), 225);
}

TEST_F(Rows, LocalizationTranslatesTextsAndTitlesAndLeavesEmptyOnesButDescendsIntoThem) {
    OXTTranslations::resetSharedTranslations();
    Bundle::setResourcesOverride(fixturePath("drawing/Resources"));
    setUserLanguagesOverride(QStringList{"de"});

    StatInterfaceView row(QRect(0, 0, 225, 40));
    auto* title = new QLabel(QStringLiteral("Processes"), &row);
    auto* empty = new QLabel(&row);
    auto* inside = new QLabel(QStringLiteral("Inner"), empty);
    auto* button = new QPushButton(QStringLiteral("Open"), &row);
    auto* untitled = new QPushButton(&row);
    auto* unknown = new StatInterfaceTextField(&row);
    unknown->setText(QStringLiteral("Not in the table"));
    row.localizeWithBundle(QStringLiteral("cpu"));

    EXPECT_EQ(title->text(), QStringLiteral("Prozesse"));
    EXPECT_EQ(button->text(), QStringLiteral("Öffnen"));
    EXPECT_EQ(inside->text(), QStringLiteral("Innen"));
    EXPECT_TRUE(empty->text().isEmpty());
    EXPECT_TRUE(untitled->text().isEmpty());
    EXPECT_EQ(unknown->text(), QStringLiteral("Not in the table"));

    Bundle::setResourcesOverride({});
    setUserLanguagesOverride(std::nullopt);
    OXTTranslations::resetSharedTranslations();
}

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
    if (c.action)
        button.setAction(&target, [] {});
    button.setHighlighted(c.highlighted);
    const QImage image = render(button);
    keepPicture(image, QStringLiteral("menu-button-%1-%2.png").arg(c.action).arg(c.highlighted));

    // Left of the title (which starts at x = 15) only the selection paints.
    if (c.selection) {
        EXPECT_TRUE(near(pixel(image, 5, 0), kLight, 0.04));
    } else {
        EXPECT_EQ(pixel(image, 5, 7).alpha(), 0);
    }
    EXPECT_TRUE(anyPixelNear(image, QRect(15, 0, 80, 15), c.title)) << c.title.name().toStdString();
    // Nothing of the title left of x = 15.
    EXPECT_FALSE(anyPixelNear(image, QRect(0, 2, 14, 12), c.title, 0.02));
}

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
    const QColor title = QColor::fromRgbF(0.451f, 0.451f, 0.502f);
    EXPECT_TRUE(anyPixelNear(image, QRect(15, 0, 60, 15), title));
    // The title stops at the right margin, as it starts after the left one.
    EXPECT_FALSE(anyPixelNear(image, QRect(136, 0, 14, 15), title, 0.3));
}

TEST_F(Rows, AMenuButtonRunsItsActionOnlyWhileItsTargetLives) {
    int runs = 0;
    StatInterfaceMenuButton button(QRect(0, 0, 225, 15), QStringLiteral("Eject"));
    {
        QObject target;
        button.setAction(&target, [&runs] { ++runs; });
        button.click();
        EXPECT_EQ(runs, 1);
    }
    button.click();
    EXPECT_EQ(runs, 1);
}

} // namespace
