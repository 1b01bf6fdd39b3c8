#include "PlistXMLReader.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace OXT_NS {

namespace {

namespace xmlplist {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

enum class Kind { Dict, Array, Key, String, Integer, Real, Date, Data, True, False, Other };

Kind kindOf(QByteArrayView name) {
    static const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"dict", Kind::Dict},     {"array", Kind::Array},     {"key", Kind::Key},
                 {"string", Kind::String}, {"integer", Kind::Integer}, {"real", Kind::Real},
                 {"date", Kind::Date},     {"data", Kind::Data},       {"true", Kind::True},
                 {"false", Kind::False}};
    for (const auto& k : kinds)
        if (name == QByteArrayView(k.name))
            return k.kind;
    return Kind::Other;
}

// The UTF-8 form of a character reference's code point; false for one XML does not allow.
bool appendCodePoint(std::string& out, quint32 c) {
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed)
        return false;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return true;
}

// One value parsed by libplist from a document of that element alone. Only for texts checked
// to hold no markup, so the document is one flat element.
plist_t libplistLeaf(const char* element, const std::string& text) {
    const QByteArray document = QByteArray("<plist version=\"1.0\"><") + element + '>' +
                                QByteArray::fromStdString(text) + "</" + element + "></plist>";
    plist_t node = nullptr;
    plist_from_xml(document.constData(), uint32_t(document.size()), &node);
    return node;
}

// Whether every character of a number's or a date's text is one of those spellings use.
bool plainScalarText(const std::string& text) {
    for (const char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        c == '+' || c == '-' || c == '.' || c == ':' || isSpace(c);
        if (!ok)
            return false;
    }
    return true;
}

plist_t integerNode(const std::string& text) {
    // The spelling every writer uses, built here: an optional minus and decimal digits without a
    // leading zero, within 64 signed bits.
    const char* p = text.c_str();
    const char* end = p + text.size();
    const bool negative = p < end && *p == '-';
    const char* digits = negative ? p + 1 : p;
    bool plain = digits < end && (*digits != '0' || end - digits == 1) && end - digits <= 18;
    for (const char* q = digits; plain && q < end; ++q)
        plain = *q >= '0' && *q <= '9';
    if (plain) {
        qint64 value = 0;
        for (const char* q = digits; q < end; ++q)
            value = value * 10 + (*q - '0');
        return plist_new_uint(uint64_t(negative ? -value : value));
    }
    // Any other (hexadecimal, leading zeros, blanks, above the signed range) as libplist reads it.
    return plainScalarText(text) ? libplistLeaf("integer", text) : nullptr;
}

class Reader {
public:
    explicit Reader(QByteArrayView text) : _p(text.data()), _end(text.data() + text.size()) {}

    PlistNode read() {
        if (_end - _p >= 3 && std::memcmp(_p, "\xEF\xBB\xBF", 3) == 0)
            _p += 3;
        if (!prolog())
            return {};
        Tag tag;
        if (!startTag(tag))
            return {};
        const bool wrapped = tag.name == QByteArrayView("plist");
        if (wrapped) {
            if (tag.selfClosing || !skipMisc() || !startTag(tag))
                return {};
        }
        PlistNode root = tree(tag);
        if (!root)
            return {};
        // What follows the list's own element is not read.
        if (wrapped && (!skipMisc() || !endTag("plist")))
            return {};
        return root;
    }

private:
    struct Tag {
        QByteArrayView name;
        bool selfClosing = false;
    };
    struct Frame {
        plist_t node;
        Kind kind;
        std::string key;
        bool hasKey = false;
    };

    bool at(const char* word) const {
        const size_t n = std::strlen(word);
        return size_t(_end - _p) >= n && std::memcmp(_p, word, n) == 0;
    }

    // Moves past `terminator`; false when the text ends first.
    bool skipPast(const char* terminator) {
        const size_t n = std::strlen(terminator);
        for (; size_t(_end - _p) >= n; ++_p) {
            if (std::memcmp(_p, terminator, n) == 0) {
                _p += n;
                return true;
            }
        }
        _p = _end;
        return false;
    }

    // Past a quoted literal starting at _p; false when it is not closed.
    bool skipQuoted() {
        const char quote = *_p++;
        const void* close = std::memchr(_p, quote, size_t(_end - _p));
        if (!close)
            return false;
        _p = static_cast<const char*>(close) + 1;
        return true;
    }

    void skipSpace() {
        while (_p < _end && isSpace(*_p))
            ++_p;
    }

    // A comment or a processing instruction at _p is passed over. `found` false when neither
    // is there; false when one is cut short.
    bool skipCommentOrInstruction(bool& found) {
        found = true;
        if (at("<!--"))
            return _p += 4, skipPast("-->");
        if (at("<?"))
            return _p += 2, skipPast("?>");
        found = false;
        return true;
    }

