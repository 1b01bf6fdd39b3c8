/*
 * Loads a bundle's library, looks up its entry point and calls it for the principal object; the
 * first step that fails ends the run with null and a reason.
 */
#include "MenuExtraBundle.h"

#include "NSMenuExtra.h"

#include <dlfcn.h>

std::unique_ptr<NSMenuExtra> createPrincipal(const MenuExtraBundle& bundle, QString* error) {
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return std::unique_ptr<NSMenuExtra>();
    };
    // RTLD_LOCAL keeps the bundle's symbols out of the global scope; the library is never closed.
    void* handle = dlopen(bundle.executablePath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(QString::fromLocal8Bit(dlerror()));
    auto entry = reinterpret_cast<MenuExtraEntryPoint>(dlsym(handle, OXT_MENU_EXTRA_ENTRY_NAME));
    if (!entry)
        return fail(QStringLiteral("%1 has no entry point %2")
                        .arg(bundle.executablePath, QLatin1String(OXT_MENU_EXTRA_ENTRY_NAME)));
    std::unique_ptr<NSMenuExtra> principal;
    // The bundle writes through this pointer rather than returning a value, so a principal left
    // null shows that it made nothing.
    entry(&principal);
    if (!principal)
        return fail(QStringLiteral("%1 created no principal object").arg(bundle.executablePath));
    return principal;
}
