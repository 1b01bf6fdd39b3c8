/*
 * Holds the rules of the update check as free functions without shared changing state.
 * versionFileAddress builds the request, parseVersionFile turns the answer into a VersionOffer,
 * decideOffer weighs it against the running build and the system, and makeUpdateInfo packs it for
 * handing on. compareDottedVersions underlies the platform and paid-upgrade tests, and
 * isAllowedUpdateAddress is the gate that transfers pass before any request.
 */
#include "UpdateRules.h"

#include "Paths.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace OXT_NS {

namespace {

// Reads the leading digits of each part and ignores the rest: "10.4b2" gives 10 and 4, and an
// empty part gives 0.
QList<qint64> dottedParts(const QString& text) {
    QList<qint64> parts;
    for (const QString& part : text.trimmed().split(QLatin1Char('.'))) {
        qint64 value = 0;
        for (QChar c : part) {
            if (!c.isDigit())
                break;
            // The cap keeps a long run of digits from overflowing: 2^40 times 10 still fits in 64
            // bits.
            value = std::min<qint64>(value * 10 + c.digitValue(), qint64(1) << 40);
        }
        parts.append(value);
    }
    return parts;
}

QString attribute(const QXmlStreamAttributes& attributes, const char* name) {
    return attributes.value(QLatin1String(name)).toString();
}

} // namespace

// Compares part by part as numbers, with missing parts as 0: "10.10" is above "10.9", and "10.4"
// equals "10.4.0".
int compareDottedVersions(const QString& a, const QString& b) {
    const QList<qint64> left = dottedParts(a), right = dottedParts(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 l = i < left.size() ? left[i] : 0, r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

QString systemVersionFromOSRelease(const QByteArray& osRelease) {
    // MultilineOption lets ^ match at each line start; otherwise the entry would be found only on
    // the first line.
    static const QRegularExpression line(QStringLiteral("^VERSION_ID=\"?(\\d+)(?:\\.(\\d+))?"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(osRelease));
    if (!match.hasMatch())
        return QStringLiteral("0.0");
    const QString minor = match.captured(2).isEmpty() ? QStringLiteral("0") : match.captured(2);
    // Going through numbers drops leading zeros: "22.04" becomes "22.4", and "12" becomes "12.0".
    return QStringLiteral("%1.%2").arg(match.captured(1).toLongLong()).arg(minor.toLongLong());
}

QString systemVersion() {
    const auto text = readSystemFile(resolveSystemPath(QStringLiteral("/etc/os-release")), 16384);
    // An unreadable file counts as empty and gives "0.0", which platformSupported takes as
    // unknown.
    return systemVersionFromOSRelease(text.value_or(QByteArray()));
}

// An empty or zero platform sets no requirement, and an unknown system is not held back. Otherwise
// the system must be at least the platform: "22.4" does not meet "22.10", since 4 is below 10.
bool platformSupported(const QString& platform, const QString& system) {
    if (compareDottedVersions(platform, QStringLiteral("0")) == 0)
        return true;
    if (compareDottedVersions(system, QStringLiteral("0")) == 0)
        return true;
    return compareDottedVersions(system, platform) >= 0;
}

VersionFileResult parseVersionFile(const QByteArray& body, bool alpha, VersionOffer* offer) {
    QXmlStreamReader xml(body);
    QString rootName;
    QXmlStreamAttributes rootAttributes, lastChild;
    bool hasChild = false;
    int depth = 0;
    // Reads to the end before using any attribute, so a document cut off after a complete root tag
    // is Unreadable and not an offer.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 1) {
                rootName = xml.name().toString();
                rootAttributes = xml.attributes();
            } else if (depth == 2) {
                // Overwritten by each direct child of the root, so the last one wins; deeper
                // elements are ignored.
                hasChild = true;
                lastChild = xml.attributes();
            }
        } else if (xml.isEndElement()) {
            --depth;
        } else if (xml.isDTD() || xml.isEntityReference()) {
            // A version file has no use for either; entities are where XML parsers get abused.
            return VersionFileResult::Unreadable;
        }
    }
    if (xml.hasError() || rootName.isEmpty())
        return VersionFileResult::Unreadable;
    if (rootName != QLatin1String("version"))
        return VersionFileResult::NotAVersion;

    // An alpha check takes all its values from the last child, with no fallback to the root for
    // single attributes. With build 10 on the root and 12 on the child, alpha gets 12 and others
    // 10; without a child both read the root.
    const QXmlStreamAttributes& a = alpha && hasChild ? lastChild : rootAttributes;
    VersionOffer result;
    result.platform = attribute(a, "platform");
    result.version = attribute(a, "version");
    // A missing or malformed number becomes 0, which decideOffer rejects as not newer.
    result.build = attribute(a, "build").toInt();
    result.releaseNotes = attribute(a, "releasenotes");
    result.url = attribute(a, "url");
    result.date = attribute(a, "date").toDouble();
    result.paidUpdateVersion = attribute(a, "paidUpdateVersion");
    if (!result.paidUpdateVersion.isEmpty())
        result.paidUpdateInfo = attribute(a, "paidUpdateInfo");
    if (offer)
        *offer = result;
    return VersionFileResult::Offer;
}

