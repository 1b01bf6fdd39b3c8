/*
 * Builds the editor of a clock format and answers, as the delegate of its token fields, how each
 * token looks. The constructor lays out one editable field and a set of palettes that depends on
 * the kind of clock. edit() loads the stored list into the field; save() writes it back under the
 * same key, while cancel() just signals the end. Samples, captions and icon pictures come from
 * static functions that need no editor instance.
 */
#include "ClockFormatEditor.h"

#include "ClockPreviewField.h"
#include "NotificationCenter.h"
#include "OXTPreferences.h"
#include "OxtalTimeMenuExtraView.h"
#include "ViewGeometry.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace OXT_NS {

namespace {

// Keys are matched exactly, case included: "MM" is the month and "mm" the minutes. The icon tokens
// have no entry here; iconForImage draws them.
const QHash<QString, QString>& tokenSamples() {
    static const QHash<QString, QString> samples{
        {"D", "365"},
        {"w", "52"},
        {"d", "6"},
        {"dd", "06"},
        {"EE", "Mon"},
        {"EEEE", "Monday"},
        {"EEEEE", "M"},
        {"M", "7"},
        {"MM", "07"},
        {"MMM", "Jul"},
        {"MMMM", "July"},
        {"MMMMM", "J"},
        {"yy", "08"},
        {"yyyy", "2012"},
        {"h", "1"},
        {"hh", "01"},
        {"HH", "13"},
        {"a", "AM/PM"},
        {"aa", "A/P"},
        {"aaa", "a/p"},
        {"mm", "59"},
        {"ss", "00"},
        {"ZZZ", "+1000"},
        {"vvvv", "Pacific"},
        {"FUZZY", "quarter to five"},
    };
    return samples;
}

// A token with a sample may lack a caption: "EE" and "yyyy" have none, and the editing field then
// gets no captioned string for them.
const QHash<QString, QString>& tokenCaptions() {
    static const QHash<QString, QString> captions{
        {"D", "(day of year)"}, {"w", "(week of year)"}, {"d", "(day)"},     {"dd", "(day)"},
        {"M", "(month)"},       {"MM", "(month)"},       {"yy", "(year)"},   {"h", "(12hr)"},
        {"hh", "(12hr)"},       {"HH", "(24hr)"},        {"mm", "(minute)"}, {"ss", "(seconds)"},
    };
    return captions;
}

// Blanks separate the tokens, since addPalette splits its text there; a token can therefore
// contain none.
const QString kIcons =
    QStringLiteral("___ICON__BLACK___ ___ICON__RED___ ___ICON__BLUE___ ___ICON__GEAPHITE___ "
                   "___ICON__GREEN___ ___ICON__ORANGE___ ___ICON__PINK___ ___ICON__MOON___");

} // namespace

// Palettes are numbered in the order they are added, and the number decides the place in the grid.
// The menu-bar clock gets twelve, the world clock eight, without seconds, icons, day of year and
// week of year.
ClockFormatEditor::ClockFormatEditor(Kind kind, QWidget* parent) : QWidget(parent), _kind(kind) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 12);
    column->setSpacing(10);

    auto* title =
        new QLabel(kind == Kind::Menubar ? tr("Drag items into the field to build the menu bar clock.")
                                         : tr("Drag items into the field to build the world clock rows."),
                   this);
    column->addWidget(title);
    _field = new HaloTextField(this);
    _field->setDelegate(this);
    column->addWidget(_field);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    grid->setColumnMinimumWidth(1, 150);
    grid->setColumnStretch(3, 1);
    const bool menubar = kind == Kind::Menubar;
    // Advances only when a palette is added, so leaving one out closes the gap: "Day" is number 4
    // for the menu bar and 3 for the world clock.
    int row = 0;
    addPalette(grid, row++, tr("12 hour"), QStringLiteral("h hh a aa aaa"));
    addPalette(grid, row++, tr("24 hour"), QStringLiteral("HH"));
    addPalette(grid, row++, tr("Minutes"), QStringLiteral("mm"));
    if (menubar)
        addPalette(grid, row++, tr("Seconds"), QStringLiteral("ss"));
    addPalette(grid, row++, tr("Day"), QStringLiteral("d dd EE EEEE EEEEE"));
    addPalette(grid, row++, tr("Month"), QStringLiteral("M MM MMM MMMM MMMMM"));
    addPalette(grid, row++, tr("Year"), QStringLiteral("yy yyyy"));
    addPalette(grid, row++, tr("Time zone"), QStringLiteral("ZZZ vvvv"));
    addPalette(grid, row++, tr("Fuzzy"), QStringLiteral("FUZZY"));
    if (menubar) {
        addPalette(grid, row++, tr("Icons"), kIcons);
        addPalette(grid, row++, tr("Day of year"), QStringLiteral("D"));
        addPalette(grid, row++, tr("Week of year"), QStringLiteral("w"));
    }
    column->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    _cancel = new QPushButton(tr("Cancel"), this);
    _save = new QPushButton(tr("Save"), this);
    _save->setDefault(true);
    buttons->addWidget(_cancel);
    buttons->addWidget(_save);
    column->addLayout(buttons);
    connect(_save, &QPushButton::clicked, this, &ClockFormatEditor::save);
    connect(_cancel, &QPushButton::clicked, this, &ClockFormatEditor::cancel);
}

ClockFormatEditor::~ClockFormatEditor() = default;

