#include "NumberTexts.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace OXT_NS {

// std::to_chars writes a number as printf does in the "C" locale, whatever the process's locale
// (Qt sets the user's, where printf's decimal point may be a comma).
QString formattedNumber(const char* format, double value) {
    QString text;
    bool converted = false;
    for (const char* c = format; *c; ++c) {
        if (*c != '%') {
            text += QLatin1Char(*c);
            continue;
        }
        if (c[1] == '%') {
            text += QLatin1Char('%');
            ++c;
            continue;
        }
        // "%f" or "%.<places>f", once.
        const char* spec = c + 1;
        int places = 6;
        if (*spec == '.') {
            char* end = nullptr;
            places = int(std::strtol(spec + 1, &end, 10));
            spec = end;
        }
        if (converted || *spec != 'f' || places < 0 || places > 40)
            return QString::asprintf(format, value); // a format of another kind: Qt's way
        char digits[400];
        const auto written =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, places);
        if (written.ec != std::errc())
            return QString::asprintf(format, value);
        text += QLatin1String(digits, int(written.ptr - digits));
        converted = true;
        c = spec;
    }
    return text;
}

} // namespace OXT_NS
