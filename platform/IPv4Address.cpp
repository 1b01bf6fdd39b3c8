/*
 * Checks a dotted-quad address in a single pass over the text, with no splitting or copying.
 */
#include "IPv4Address.h"

namespace OXT_NS {

bool isDottedQuad(QStringView text) {
    int parts = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        const qsizetype start = i;
        int value = 0;
        // Stops after four digits, enough to refuse "1234" by its length while value cannot
        // overflow.
        while (i < n && i - start < 4 && text[i] >= u'0' && text[i] <= u'9')
            value = value * 10 + (text[i++].unicode() - u'0');
        const qsizetype digits = i - start;
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == u'0'))
            return false;
        if (++parts == 4)
            return i == n;
        if (i == n || text[i] != u'.')
            return false;
        ++i;
    }
}

} // namespace OXT_NS
