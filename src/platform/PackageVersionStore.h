#pragma once

#include <QString>
#include <QVariant>

namespace lindrel::platform {

// The read-only package-version store: the per-user file, then the machine-wide file. Of the
// files that exist, read as a dictionary and hold the package's entry, the last decides; its
// entry's attribute is the answer, even when absent. An entry that is not a dictionary holds
// no attributes. Returns an invalid QVariant when there is no value.
QVariant packageVersionStoreValue(const QString& packageKey, const QString& attributeName);

} // namespace lindrel::platform
