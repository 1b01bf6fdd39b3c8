#pragma once

// The outside addresses the preferences application uses, each a setting of the environment
// with the system's own value as its default: the maker's pages (opened in the default browser)
// and the diagnostics collection server.
//   OXTAL_HOMEPAGE_URL, OXTAL_HELP_URL, OXTAL_IOS_URL, OXTAL_TWITTER_URL, OXTAL_ADN_URL
//   OXTAL_DIAGNOSTICS_SERVER  "address[:port]", port 5200 by default; "none" sends nothing.

#include "OXTNamespace.h"

#include <QString>

#include <optional>

namespace OXT_NS {

enum class MakerPage { Home, Help, IOS, Twitter, ADN };

QString makerPageAddress(MakerPage page);
// Opens the page in the default browser (the desktop's opener, given the address as one argument).
void openMakerPage(MakerPage page);

struct ServerAddress {
    QString host;
    quint16 port = 5200;
};
// Nothing when the setting says "none" or is not a host name or address with an optional port.
std::optional<ServerAddress> diagnosticsServer();

} // namespace OXT_NS
