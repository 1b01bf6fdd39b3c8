#pragma once

// Bundles as folders. A menu extra is "<Name>.menu/Contents/MacOS/<library>.so" with its
// resources in "<Name>.menu/Contents/Resources"; a program lies in "Contents/MacOS" of its bundle
// the same way. A code file outside such a layout is its own folder's bundle, with its resources
// beside it. Localised resources sit in "<language>.lproj" folders of the resources folder.

#include "OXTNamespace.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace OXT_NS {

class Bundle {
public:
    // The bundle whose code file (shared library or program) holds `address`: any function or
    // object of that bundle. Each bundle has its own copy of this code, so an address of the
    // caller's own names the caller's bundle.
    static Bundle bundleContaining(const void* address);
    static Bundle bundleWithCodeFile(const QString& codeFile);

    // For tests: the resources folder of every bundle (an empty path ends the override).
    static void setResourcesOverride(const QString& folder);

    bool isValid() const { return !_bundlePath.isEmpty(); }
    QString bundlePath() const { return _bundlePath; }
    QString resourcePath() const;

    // The names of the "<language>.lproj" folders of the resources ("en", "de", "pt_BR",
    // "English"), sorted.
    QStringList localizations() const;
    // The bundle's localisations for the user's languages, best first (see
    // preferredLocalizationsFrom).
    QStringList preferredLocalizations() const;
    // The file "<name>.<type>" (just "<name>" when the type is empty) in the folder of the
    // localisation, or at the top of the resources when none is given; empty when it is missing.
    QString pathForResource(const QString& name, const QString& type, const QString& localization = {}) const;

private:
    QString _bundlePath;
    QString _resourcePath;
};

// The file holding the code at `address`; empty when no loaded object holds it.
QString codeFileContaining(const void* address);

// The user's preferred languages, best first, as the locale settings give them (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG): "fr", "de-DE", "pt-BR", ...
QStringList userLanguages();
// For tests: a fixed language list (nullopt returns to the locale settings).
void setUserLanguagesOverride(const std::optional<QStringList>& languages);

// Chooses among a bundle's localisations for a list of preferred languages: for each language in
// order, the localisation that names it exactly, else its shorter forms ("pt-BR" tries "pt_BR",
// then "pt"); "-" and "_" are alike and case does not matter, and the old names ("English",
// "German", ...) stand for their codes. When no language matches, the development localisation
// ("en" or "English") if the bundle has it; else nothing.
QStringList preferredLocalizationsFrom(const QStringList& localizations, const QStringList& languages);

} // namespace OXT_NS
