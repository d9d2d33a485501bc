#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace lindrel::platform {

// Reads an XML or binary property list (libplist). Dictionaries become QVariantMap, arrays
// QVariantList, strings QString, integers qint64 (or quint64 above its range), reals double,
// booleans bool, dates QDateTime (UTC), data QByteArray. nullopt when the file is missing,
// unreadable or not a property list.
std::optional<QVariant> readPropertyListFile(const QString& path);

// dictionaryWithContentsOfFile: as above, but only a dictionary at the root counts.
std::optional<QVariantMap> readDictionaryFile(const QString& path);

// Writes a property list (XML or binary); false on failure. Used by the sandbox and tests.
enum class PlistFormat { Xml, Binary };
bool writePropertyListFile(const QString& path, const QVariant& value, PlistFormat format);

} // namespace lindrel::platform
