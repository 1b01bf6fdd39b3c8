/*
 * Exercises a token field through its value list, its clipboard data, simulated drags and single
 * key presses. The fixture puts two fields in one window, an open one on top and a palette that
 * refuses insertion below it, and both report to one delegate, so its update count adds up the
 * changes of the two. Values go in through setObjectValue and come back through objectValue, where
 * bare words stand for tokens and quoted runs for plain text. Drags go through a static runner
 * that a test installs with references to its own locals, so TearDown has to clear it before the
 * next test.
 */
#include "HaloTextField.h"

#include "Extras/Common/DrawingSupport.h"
#include "PropertyList.h"
#include "app/DragSimulation.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <memory>

using namespace oxt;
using namespace oxt::test;

namespace {

// A few clock words: "HH" and "mm" show samples, "yy" a captioned one, icons a picture.
class SampleDelegate : public HaloTextFieldDelegate {
public:
    int updates = 0;
    QImage haloFieldImageForRepresentedObject(HaloTextField*, const QString&) override {
        QImage image(15, 19, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        return image;
    }
    // Returning nullopt, and not an empty string, says that a word has no sample. For a word that
    // is no icon this decides how it reads back: "at" goes in as plain text and returns quoted.
    std::optional<QString> haloFieldDisplayStringForRepresentedObject(HaloTextField*,
                                                                      const QString& word) override {
        static const QHash<QString, QString> samples{{QStringLiteral("HH"), QStringLiteral("13")},
                                                     {QStringLiteral("mm"), QStringLiteral("59")},
                                                     {QStringLiteral("yy"), QStringLiteral("08")}};
        if (!samples.contains(word))
            return std::nullopt;
        return samples.value(word);
    }
    std::optional<QString>
    haloFieldAttributedDisplayStringForRepresentedObject(HaloTextField*, const QString& word) override {
        if (word == QLatin1String("yy"))
            return QStringLiteral("08 (year)");
        return std::nullopt;
    }
    void didUpdateHaloField(HaloTextField*) override { ++updates; }
};

// Makes the two clipboard hooks, protected in Qt's text editors, callable from a test, so that
// copying and pasting are checked without the system clipboard.
class OpenField : public HaloTextField {
public:
    using HaloTextField::createMimeDataFromSelection;
    using HaloTextField::HaloTextField;
    using HaloTextField::insertFromMimeData;
};

// A token takes up one object replacement character in the document whatever its sample's length,
// so counting that character counts the tokens, and one step of the cursor passes a whole token.
int tokenCount(const HaloTextField& field) {
    return int(field.document()->toPlainText().count(QChar::ObjectReplacementCharacter));
}

// The middle of the character at `position`, in the field's viewport.
QPoint middleOfCharacter(const HaloTextField& field, int position) {
    // Two cursors one position apart bracket the character, and the point lies halfway between
    // their left edges. This needs a position after the character and both cursors on the same
    // line.
    QTextCursor left(field.document());
    left.setPosition(position);
    QTextCursor right(field.document());
    right.setPosition(position + 1);
    const QRect a = field.cursorRect(left);
    const QRect b = field.cursorRect(right);
    return QPoint((a.left() + b.left()) / 2, a.center().y());
}

// The caller owns the result. It carries the list alone, without the further formats a field adds
// when it copies; pasting takes such data, dropping does not.
QMimeData* listData(const QStringList& items) {
    auto* data = new QMimeData;
    QVariantList list;
    for (const QString& item : items)
        list.append(item);
    data->setData(HaloTextField::kPasteboardType, propertyListData(list));
    return data;
}

class TokenField : public DrawingTest {
protected:
    QWidget window;
    SampleDelegate delegate;
    // The window owns both fields as their parent, and it has to be declared before them because
    // their initialisers take its address.
    OpenField* field = new OpenField(&window);
    OpenField* palette = new OpenField(&window);