// The build number alone decides what is newer: with build 100 running, 100 is NotNewer and 101
// goes on. A skipped version is held back only in checks the user did not start.
OfferDecision decideOffer(const VersionOffer& offer, const OfferContext& context) {
    if (offer.build < 1 || offer.build <= context.currentBuild)
        return OfferDecision::NotNewer;
    if (!context.userInitiated && context.skippedVersion && *context.skippedVersion == offer.versionNumber())
        return OfferDecision::Skipped;
    if (!platformSupported(offer.platform, context.systemVersion))
        return OfferDecision::PlatformUnsupported;
    return OfferDecision::Offer;
}

QVariantMap makeUpdateInfo(const VersionOffer& offer, float currentVersion, int currentBuild) {
    QVariantMap info;
    info.insert(QStringLiteral("build"), double(offer.build));
    info.insert(QStringLiteral("version"), double(offer.versionNumber()));
    info.insert(QStringLiteral("currentVersion"), double(currentVersion));
    info.insert(QStringLiteral("versionBuild"), double(offer.build));
    info.insert(QStringLiteral("currentVersionBuild"), double(currentBuild));
    if (!offer.url.isEmpty())
        info.insert(QStringLiteral("url"), offer.url);
    if (!offer.releaseNotes.isEmpty())
        info.insert(QStringLiteral("releaseNotes"), offer.releaseNotes);
    // The date is in seconds; multiplying before the cast keeps fractions, so 1.5 becomes 1500 ms.
    // A missing date gives the start of 1970.
    info.insert(QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(qint64(offer.date * 1000), Qt::UTC));
    // toFloat gives 0 for text that is not a plain number, such as "4.1.2"; the two paid entries
    // are then both left out.
    const float paid = offer.paidUpdateVersion.toFloat();
    if (!offer.paidUpdateInfo.isEmpty() && paid > 0) {
        info.insert(QStringLiteral("paidUpdateInfo"), offer.paidUpdateInfo);
        info.insert(QStringLiteral("paidUpdateVersion"), double(paid));
    }
    return info;
}

bool isPaidUpdate(const QString& paidUpdateVersion, const QString& currentVersion) {
    return !paidUpdateVersion.isEmpty() && compareDottedVersions(paidUpdateVersion, currentVersion) > 0;
}

QString versionTextOfNumber(double version) {
    // Six significant digits hide float noise: 4.2 held as a float is about 4.1999998 and prints
    // as "4.2". Trailing zeros go too, so 4.10 becomes "4.1".
    return QString::number(float(version), 'g', 6);
}

VersionTexts versionTexts(float newVersion, int newBuild, float currentVersion, int currentBuild) {
    VersionTexts texts{QString::asprintf("%.2f", double(newVersion)),
                       QString::asprintf("%.2f", double(currentVersion))};
    // Equal versions would read the same, so the builds tell them apart: "4.20 (101)" against
    // "4.20 (100)".
    if (newVersion == currentVersion) {
        texts.offered = QStringLiteral("%1 (%2)").arg(texts.offered).arg(newBuild);
        texts.current = QStringLiteral("%1 (%2)").arg(texts.current).arg(currentBuild);
    }
    return texts;
}

QString formattedBandwidth(double bytes) {
    const double kilobytes = bytes / 1024;
    // The bounds are inclusive and in kilobytes: 1048576 bytes print as "1024KB", 1572864 as
    // "1.50MB".
    if (kilobytes <= 1024)
        return QString::asprintf("%.0f%s", kilobytes, "KB");
    if (kilobytes <= 1048576)
        return QString::asprintf("%.2f%s", kilobytes / 1024, "MB");
    return QString::asprintf("%.2f%s", kilobytes / 1048576, "GB");
}

QUrl versionFileAddress(const QUrl& server, float currentVersion, const QString& system) {
    QUrl address = server;
    QString path = address.path();
    // Avoids a doubled slash when the server's path ends in one.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    address.setPath(path + QStringLiteral("/oxtalmenus4/version.xml"));
    // Replaces any query the server address had. The system text is encoded because an "&" in it
    // would start another item.
    address.setQuery(QStringLiteral("v=%1&p=%2")
                         .arg(QString::asprintf("%.2f", double(currentVersion)),
                              QString::fromLatin1(QUrl::toPercentEncoding(system))));
    return address;
}

QString releaseNotesLanguage(const QStringList& languages) {
    // value(0) gives an empty string for an empty list, which leads to "en" below.
    const QString first = languages.value(0);
    // "C", "POSIX" and their encodings ("C.UTF-8") are no language.
    const QString bare = first.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (bare.isEmpty() || bare == QLatin1String("C") || bare == QLatin1String("POSIX"))
        return QStringLiteral("en");
    return first;
}

QUrl releaseNotesAddress(const QString& notes, int currentBuild, const QString& system,
                         const QString& language) {
    QUrl address(notes);
    // Starts from the query already in the address, so its items are kept and the three new ones
    // follow them.
    QUrlQuery query(address);
    query.addQueryItem(QStringLiteral("v"), QString::number(currentBuild));
    query.addQueryItem(QStringLiteral("p"), system);
    query.addQueryItem(QStringLiteral("lang"), language);
    address.setQuery(query);
    return address;
}

bool isAllowedUpdateAddress(const QUrl& address) {
    if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // Parses numeric addresses only and looks up no names, so plain HTTP to "localhost" is refused
    // while a numeric loopback address passes.
    const QHostAddress host(address.host());
    return !host.isNull() && host.isLoopback();
}

} // namespace OXT_NS
