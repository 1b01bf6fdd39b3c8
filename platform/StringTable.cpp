/*
 * Turns the bytes of a string table into a hash of keys and translations, or into nothing as soon
 * as the input breaks a rule. parseStringTable picks the form from the leading bytes: a binary
 * property list goes to libplist as it is, other data is first decoded to text, and text opening
 * with an angle bracket goes to libplist as UTF-8. What remains is read by OldStyleReader, which
 * moves a single position forward through the text and builds the table as it goes.
 */
#include "StringTable.h"

#include "KernelFile.h"
#include "PlistNode.h"

#include <QStringDecoder>

#include <cstdlib>

namespace OXT_NS {

namespace {

// The byte-order mark picks the decoder and is cut off first, or it would reach the parser as a
// stray first character. Without a mark the bytes are read as UTF-8.
QString decodeText(const QByteArray& data) {
    if (data.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE).decode(data.mid(2));
    if (data.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE).decode(data.mid(2));
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    return QString::fromUtf8(data);
}

std::optional<StringTable> fromPropertyList(const QByteArray& data) {
    // Through the bounded parser, as every property list: a table is a file anyone can replace.
    const PlistNode owner = parsePlist(data);
    // Borrowed from `owner`, which must stay alive until the loop below has copied the strings
    // out.
    plist_t root = owner.get();
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;

    StringTable table;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // libplist hands out the key as allocated memory to be freed here, while the value stays
        // part of the tree. A null key marks the end of the dictionary.
        plist_dict_next_item(root, iter, &key, &value);
        if (!key)
            break;
        if (value && plist_get_node_type(value) == PLIST_STRING) {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(value, &length);
            table.insert(QString::fromUtf8(key), QString::fromUtf8(text, static_cast<qsizetype>(length)));
        }
        std::free(key);
    }
    std::free(iter);
    return table;
}

// A recursive-descent reader of the old text form over decoded text.
class OldStyleReader {
public:
    explicit OldStyleReader(const QString& text) : _text(text) {}

    // Empty or comment-only text gives an empty table, not nothing. An error drops the entries
    // read so far, so a caller never gets half a table.
    std::optional<StringTable> read() {
        StringTable table;
        if (!skipSpace())
            return std::nullopt;
        const bool braced = peek() == QLatin1Char('{');
        if (braced)
            ++_pos;
        for (;;) {
            if (!skipSpace())
                return std::nullopt;
            // The end of the text closes an unbraced table, but leaves a braced one incomplete.
            if (atEnd())
                return braced ? std::nullopt : std::optional(table);
            if (peek() == QLatin1Char('}')) {
                if (!braced)
                    return std::nullopt;
                ++_pos;
                // Only blanks and comments may follow the closing brace.
                if (!skipSpace() || !atEnd())
                    return std::nullopt;
                return table;
            }
            const auto key = readString();
            if (!key || !skipSpace())
                return std::nullopt;
            QString value = *key;
            if (peek() == QLatin1Char('=')) {
                ++_pos;
                if (!skipSpace())
                    return std::nullopt;
                const auto read = readString();
                if (!read || !skipSpace())
                    return std::nullopt;
                value = *read;
            }
            // The last entry's semicolon is often left out by hand.
            if (peek() == QLatin1Char(';'))
                ++_pos;
            else if (!atEnd() && peek() != QLatin1Char('}'))
                return std::nullopt;
            // A repeated key replaces the earlier entry, so the last one in the text wins.
            table.insert(*key, value);
        }
    }

private:
    bool atEnd() const { return _pos >= _text.size(); }
    QChar peek() const { return atEnd() ? QChar() : _text.at(_pos); }

