/*
 * Resolves outside addresses from the environment, with built-in defaults behind them. The web
 * pages and the server share one lookup, and its result is checked before use: a page by its URL
 * scheme, the server by its form and port range. Nothing is cached, so a changed variable counts
 * at the next call.
 */
#include "AppSettings.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

namespace OXT_NS {

namespace {

// An empty variable counts as unset, so it cannot blank out an address.
QString setting(const char* name, const char* fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

QString makerPageAddress(MakerPage page) {
    switch (page) {
    case MakerPage::Home:
        return setting("OXTAL_HOMEPAGE_URL", "https://www.tolvane.com/oxtalmenus/");
    case MakerPage::Help:
        return setting("OXTAL_HELP_URL", "https://www.tolvane.com/oxtalmenus/help/getting-started/");
    case MakerPage::IOS:
        return setting("OXTAL_IOS_URL", "https://www.tolvane.com/oxtalmenus/ios/");
    case MakerPage::Twitter:
        return setting("OXTAL_TWITTER_URL", "https://twitter.com/tolvane");
    case MakerPage::ADN:
        return setting("OXTAL_ADN_URL", "https://alpha.app.net/tolvane");
    }
    // A value outside the enumeration gives an empty address, which openMakerPage rejects as an
    // invalid URL.
    return {};
}

void openMakerPage(MakerPage page) {
    const QUrl url(makerPageAddress(page), QUrl::StrictMode);
    // Only web pages: a setting is never a way to start a program or open a file.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
}

std::optional<ServerAddress> diagnosticsServer() {
    const QString value = setting("OXTAL_DIAGNOSTICS_SERVER", "stats.tolvane.com");
    // Tested before the pattern, which would take "none" for a host name.
    if (value == QLatin1String("none"))
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^([A-Za-z0-9.-]+)(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(value);
    if (!match.hasMatch())
        return std::nullopt;
    ServerAddress address;
    address.host = match.captured(1);
    if (match.hasCaptured(2)) {
        // At most five digits get here, so the number fits a uint. 70000 is turned down before the
        // cast to quint16 could wrap it to 4464.
        const uint port = match.captured(2).toUInt();
        if (port == 0 || port > 65535)
            return std::nullopt;
        address.port = quint16(port);
    }
    return address;
}

} // namespace OXT_NS