    void SetUp() override {
        DrawingTest::SetUp();
        window.resize(400, 80);
        field->setGeometry(0, 0, 400, field->height());
        palette->setGeometry(0, 40, 400, palette->height());
        field->setDelegate(&delegate);
        palette->setDelegate(&delegate);
        // Insertion alone is switched off; deletion stays allowed until a test turns it off.
        palette->setAllowsInsertion(false);
        window.show();
    }
    void TearDown() override {
        HaloTextField::setDragRunner({});
        DrawingTest::TearDown();
    }
    // The event is delivered synchronously to the target, so the outcome can be checked on the
    // next line.
    void key(HaloTextField* target, int code, const QString& text = QString()) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &press);
    }
};

TEST_F(TokenField, ValuesReadBackAsWordsAndQuotedRuns) {
    // A value reads back changed where the document keeps no trace of its form. The runs 'a' and
    // 'b' become the adjoining text ab and return as one run, '' leaves nothing behind, bare has
    // no sample and comes back quoted, and a lone quote is text that returns between two more
    // quotes.
    const std::pair<QStringList, QStringList> cases[] = {
        {{"HH", "'-'", "mm"}, {"HH", "'-'", "mm"}},
        {{"'a'", "'b'"}, {"'ab'"}},
        {{"bare"}, {"'bare'"}},
        {{"'"}, {"'''"}},
        {{"''"}, {}},
        {{"___ICON__BLACK___", "' '", "yy"}, {"___ICON__BLACK___", "' '", "yy"}},
        {{}, {}},
    };
    for (const auto& [value, readBack] : cases) {
        field->setObjectValue(value);
        EXPECT_EQ(field->objectValue(), readBack) << value.join(QLatin1Char('|')).toStdString();
    }
    field->setObjectValue({"HH", "'-'", "mm"});
    EXPECT_EQ(tokenCount(*field), 2);
    EXPECT_EQ(field->document()->toPlainText().remove(QChar::ObjectReplacementCharacter),
              QStringLiteral("-"));
}

TEST_F(TokenField, CopyingWritesWordsAndPlainText) {
    field->setObjectValue({"HH", "'at'", "___ICON__MOON___"});
    field->selectAll();
    const std::unique_ptr<QMimeData> data(field->createMimeDataFromSelection());
    const QVariantList list = propertyListFromData(data->data(HaloTextField::kPasteboardType)).toList();
    // In the field's own format a text run stands without its quotes, unlike in objectValue; the
    // plain text takes the samples instead, so HH gives 13.
    EXPECT_EQ(list, (QVariantList{"HH", "at", "___ICON__MOON___"}));
    // Icons give no text.
    EXPECT_EQ(data->text(), QStringLiteral("13at"));
}

TEST_F(TokenField, PastingReadsOnlyListsOfStrings) {
    field->setObjectValue({"'x'"});
    QTextCursor end(field->document());
    end.movePosition(QTextCursor::End);
    field->setTextCursor(end);

    QMimeData plain;
    plain.setText(QStringLiteral("HH"));
    field->insertFromMimeData(&plain);
    EXPECT_EQ(field->objectValue(), (QStringList{"'x'"}));

    QMimeData odd;
    // One entry that is no string spoils the whole list: HH ahead of the 5 is not inserted either.
    odd.setData(HaloTextField::kPasteboardType, propertyListData(QVariantList{"HH", 5}));
    field->insertFromMimeData(&odd);
    EXPECT_EQ(field->objectValue(), (QStringList{"'x'"}));

    // Words without a sample are inserted as they stand.
    const std::unique_ptr<QMimeData> list(listData({"HH", "at", "yy"}));
    field->insertFromMimeData(list.get());
    EXPECT_EQ(field->objectValue(), (QStringList{"'x'", "HH", "'at'", "yy"}));
    EXPECT_EQ(tokenCount(*field), 2);
}

