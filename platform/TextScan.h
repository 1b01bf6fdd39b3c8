#pragma once

// Small readers shared by the platform's parsers of text.

#include "OXTNamespace.h"

#include <QByteArrayView>

namespace OXT_NS {

// A cursor over one line of text; every reader stops at the line's end. A parser adds the
// readers of its own fields.
struct TextLineCursor {
    const char* p;
    const char* end;

    explicit TextLineCursor(QByteArrayView text) : p(text.data()), end(text.data() + text.size()) {}

    bool atLineEnd() const { return p >= end || *p == '\n'; }
    void skipBlanks() {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    }
    void skipLine() {
        while (p < end && *p != '\n')
            ++p;
        if (p < end)
            ++p;
    }
};

// The value of a hexadecimal digit of either case; -1 for any other character.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace OXT_NS