    // Skips blanks and comments; false on a comment left open.
    bool skipSpace() {
        while (!atEnd()) {
            const QChar c = peek();
            if (c.isSpace()) {
                ++_pos;
            } else if (_text.mid(_pos, 2) == QLatin1String("/*")) {
                const qsizetype end = _text.indexOf(QLatin1String("*/"), _pos + 2);
                if (end < 0)
                    return false;
                _pos = end + 2;
            } else if (_text.mid(_pos, 2) == QLatin1String("//")) {
                const qsizetype end = _text.indexOf(QLatin1Char('\n'), _pos + 2);
                // A line comment may end with the text, unlike a block comment, which needs its
                // closing mark.
                _pos = end < 0 ? _text.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    // Letters and digits count only in ASCII; other scripts need quotes. The slash is a word
    // character, so a comment is recognised where skipSpace runs, not in the middle of a word:
    // a//b is one word.
    static bool isWordChar(QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || QStringLiteral("_$+/:.-").contains(c);
    }

    std::optional<QString> readString() {
        if (peek() == QLatin1Char('"'))
            return readQuoted();
        const qsizetype start = _pos;
        while (!atEnd() && isWordChar(peek()))
            ++_pos;
        // No progress means the character can't start a string, such as a stray "=" or ";".
        // Failing here also keeps read() from looping on the spot.
        if (_pos == start)
            return std::nullopt;
        return _text.mid(start, _pos - start);
    }

    // Expects the position on the opening quote and leaves it just after the closing one. Line
    // breaks inside the quotes are kept as part of the string.
    std::optional<QString> readQuoted() {
        ++_pos; // the opening quote
        QString result;
        while (!atEnd()) {
            const QChar c = _text.at(_pos++);
            if (c == QLatin1Char('"'))
                return result;
            if (c != QLatin1Char('\\')) {
                result += c;
                continue;
            }
            if (atEnd())
                break;
            const QChar e = _text.at(_pos++);
            switch (e.unicode()) {
            case 'a':
                result += QChar(0x07);
                break;
            case 'b':
                result += QChar(0x08);
                break;
            case 'f':
                result += QChar(0x0C);
                break;
            case 'n':
                result += QChar(0x0A);
                break;
            case 'r':
                result += QChar(0x0D);
                break;
            case 't':
                result += QChar(0x09);
                break;
            case 'v':
                result += QChar(0x0B);
                break;
            case 'U':
            case 'u':
                // Yields one UTF-16 unit: \U00e9 gives 0xE9. A character beyond 16 bits takes two
                // escapes in a row, its surrogate pair.
                result += QChar(readDigits(16, 4));
                break;
            default:
                if (e >= QLatin1Char('0') && e <= QLatin1Char('7')) {
                    // The digit just consumed is part of the number, so step back and let
                    // readDigits see it: \101 gives 1*64 + 0*8 + 1 = 65, "A".
                    --_pos;
                    result += QChar(readDigits(8, 3));
                } else {
                    result += e; // \" \' \\ and anything else stand for themselves
                }
            }
        }
        return std::nullopt; // the closing quote is missing
    }

    // Stops early at the first character that isn't a digit of the base and leaves it unread. Four
    // hexadecimal digits reach at most 0xFFFF, which just fits the result.
    char16_t readDigits(int base, int most) {
        char16_t value = 0;
        for (int i = 0; i < most && !atEnd(); ++i) {
            const int digit = QStringLiteral("0123456789abcdef").indexOf(peek().toLower());
            if (digit < 0 || digit >= base)
                break;
            value = static_cast<char16_t>(value * base + digit);
            ++_pos;
        }
        return value;
    }

    // A reference, not a copy: the text must outlive the reader.
    const QString& _text;
    qsizetype _pos = 0;
};

} // namespace

std::optional<StringTable> parseOldStyleStringTable(const QString& text) {
    return OldStyleReader(text).read();
}

std::optional<StringTable> parseStringTable(const QByteArray& data) {
    if (data.startsWith("bplist"))
        return fromPropertyList(data);
    const QString text = decodeText(data);
    // No entry of the old form can begin with "<", so this test takes nothing away from it.
    if (text.trimmed().startsWith(QLatin1Char('<')))
        return fromPropertyList(text.toUtf8());
    return parseOldStyleStringTable(text);
}

std::optional<StringTable> readStringTable(const QString& path) {
    const std::optional<QByteArray> bytes = readPlacedFile(path, kMaxPlacedFileSize);
    if (!bytes)
        return std::nullopt;
    return parseStringTable(*bytes);
}

} // namespace OXT_NS