// A token pressed in the palette is dragged alone into the field; the palette keeps it unless
// it removes on copy.
TEST_F(TokenField, TokensDragFromAPaletteIntoAField) {
    palette->setObjectValue({"HH", "' '", "mm"});
    field->setObjectValue({});
    // The runner captures this point by reference, so changing it later moves the next drop
    // without a new runner.
    QPoint target(20, field->viewport()->height() / 2);
    HaloTextField::setDragRunner([&](HaloTextField*, QMimeData* data) {
        return simulateDrag(data, {{field->viewport(), target}});
    });
    // Position 2 is mm: HH takes position 0 and the space position 1.
    pressAndDrag(palette->viewport(), middleOfCharacter(*palette, 2));
    EXPECT_EQ(field->objectValue(), (QStringList{"mm"}));
    EXPECT_EQ(palette->objectValue(), (QStringList{"HH", "' '", "mm"}));
    // The one update is the field's; the palette kept its tokens and adds none.
    EXPECT_EQ(delegate.updates, 1);

    palette->setRemovesOnCopy();
    // Near the right edge the drop lands behind mm, which gives the order mm, HH.
    target = QPoint(field->viewport()->width() - 10, target.y());
    pressAndDrag(palette->viewport(), middleOfCharacter(*palette, 0));
    EXPECT_EQ(field->objectValue(), (QStringList{"mm", "HH"}));
    EXPECT_EQ(palette->objectValue(), (QStringList{"' '", "mm"}));
}

// Only a list a token field of this process wrote, unchanged, is taken in by a drop.
TEST_F(TokenField, DropsOfForeignOrAlteredListsAreIgnored) {
    field->setObjectValue({"mm"});
    const QPoint at(10, field->viewport()->height() / 2);
    const std::unique_ptr<QMimeData> foreign(listData({"HH"}));
    EXPECT_EQ(simulateDrag(foreign.get(), {{field->viewport(), at}}), Qt::IgnoreAction);

    palette->setObjectValue({"HH"});
    palette->selectAll();
    const std::unique_ptr<QMimeData> written(palette->createMimeDataFromSelection());
    const std::unique_ptr<QMimeData> altered(listData({"HH", "HH", "HH"}));
    // Everything the palette wrote beside the list is carried over, so the changed list is all
    // that can cause the refusal.
    for (const QString& format : written->formats())
        if (format != HaloTextField::kPasteboardType)
            altered->setData(format, written->data(format));
    EXPECT_EQ(simulateDrag(altered.get(), {{field->viewport(), at}}), Qt::IgnoreAction);
    EXPECT_EQ(field->objectValue(), (QStringList{"mm"}));

    // The same point takes the unaltered data, so the refusals above were not due to the place. At
    // x 10 the drop falls in front of mm.
    EXPECT_EQ(simulateDrag(written.get(), {{field->viewport(), at}}), Qt::CopyAction);
    EXPECT_EQ(field->objectValue(), (QStringList{"HH", "mm"}));
}

TEST_F(TokenField, WithoutInsertionOnlyArrowsAndDeletionAct) {
    palette->setObjectValue({"HH", "mm"});
    palette->setFocus();
    QTextCursor end(palette->document());
    end.movePosition(QTextCursor::End);
    palette->setTextCursor(end);
    key(palette, Qt::Key_X, QStringLiteral("x"));
    key(palette, Qt::Key_Up);
    key(palette, Qt::Key_Down);
    EXPECT_EQ(palette->objectValue(), (QStringList{"HH", "mm"}));
    EXPECT_EQ(palette->textCursor().position(), 2);
    EXPECT_EQ(delegate.updates, 0);
    key(palette, Qt::Key_Left);
    EXPECT_EQ(palette->textCursor().position(), 1);
    // From position 1 Backspace takes HH, the token on the left. The cursor then stands before mm,
    // so the later Delete has something to remove and fails to because deletion is off.
    key(palette, Qt::Key_Backspace);
    EXPECT_EQ(palette->objectValue(), (QStringList{"mm"}));
    EXPECT_EQ(delegate.updates, 2);
    palette->setAllowsDeletion(false);
    key(palette, Qt::Key_Delete);
    EXPECT_EQ(palette->objectValue(), (QStringList{"mm"}));
    keepPicture(render(window), QStringLiteral("token-field.png"));
}

} // namespace
