#pragma once

// The network locations (sets) and the dial-up configurations of PPP and VPN services, which
// this layer keeps in property-list files of its own:
//
//   "/Library/Preferences/SystemConfiguration/preferences.plist"
//       "CurrentSet": "/Sets/<identifier>" of the current set
//       "Sets": { <identifier>: { "UserDefinedName": the set's name } }
//   "~/Library/Preferences/ByHost/com.apple.networkConnect.plist" (the dial-up domain)
//       <service key>: [ { "UserDefinedName", "UniqueIdentifier", "ConnectByDefault" } ]
//
// Without the first file the machine has one set, so there are no locations to choose.

#include "OXTNamespace.h"

#include <QString>
#include <QVariantMap>

#include <vector>

namespace OXT_NS {

struct NetworkSet {
    QString identifier;
    QString name;
};

// The sets in the order of their identifiers; one set ("Automatic") without the file.
std::vector<NetworkSet> networkSets();
// The identifier of the current set: the one "CurrentSet" names when it exists, else the
// first.
QString currentNetworkSet();
// Makes "/Sets/<identifier>" current. False, changing nothing, for a path that names no set.
bool setCurrentNetworkSet(const QString& setPath);

// The whole dial-up domain, and writing it back whole.
QVariantMap dialUpDomain();
bool writeDialUpDomain(const QVariantMap& domain);

} // namespace OXT_NS
