/*
 * Finds the folder layout around a loaded library or program and looks up resources and
 * localisations in it. An address becomes a code file through the dynamic loader, and the two
 * paths of a bundle are then cut from that file's path as text, without a look at the disk.
 * Lookups take the resources folder through resourcePath(), so a test override reaches bundles
 * that already exist. Choosing a localisation is separate: folder names and user languages are
 * brought to one comparable form and matched from the longest form to the shortest.
 */
#include "Bundle.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <mutex>

namespace OXT_NS {

namespace {

// Held just long enough to copy or assign an override; the disk and the locale settings are read
// after it is released.
std::mutex overridesMutex;
QString resourcesOverride;                        // guarded by overridesMutex
std::optional<QStringList> userLanguagesOverride; // guarded by overridesMutex

// The old folder names of the first localisations, by the code they stand for.
const struct {
    const char* name;
    const char* code;
} oldLocalizationNames[] = {
    {"English", "en"},  {"French", "fr"},  {"German", "de"}, {"Italian", "it"},
    {"Japanese", "ja"}, {"Spanish", "es"}, {"Dutch", "nl"},
};

// The form localisations and languages are compared in: lower case, "_" between the parts.
QString comparable(const QString& name) {
    // An old name must match as a whole: "German" becomes "de", while "German_AT" merely turns
    // into "german_at".
    for (const auto& old : oldLocalizationNames)
        if (name.compare(QLatin1String(old.name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(old.code);
    QString result = name.toLower();
    result.replace(QLatin1Char('-'), QLatin1Char('_'));
    return result;
}

// Whether `address` lies in a loaded segment of the program (the first object the loader lists).
bool inMainProgram(const void* address) {
    struct Search {
        uintptr_t address;
        bool found = false;
    } search{reinterpret_cast<uintptr_t>(address)};
    // The callback's nonzero return ends the walk after one object, so libraries are not searched.
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) -> int {
            auto* search = static_cast<Search*>(data);
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const auto& segment = object->dlpi_phdr[i];
                // Segment addresses are relative to where the object was loaded, hence the added
                // base. The range excludes its end, and the size in memory is used so that
                // zero-filled data counts too.
                const uintptr_t start = object->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && search->address >= start &&
                    search->address < start + segment.p_memsz)
                    search->found = true;
            }
            return 1; // the program is always first
        },
        &search);
    return search.found;
}

} // namespace

QString codeFileContaining(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0)
        return {};
    const QString file = info.dli_fname ? QString::fromLocal8Bit(info.dli_fname) : QString();
    // A relative name would be resolved against the current folder and could hit an unrelated
    // file, so it is not accepted here. The canonical path follows links: a linked library belongs
    // to the folder it really lies in.
    if (QFileInfo(file).isAbsolute() && QFileInfo::exists(file))
        return QFileInfo(file).canonicalFilePath();
    // For the program itself the loader gives the name it was started by (possibly relative to
    // a folder we have left, or bare); the kernel knows the real file.
    if (inMainProgram(address))
        return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return {};
}

Bundle Bundle::bundleContaining(const void* address) {
    return bundleWithCodeFile(codeFileContaining(address));
}

// "/x/Clock.menu/Contents/MacOS/clock.so" gives the bundle "/x/Clock.menu" with
// "/x/Clock.menu/Contents/Resources"; "/x/clock.so" gives "/x" for both. An empty file gives an
// invalid bundle.
Bundle Bundle::bundleWithCodeFile(const QString& codeFile) {
    Bundle bundle;
    if (codeFile.isEmpty())
        return bundle;
    const QDir folder = QFileInfo(codeFile).absoluteDir();
    const QString folderPath = QDir::cleanPath(folder.absolutePath());
    if (folderPath.endsWith(QLatin1String("/Contents/MacOS"))) {
        const QString contents = QFileInfo(folderPath).path();
        bundle._bundlePath = QFileInfo(contents).path();
        bundle._resourcePath = contents + QStringLiteral("/Resources");
    } else {
        bundle._bundlePath = folderPath;
        bundle._resourcePath = folderPath;
    }
    return bundle;
}

void Bundle::setResourcesOverride(const QString& folder) {
    std::lock_guard<std::mutex> lock(overridesMutex);
    resourcesOverride = folder;
}

QString Bundle::resourcePath() const {
    std::lock_guard<std::mutex> lock(overridesMutex);
    return resourcesOverride.isEmpty() ? _resourcePath : resourcesOverride;
}

QStringList Bundle::localizations() const {
    const QString resources = resourcePath();
    if (resources.isEmpty())
        return {};
    QStringList result;
    const QStringList folders =
        QDir(resources).entryList({QStringLiteral("*.lproj")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Six characters are ".lproj". The rest keeps its spelling, because pathForResource() builds
    // the folder name from it again.
    for (const QString& folder : folders)
        result << folder.chopped(6);
    return result;
}

QStringList Bundle::preferredLocalizations() const {
    return preferredLocalizationsFrom(localizations(), userLanguages());
}

// The localisation must be spelled as its folder is, as localizations() returns it; a missing file
// is not looked for in another localisation or at the top.
QString Bundle::pathForResource(const QString& name, const QString& type, const QString& localization) const {
    const QString resources = resourcePath();
    if (resources.isEmpty() || name.isEmpty())
        return {};
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QString folder = localization.isEmpty()
                               ? resources
                               : resources + QLatin1Char('/') + localization + QStringLiteral(".lproj");
    const QString path = folder + QLatin1Char('/') + file;
    return QFileInfo(path).isFile() ? path : QString();
}

QStringList userLanguages() {
    {
        std::lock_guard<std::mutex> lock(overridesMutex);
        // An override holding an empty list still counts, and means a user without languages.
        if (userLanguagesOverride)
            return *userLanguagesOverride;
    }
    return QLocale::system().uiLanguages();
}

void setUserLanguagesOverride(const std::optional<QStringList>& languages) {
    std::lock_guard<std::mutex> lock(overridesMutex);
    userLanguagesOverride = languages;
}

// With the localisations "German" and "pt", the languages "pt-BR", "de" give "pt", "German":
// "pt_br" finds nothing and is cut to "pt", and "de" equals the comparable form of "German".
QStringList preferredLocalizationsFrom(const QStringList& localizations, const QStringList& languages) {
    auto find = [&](const QString& wanted) -> QString {
        for (const QString& localization : localizations)
            if (comparable(localization) == wanted)
                return localization;
        return {};
    };

    QStringList result;
    for (const QString& language : languages) {
        QString wanted = comparable(language);
        while (!wanted.isEmpty()) {
            const QString found = find(wanted);
            if (!found.isEmpty()) {
                // "en-US" and "en-GB" may both end at "en", which is listed once, at the place of
                // the first.
                if (!result.contains(found))
                    result << found;
                break;
            }
            const qsizetype cut = wanted.lastIndexOf(QLatin1Char('_'));
            wanted = cut > 0 ? wanted.left(cut) : QString();
        }
    }
    if (result.isEmpty()) {
        const QString development = find(QStringLiteral("en"));
        if (!development.isEmpty())
            result << development;
    }
    return result;
}

} // namespace OXT_NS
