/*
 * Looks up one attribute of a package's entry by parsing the per-user file and then the
 * machine-wide one, afresh on each call and with no state kept between calls.
 */
#include "PackageVersionStore.h"

#include "Files.h"
#include "Host.h"
#include "HostPaths.h"
#include "PropertyList.h"
#include "SystemFacts.h"

namespace lindrel::platform {

QVariant packageVersionStoreValue(const QString& packageKey, const QString& attributeName) {
    // The home folder is already the host's, so only the machine-wide path is mapped.
    const QString files[] = {
        homeDirectory() + u'/' + QLatin1String(paths::UserPackageVersionStore),
        Host::path(QLatin1String(paths::MachinePackageVersionStore)),
    };
    QVariant value;
    for (const QString& file : files) {
        if (!existsAtPath(file))
            continue;
        const auto store = readDictionaryFile(file);
        if (!store)
            continue;
        const auto entry = store->constFind(packageKey);
        if (entry == store->cend())
            continue;
        // Replaces what an earlier file gave: if the user file says 5 and the machine-wide entry
        // lacks the attribute, value() yields an invalid QVariant and that is returned.
        value = entry->metaType().id() == QMetaType::QVariantMap ? entry->toMap().value(attributeName)
                                                                 : QVariant();
    }
    return value;
}

} // namespace lindrel::platform