    // Blanks, comments and processing instructions between elements. False at any other text
    // (or a section cut short); true at a tag or at the end.
    bool skipMisc() {
        for (;;) {
            skipSpace();
            if (_p == _end || *_p != '<')
                return _p == _end;
            bool found = false;
            if (!skipCommentOrInstruction(found))
                return false;
            if (!found)
                return true;
        }
    }

    // "<!DOCTYPE name ... [internal subset] >": quoted literals, declarations, comments and
    // processing instructions of the subset are passed over as such, so nothing in them
    // counts as a tag of the list.
    bool doctype() {
        _p += 9;
        while (_p < _end) {
            const char c = *_p;
            if (c == '"' || c == '\'') {
                if (!skipQuoted())
                    return false;
            } else if (c == '>') {
                ++_p;
                return true;
            } else if (c == '[') {
                ++_p;
                if (!internalSubset())
                    return false;
            } else if (c == '<') {
                return false;
            } else {
                ++_p;
            }
        }
        return false;
    }

    bool internalSubset() {
        for (;;) {
            skipSpace();
            if (_p == _end)
                return false;
            if (*_p == ']') {
                ++_p;
                return true;
            }
            bool found = false;
            if (!skipCommentOrInstruction(found))
                return false;
            if (found)
                continue;
            if (at("<!")) {
                // A markup declaration, up to its '>' outside quoted literals.
                _p += 2;
                while (_p < _end && *_p != '>') {
                    if (*_p == '"' || *_p == '\'') {
                        if (!skipQuoted())
                            return false;
                    } else if (*_p == '<') {
                        return false;
                    } else {
                        ++_p;
                    }
                }
                if (_p == _end)
                    return false;
                ++_p;
            } else if (*_p == '%') {
                // A parameter-entity reference.
                ++_p;
                while (_p < _end && isNameChar(*_p))
                    ++_p;
                if (_p == _end || *_p != ';')
                    return false;
                ++_p;
            } else {
                return false;
            }
        }
    }

    bool prolog() {
        bool typed = false;
        for (;;) {
            skipSpace();
            bool found = false;
            if (!skipCommentOrInstruction(found))
                return false;
            if (found)
                continue;
            if (at("<!DOCTYPE") && !typed) {
                typed = true;
                if (!doctype())
                    return false;
                continue;
            }
            return true;
        }
    }

    // A start tag at _p: its name, its attributes passed over (quoted values may hold '>').
    bool startTag(Tag& tag) {
        if (_end - _p < 2 || *_p != '<' || !isNameStart(_p[1]))
            return false;
        const char* name = ++_p;
        while (_p < _end && isNameChar(*_p))
            ++_p;
        tag.name = QByteArrayView(name, _p - name);
        tag.selfClosing = false;
        for (;;) {
            const char* before = _p;
            skipSpace();
            if (_p == _end)
                return false;
            if (*_p == '>') {
                ++_p;
                return true;
            }
            if (at("/>")) {
                _p += 2;
                tag.selfClosing = true;
                return true;
            }
            // An attribute: blanks before it, a name, '=', a quoted value without '<'.
            if (_p == before || !isNameStart(*_p))
                return false;
            while (_p < _end && isNameChar(*_p))
                ++_p;
            skipSpace();
            if (_p == _end || *_p != '=')
                return false;
            ++_p;
            skipSpace();
            if (_p == _end || (*_p != '"' && *_p != '\''))
                return false;
            const char* value = _p + 1;
            if (!skipQuoted() || std::memchr(value, '<', size_t(_p - 1 - value)))
                return false;
        }
    }

    bool endTag(const char* name) {
        if (!at("</"))
            return false;
        _p += 2;
        const size_t n = std::strlen(name);
        if (size_t(_end - _p) < n || std::memcmp(_p, name, n) != 0)
            return false;
        _p += n;
        if (_p < _end && isNameChar(*_p))
            return false;
        skipSpace();
        if (_p == _end || *_p != '>')
            return false;
        ++_p;
        return true;
    }

