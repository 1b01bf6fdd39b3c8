/*
 * Reads and rewrites two property lists. Nothing is cached: networkSets(), currentNetworkSet() and
 * setCurrentNetworkSet() each go back to the file, so a change made elsewhere shows on the next
 * call. Choosing a set reads the stored dictionary, changes one key in it and writes the whole of
 * it back.
 */
#include "NetworkSets.h"

#include "Paths.h"
#include "PropertyList.h"

namespace OXT_NS {

namespace {

const QString kPreferences = QStringLiteral("/Library/Preferences/SystemConfiguration/preferences.plist");
const QString kDialUp = QStringLiteral("~/Library/Preferences/ByHost/com.apple.networkConnect.plist");
const QString kSetsPrefix = QStringLiteral("/Sets/");

QVariantMap preferences() {
    return readPropertyListDictionary(resolvePath(kPreferences));
}

} // namespace

std::vector<NetworkSet> networkSets() {
    std::vector<NetworkSet> sets;
    const QVariantMap stored = preferences().value(QStringLiteral("Sets")).toMap();
    // The map iterates in the string order of its keys, so a set "10" comes before "2".
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        sets.push_back({it.key(), it.value().toMap().value(QStringLiteral("UserDefinedName")).toString()});
    if (sets.empty())
        sets.push_back({QStringLiteral("0"), QStringLiteral("Automatic")});
    return sets;
}

QString currentNetworkSet() {
    const std::vector<NetworkSet> sets = networkSets();
    const QString current = preferences().value(QStringLiteral("CurrentSet")).toString();
    for (const NetworkSet& set : sets)
        if (current == kSetsPrefix + set.identifier)
            return set.identifier;
    // networkSets() puts in a fallback when it finds none, so front() has an element here.
    return sets.front().identifier;
}

bool setCurrentNetworkSet(const QString& setPath) {
    QVariantMap stored = preferences();
    // The fallback set is not in the file, so "/Sets/0" is refused unless the stored "Sets" holds
    // a "0".
    if (!setPath.startsWith(kSetsPrefix) ||
        !stored.value(QStringLiteral("Sets")).toMap().contains(setPath.mid(kSetsPrefix.size())))
        return false;
    stored.insert(QStringLiteral("CurrentSet"), setPath);
    const QString path = resolvePath(kPreferences);
    return makeParentFolder(path) && writePropertyList(path, stored);
}

QVariantMap dialUpDomain() {
    return readPropertyListDictionary(resolvePath(kDialUp));
}

bool writeDialUpDomain(const QVariantMap& domain) {
    const QString path = resolvePath(kDialUp);
    return makeParentFolder(path) && writePropertyList(path, domain);
}

} // namespace OXT_NS