// Builds a read-only token field with insertion and deletion turned off, so that it serves as a
// source of tokens. The editor is its delegate too, which is why the delegate methods are told
// which field is asking.
HaloTextField* ClockFormatEditor::addPalette(QGridLayout* grid, int row, const QString& caption,
                                             const QString& tokens) {
    auto* label = new QLabel(caption, this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* palette = new HaloTextField(this);
    palette->setDelegate(this);
    palette->setReadOnly(true);
    palette->setAllowsInsertion(false);
    palette->setAllowsDeletion(false);
    palette->setFrameShape(QFrame::NoFrame);
    palette->viewport()->setAutoFillBackground(false);
    palette->setFixedWith(100);
    // One token per word of the text.
    palette->setObjectValue(tokens.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    // Two palettes a row, so that the editor fits the window.
    grid->addWidget(label, row / 2, (row % 2) * 2);
    // Even numbers take columns 0 and 1, odd ones columns 2 and 3. Palette 5 has its caption in
    // grid row 2, column 2, and its field in column 3.
    grid->addWidget(palette, row / 2, (row % 2) * 2 + 1);
    _palettes.append(palette);
    return palette;
}

QString ClockFormatEditor::key() const {
    return _kind == Kind::Menubar ? QStringLiteral("ClockDisplayMode")
                                  : QStringLiteral("WorldClockDisplayMode");
}

// Reloads the field from the preference each time, so what was left in it by a cancelled edit is
// replaced.
void ClockFormatEditor::edit() {
    _field->setObjectValue(OXTPreferences::sharedPrefs()->objectForKey(key()).toStringList());
    if (window())
        window()->activateWindow();
    _field->setFocus(Qt::OtherFocusReason);
    // The cursor is made after the list is loaded, so its end is that of the new content.
    QTextCursor end(_field->document());
    end.movePosition(QTextCursor::End);
    _field->setTextCursor(end);
}

void ClockFormatEditor::save() {
    // Sent first: a directly connected listener runs before the new list is stored, and must not
    // delete the editor, whose members are still used below.
    emit finished();
    // Stored before the preview is redrawn and the change announced, because the preview reads the
    // list back from the preferences when it paints.
    OXTPreferences::sharedPrefs()->setObject(_field->objectValue(), key());
    // The QPointer is null when no preview was set or when it has since been destroyed.
    if (_preview)
        _preview->update();
    DistributedNotificationCenter::defaultCenter()->postNotification(
        QStringLiteral("OxtalMenusTimePreferencesChanged"), {{QStringLiteral("key"), key()}});
}

// The field keeps its edited content; the next edit() overwrites it.
void ClockFormatEditor::cancel() {
    emit finished();
}

std::optional<QString> ClockFormatEditor::sampleForToken(const QString& token) {
    const auto found = tokenSamples().constFind(token);
    if (found == tokenSamples().constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> ClockFormatEditor::captionForToken(const QString& token) {
    const auto found = tokenCaptions().constFind(token);
    if (found == tokenCaptions().constEnd())
        return std::nullopt;
    return *found;
}

// The black page and the moon are finished artwork, returned as they are. For other tokens a
// picture is composed: a band in the token's colour, then the shared page over it. A token without
// a colour gets the page alone, so a picture coming back does not prove that the token is an icon.
QImage ClockFormatEditor::iconForImage(const QString& token) {
    OXTPreferences* prefs = OXTPreferences::sharedPrefs();
    if (token == QLatin1String("___ICON__BLACK___"))
        return prefs->imageNamed(QStringLiteral("menubar-date-1.tiff"));
    if (token == QLatin1String("___ICON__MOON___"))
        return prefs->imageNamed(QStringLiteral("menubar-moon-dark.tiff"));
    QImage image(15, 19, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Given from the bottom left, as the page is drawn in the bar: the band fills the page's
    // header.
    QPainter painter(&image);
    // Counted from the bottom, the band covers 13 to 16 of the 19 rows, which is rows 3 to 5 from
    // the top. Its width of 19 is clipped to the image's 15.
    if (const std::optional<QColor> colour = OxtalTimeMenuExtraView::pageColour(token))
        painter.fillRect(unflippedRect(QRectF(0, 13, 19, 3), image.height()), *colour);
    // Drawn after the band, so the page's opaque parts cover it. Without the artwork the band
    // alone remains.
    const QImage page = prefs->imageNamed(QStringLiteral("menubar-date-colour-1.tiff"));
    if (!page.isNull())
        painter.drawImage(unflippedPoint(QPointF(0, 0), page.height(), image.height()), page);
    return image;
}

QImage ClockFormatEditor::haloFieldImageForRepresentedObject(HaloTextField*, const QString& word) {
    return iconForImage(word);
}

std::optional<QString> ClockFormatEditor::haloFieldDisplayStringForRepresentedObject(HaloTextField*,
                                                                                     const QString& word) {
    return sampleForToken(word);
}

std::optional<QString>
ClockFormatEditor::haloFieldAttributedDisplayStringForRepresentedObject(HaloTextField* field,
                                                                        const QString& word) {
    // Palettes ask this same delegate, so the field is compared to keep captions out of them; the
    // world-clock editor shows none at all.
    if (field != _field || _kind != Kind::Menubar)
        return std::nullopt;
    const std::optional<QString> sample = sampleForToken(word);
    const std::optional<QString> caption = captionForToken(word);
    if (!sample || !caption)
        return std::nullopt;
    // "mm" becomes "59 (minute)".
    return QStringLiteral("%1 %2").arg(*sample, *caption);
}

} // namespace OXT_NS