    bool entity(std::string& out) {
        const char* semicolon = static_cast<const char*>(std::memchr(_p, ';', size_t(_end - _p)));
        if (!semicolon || semicolon - _p > 12)
            return false;
        const QByteArrayView name(_p + 1, semicolon - _p - 1);
        _p = semicolon + 1;
        static const struct {
            const char* name;
            char c;
        } named[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& e : named) {
            if (name == QByteArrayView(e.name)) {
                out += e.c;
                return true;
            }
        }
        if (name.size() < 2 || name[0] != '#')
            return false;
        const bool hex = name[1] == 'x';
        const QByteArrayView digits = name.sliced(hex ? 2 : 1);
        if (digits.isEmpty())
            return false;
        quint32 code = 0;
        for (const char c : digits) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            code = code * (hex ? 16 : 10) + quint32(digit);
            if (code > 0x10FFFF)
                return false;
        }
        return appendCodePoint(out, code);
    }

    // The character data of an element up to its end tag: references resolved, CDATA taken as
    // it stands, comments and processing instructions left out; no element inside.
    bool text(QByteArrayView element, std::string& out) {
        const QByteArray name = element.toByteArray();
        for (;;) {
            const char* run = _p;
            while (_p < _end && *_p != '<' && *_p != '&' && *_p != '\0')
                ++_p;
            out.append(run, size_t(_p - run));
            if (_p == _end || *_p == '\0')
                return false;
            if (*_p == '&') {
                if (!entity(out))
                    return false;
                continue;
            }
            if (at("<![CDATA[")) {
                _p += 9;
                const char* data = _p;
                if (!skipPast("]]>"))
                    return false;
                out.append(data, size_t(_p - 3 - data));
                continue;
            }
            bool found = false;
            if (!skipCommentOrInstruction(found))
                return false;
            if (found)
                continue;
            return endTag(name.constData());
        }
    }

    // A value that holds no other: its node, or null when its text is not one of its kind.
    plist_t leaf(const Tag& tag, Kind kind) {
        std::string content;
        if (!tag.selfClosing && !text(tag.name, content))
            return nullptr;
        switch (kind) {
        case Kind::True:
        case Kind::False:
            for (const char c : content)
                if (!isSpace(c))
                    return nullptr;
            return plist_new_bool(kind == Kind::True ? 1 : 0);
        case Kind::String:
            return plist_new_string(content.c_str());
        case Kind::Data: {
            QByteArray encoded = QByteArray::fromStdString(content);
            encoded.removeIf([](char c) { return isSpace(c); });
            const QByteArray bytes = QByteArray::fromBase64(encoded);
            return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
        }
        case Kind::Integer:
            return integerNode(content);
        case Kind::Real:
            return plainScalarText(content) ? libplistLeaf("real", content) : nullptr;
        case Kind::Date:
            return plainScalarText(content) ? libplistLeaf("date", content) : nullptr;
        default:
            return nullptr;
        }
    }

    // The value whose start tag was just read, with everything inside it.
    PlistNode tree(Tag tag) {
        std::vector<Frame> open;
        struct Release {
            std::vector<Frame>& frames;
            ~Release() {
                for (const Frame& f : frames)
                    freePlistTree(f.node);
            }
        } release{open};
        for (;;) {
            PlistNode value;
            const Kind kind = kindOf(tag.name);
            if (!open.empty() && open.back().kind == Kind::Dict && !open.back().hasKey) {
                // In a dictionary a key comes first.
                Frame& dict = open.back();
                if (kind != Kind::Key || (!tag.selfClosing && !text(tag.name, dict.key)))
                    return {};
                dict.hasKey = true;
            } else {
                if (++_nodes > kMaxPlistNodes)
                    return {};
                if (kind == Kind::Dict || kind == Kind::Array) {
                    plist_t node = kind == Kind::Dict ? plist_new_dict() : plist_new_array();
                    if (tag.selfClosing) {
                        value.reset(node);
                    } else if (int(open.size()) >= kMaxPlistDepth) {
                        plist_free(node);
                        return {};
                    } else {
                        open.push_back(Frame{node, kind, {}, false});
                    }
                } else if (kind == Kind::Key || kind == Kind::Other) {
                    return {};
                } else {
                    value.reset(leaf(tag, kind));
                    if (!value)
                        return {};
                }
            }
            // Hand finished values to their container, closing containers that end here, up
            // to the next start tag.
            for (;;) {
                if (value) {
                    if (open.empty())
                        return value;
                    Frame& parent = open.back();
                    if (parent.kind == Kind::Array) {
                        plist_array_append_item(parent.node, value.release());
                    } else {
                        plist_dict_set_item(parent.node, parent.key.c_str(), value.release());
                        parent.key.clear();
                        parent.hasKey = false;
                    }
                }
                if (open.empty() || !skipMisc() || _p == _end)
                    return {};
                if (at("</")) {
                    const Frame& done = open.back();
                    if (done.hasKey || !endTag(done.kind == Kind::Dict ? "dict" : "array"))
                        return {};
                    value.reset(done.node);
                    open.pop_back();
                    continue;
                }
                if (!startTag(tag))
                    return {};
                break;
            }
        }
    }

    const char* _p;
    const char* _end;
    int _nodes = 0;
};

} // namespace xmlplist

} // namespace

PlistNode readXMLPlist(QByteArrayView text) {
    return xmlplist::Reader(text).read();
}

} // namespace OXT_NS
