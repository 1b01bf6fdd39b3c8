/*
 * Turns two tab-separated texts into model entries and keeps the built-in result for the life of
 * the process. The models text is read first and creates the entries; the sensors text then
 * attaches its rows to them by identifier. Parsing is all or nothing: the first fault stops it and
 * travels back as text with the file's name. For the built-in tables that fault is logged and
 * leaves an empty list, so catalogue lookups find no model.
 */
#include "PlatformModels.h"

#include "SystemLog.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

// The resource's initialiser has a plain name, outside any namespace. In a static library nothing
// else pulls the resource in, so the tables call it before their first read.
static void initPlatformModelResources() {
    Q_INIT_RESOURCE(PlatformModels);
}

namespace OXT_NS {

namespace {

// The records of one file: its lines split at tabs, blank and comment lines left out.
std::vector<std::pair<int, QStringList>> recordsOf(const QString& text) {
    std::vector<std::pair<int, QStringList>> records;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The number kept is the line's place in the file, from 1 and with skipped lines counted, so a
    // fault message points at the right line. The carriage return goes before the blank test, or
    // an empty line with a CRLF ending would pass as a record. The split keeps empty cells, so a
    // blank last cell still counts towards the expected number.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        records.emplace_back(int(i + 1), line.split(QLatin1Char('\t')));
    }
    return records;
}

// "40" becomes the integer 40 and "40.5" a double. Other forms, such as "", "5." or "1e3", give an
// invalid QVariant, which readSensorsFile reports as a fault; so does "3000000000", which looks
// like an integer but does not fit an int.
QVariant limitOf(const QString& text) {
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
    static const QRegularExpression real(QStringLiteral("^-?[0-9]+\\.[0-9]+$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok)
            return value;
    } else if (real.match(text).hasMatch()) {
        return text.toDouble();
    }
    return {};
}

// Each reader gives the first fault, or nothing when the text is sound.
std::optional<QString> readModelsFile(const QString& text, std::vector<PlatformModelEntry>& entries) {
    QSet<QString> seen;
    for (const auto& [line, cells] : recordsOf(text)) {
        // The init capture copies the line number into a variable of its own, because before C++20
        // a lambda cannot capture a structured binding directly.
        const auto fault = [line = line](const QString& what) {
            return QStringLiteral("models.txt:%1: %2").arg(line).arg(what);
        };
        if (cells.size() != 7)
            return fault(QStringLiteral("%1 cells, not 7").arg(cells.size()));
        PlatformModelEntry entry;
        entry.identifier = cells[0];
        entry.name = cells[1];
        bool screenOk = false, memoryOk = false, slotsOk = false;
        entry.screenSize = cells[2].toFloat(&screenOk);
        entry.maximumMemory = cells[3].toDouble(&memoryOk);
        entry.memorySlots = cells[4].toLongLong(&slotsOk);
        entry.icon = cells[5];
        if (entry.identifier.isEmpty() || seen.contains(entry.identifier))
            return fault(QStringLiteral("identifier \"%1\" empty or repeated").arg(entry.identifier));
        if (!screenOk || !memoryOk || !slotsOk)
            return fault(QStringLiteral("a screen size, memory or slot count that is no number"));
        // Splitting an empty cell would give a list holding one empty string. Leaving the list
        // empty is what makes PlatformCatalogueModel::defaultSensorKeys fall back to the base
        // rule.
        if (!cells[6].isEmpty())
            entry.defaultSensorKeys = cells[6].split(QLatin1Char(','));
        seen.insert(entry.identifier);
        entries.push_back(std::move(entry));
    }
    if (entries.empty())
        return QStringLiteral("models.txt: no models");
    return std::nullopt;
}

std::optional<QString> readSensorsFile(const QString& text, std::vector<PlatformModelEntry>& entries) {
    // These pointers lead into the vector, so entries must not grow, shrink or be reordered while
    // the hash is in use; the loop below only appends to the rows inside each entry.
    QHash<QString, PlatformModelEntry*> byIdentifier;
    for (PlatformModelEntry& entry : entries)
        byIdentifier.insert(entry.identifier, &entry);
    for (const auto& [line, cells] : recordsOf(text)) {
        const auto fault = [line = line](const QString& what) {
            return QStringLiteral("sensors.txt:%1: %2").arg(line).arg(what);
        };
        if (cells.size() != 6)
            return fault(QStringLiteral("%1 cells, not 6").arg(cells.size()));
        PlatformModelEntry* entry = byIdentifier.value(cells[0]);
        if (!entry)
            return fault(QStringLiteral("no model \"%1\"").arg(cells[0]));
        // Each model's rows stand together and are numbered from 1, so a row out of its place
        // shows.
        if (cells[1] != QString::number(entry->supportedSensors.size() + 1))
            return fault(QStringLiteral("row %1 of %2 where row %3 belongs")
                             .arg(cells[1], cells[0])
                             .arg(entry->supportedSensors.size() + 1));
        if (cells[2].isEmpty())
            return fault(QStringLiteral("an empty key"));
        const QVariant low = limitOf(cells[4]);
        const QVariant high = limitOf(cells[5]);
        if (!low.isValid() || !high.isValid())
            return fault(QStringLiteral("a limit that is no number"));
        entry->supportedSensors.append(supportedSensorEntry(cells[2], cells[3], low, high));
    }
    // A model without a single sensor row fails the whole parse.
    for (const PlatformModelEntry& entry : entries)
        if (entry.supportedSensors.isEmpty())
            return QStringLiteral("sensors.txt: no rows for %1").arg(entry.identifier);
    return std::nullopt;
}

// A resource that cannot be opened reads as empty text, which the parser then reports as having no
// models or no rows.
QString resourceText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::vector<PlatformModelEntry> readBuiltInModels() {
    initPlatformModelResources();
    QString error;
    std::optional<std::vector<PlatformModelEntry>> entries =
        parsePlatformModels(resourceText(QStringLiteral(":/models/models.txt")),
                            resourceText(QStringLiteral(":/models/sensors.txt")), &error);
    if (!entries) {
        NSLog(QStringLiteral("The model tables cannot be read: %1").arg(error));
        return {};
    }
    return std::move(*entries);
}

} // namespace

std::optional<std::vector<PlatformModelEntry>>
parsePlatformModels(const QString& modelsText, const QString& sensorsText, QString* error) {
    std::vector<PlatformModelEntry> entries;
    std::optional<QString> fault = readModelsFile(modelsText, entries);
    // The sensor rows need the entries made from the models text, so they are read only when that
    // text was sound. On a fault the partly filled entries are discarded with this call.
    if (!fault)
        fault = readSensorsFile(sensorsText, entries);
    if (!fault)
        return entries;
    if (error)
        *error = *fault;
    return std::nullopt;
}

// Read once per process; each call hands out a copy of the parsed tables.
std::vector<PlatformModelEntry> builtInPlatformModels() {
    // A failed read is kept too: the empty list stays for the rest of the process and is not tried
    // again.
    static const std::vector<PlatformModelEntry> models = readBuiltInModels();
    return models;
}

} // namespace OXT_NS
