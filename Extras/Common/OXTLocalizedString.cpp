/*
 * Looks texts up in the string tables of the bundle this code was built into and puts values into
 * translated formats. OXTLocalizedString asks the shared OXTTranslations, which reads a table at
 * its first successful request and keeps it, and takes the fallback or the key when nothing comes
 * back. OXTFormattedString works on the text it is handed and touches no shared state.
 */
#include "OXTLocalizedString.h"

#include "Bundle.h"

namespace OXT_NS {

namespace {

std::unique_ptr<OXTTranslations>& sharedInstance() {
    static std::unique_ptr<OXTTranslations> instance;
    return instance;
}

// An address inside this copy of the code: it names the bundle this copy was built into.
const char bundleMarker = 0;

} // namespace

QString OXTLocalizedString(const QString& key, const QString& fallback, const QString& table) {
    const QString text = OXTTranslations::sharedTranslations()->localizedString(key, table);
    if (text.isEmpty())
        return fallback.isNull() ? key : fallback; // an empty fallback is a text of its own
    return text;
}

QString OXTFormattedString(QString format, const QStringList& values) {
    qsizetype from = 0;
    for (const QString& value : values) {
        qsizetype at = from;
        while ((at = format.indexOf(QLatin1Char('%'), at)) >= 0 && at + 1 < format.size()) {
            const QChar kind = format.at(at + 1);
            if (kind == QLatin1Char('@') || kind == QLatin1Char('i'))
                break;
            at += kind == QLatin1Char('%') ? 2 : 1; // "%%" is a percent sign, not a format
        }
        // No format is left, or the last "%" has nothing after it: the remaining values are
        // dropped.
        if (at < 0 || at + 1 >= format.size())
            break;
        format.replace(at, 2, value);
        // The search goes on behind the inserted value, so a percent sign inside a value is not
        // taken for a format: "%i%@" with "5%" and "GB" becomes "5%%@", continues at 2 and ends as
        // "5%GB".
        from = at + value.size();
    }
    return format;
}

OXTTranslations* OXTTranslations::sharedTranslations() {
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<OXTTranslations>();
    return instance.get();
}

// Deletes the previous instance: a pointer obtained earlier from sharedTranslations() must not be
// used after this.
void OXTTranslations::setSharedTranslations(std::unique_ptr<OXTTranslations> translations) {
    sharedInstance() = std::move(translations);
}

void OXTTranslations::resetSharedTranslations() {
    sharedInstance().reset();
}

QString OXTTranslations::localizedString(const QString& key, const QString& table) {
    const QString fileName =
        table.isEmpty() ? QStringLiteral("Localizable.strings") : table + QStringLiteral(".strings");
    auto kept = _translations.constFind(fileName);
    if (kept == _translations.constEnd()) {
        const Bundle bundle = Bundle::bundleContaining(&bundleMarker);
        const QStringList preferred = bundle.preferredLocalizations();
        if (preferred.isEmpty())
            return {};
        const QString path = bundle.pathForResource(fileName, QString(), preferred.first());
        if (path.isEmpty())
            return {};
        const std::optional<StringTable> read = readStringTable(path);
        if (!read || read->isEmpty())
            return {};
        kept = _translations.insert(fileName, *read);
    }
    return kept->value(key);
}

} // namespace OXT_NS
