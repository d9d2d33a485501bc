/*
 * Converts between property-list files and QVariant trees through libplist. Reading loads the
 * bytes, parses them into a node tree and copies that tree recursively into Qt values; writing
 * builds a node tree from the QVariant, serialises it to memory and then replaces the file. Both
 * directions are all or nothing: one value that cannot be converted, or nesting beyond the depth
 * limit, fails the whole call. Nodes and buffers from libplist are C allocations, so each path has
 * to release them, while the returned Qt values own their data.
 */
#include "PropertyList.h"

#include "Files.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace lindrel::platform {

namespace {

// Seconds from the Unix epoch to the property-list epoch, 2001-01-01 00:00:00 UTC.
constexpr qint64 kPlistEpoch = 978307200;
// Deeper nesting than any real property list; guards the recursion against hostile files.
constexpr int kMaxDepth = 256;
// Version files and stores are a few kilobytes.
constexpr qsizetype kMaxPropertyListBytes = 16 * 1024 * 1024;

// plist_free releases a node with everything below it, so only the root of a tree may be held in a
// PlistPtr. Child nodes fetched from a dictionary or array still belong to their parent.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// libplist 2.2 keeps integers as 64 bits plus a flag telling an unsigned value above the signed
// range from a negative one, and shows that flag only in what it writes: the XML of the value
// starts with a minus sign when it is negative.
bool isNegativeInteger(plist_t node) {
    // The node may sit inside a larger tree; a copy of its own makes the XML hold just this one
    // integer, so the search below cannot match a neighbour.
    PlistPtr copy(plist_copy(node));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(copy.get(), &xml, &length);
    // Without XML the sign is unknown, and the value is taken as negative, which makes toVariant
    // return it as qint64.
    if (!xml)
        return true;
    // fromRawData does not copy, so the search has to finish before the XML buffer is freed.
    const bool negative = QByteArray::fromRawData(xml, static_cast<qsizetype>(length)).contains("<integer>-");
    plist_to_xml_free(xml);
    return negative;
}

// Copies a node and its children into Qt values; the node stays the caller's. The root has depth
// 0, so a node at depth 256 is still converted and one at 257 gives nullopt, which each enclosing
// level passes up.
std::optional<QVariant> toVariant(plist_t node, int depth) {
    if (!node || depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            // A null value marks the end of the dictionary. The key is normally null then too, and
            // freeing null does nothing.
            if (!value) {
                std::free(key);
                break;
            }
            auto converted = toVariant(value, depth + 1);
            const QString name = QString::fromUtf8(key);
            // The key is an allocated copy that must be freed on each round, before the failure
            // check can return; the value is only borrowed from the dictionary.
            std::free(key);
            if (!converted) {
                std::free(iter);
                return std::nullopt;
            }
            map.insert(name, *converted);
        }
        std::free(iter);
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(count));
        for (uint32_t i = 0; i < count; ++i) {
            auto converted = toVariant(plist_array_get_item(node, i), depth + 1);
            if (!converted)
                return std::nullopt;
            list.append(*converted);
        }
        return list;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* text = nullptr;
        if (plist_get_node_type(node) == PLIST_KEY)
            plist_get_key_val(node, &text);
        else
            plist_get_string_val(node, &text);
        const QString value = QString::fromUtf8(text);
        std::free(text);
        return value;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // libplist hands out -1 as 18446744073709551615, which is above the signed maximum;
        // isNegativeInteger then tells it from a true unsigned number, and the cast restores -1.
        // Values up to 9223372036854775807 pass the first test and skip the costly XML round trip.
        if (value <= static_cast<uint64_t>(std::numeric_limits<qint64>::max()) || isNegativeInteger(node))
            return QVariant::fromValue(static_cast<qint64>(value));
        return QVariant::fromValue(static_cast<quint64>(value));
    }
    case PLIST_UID: {
        // A UID becomes a plain quint64, so writing the result back produces an integer node, not
        // a UID.
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return QVariant::fromValue(static_cast<quint64>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // kPlistEpoch is 64 bits wide, so neither the sum nor the product overflows. Zero seconds
        // give 978307200000 ms, and fractions below a millisecond are dropped: 1500 microseconds
        // count as 1 ms.
        const qint64 ms = (kPlistEpoch + seconds) * 1000 + microseconds / 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // The constructor copies the bytes, so libplist's buffer can be freed straight after.
        QByteArray value(bytes, static_cast<qsizetype>(length));
        std::free(bytes);
        return value;
    }
    default:
        return std::nullopt;
    }
}

plist_t unsignedNode(quint64 value) {
    // Above the signed range, a node made from the value would be written as a negative number;
    // parsed from text, libplist marks it unsigned.
    if (value <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return plist_new_uint(value);
    // The first value to take this route is 9223372036854775808; one less is made directly above.
    const QByteArray xml =
        "<plist version=\"1.0\"><integer>" + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &node);
    return node;
}

// Builds a node tree that the caller owns, or returns null when the value, or anything inside it,
// has no property-list form. An invalid QVariant ends in the default case and so fails as well.
plist_t fromVariant(const QVariant& value, int depth) {
    if (depth > kMaxDepth)
        return nullptr;
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // The PlistPtr frees the half-built dictionary if an item fails; release() hands it over
        // only once it is complete.
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t item = fromVariant(it.value(), depth + 1);
            if (!item)
                return nullptr;
            // The dictionary takes ownership of the item here, so it must not be freed separately.
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item);
        }
        return dict.release();
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        PlistPtr array(plist_new_array());
        for (const QVariant& element : value.toList()) {
            plist_t item = fromVariant(element, depth + 1);
            if (!item)
                return nullptr;
            plist_array_append_item(array.get(), item);
        }
        return array.release();
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        // Negative numbers are passed as their 64-bit pattern, -1 as 18446744073709551615, and
        // such a node is written out as negative. Unsigned types therefore need unsignedNode
        // instead.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return unsignedNode(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        if (!when.isValid())
            return nullptr;
        const qint64 ms = when.toMSecsSinceEpoch() - kPlistEpoch * 1000;
        qint64 seconds = ms / 1000;
        qint64 rest = ms % 1000;
        // Division truncates towards zero, so a time before 2001 leaves a negative rest. For -1500
        // ms, seconds is -1 and rest -500; the adjustment makes them -2 and 500, the same instant
        // with a non-negative fraction.
        if (rest < 0) {
            --seconds;
            rest += 1000;
        }
        // The range reaches about 68 years either side of 2001; beyond it the cast below would
        // wrap to a different date.
        if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max())
            return nullptr; // libplist keeps dates as 32-bit seconds
        return plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(rest * 1000));
    }
    default:
        return nullptr;
    }
}

} // namespace

std::optional<QVariant> readPropertyListFile(const QString& path) {
    // Links are followed as the system's reader does, but a FIFO or device at the path, or a file
    // far larger than any real property list, counts as unreadable rather than hanging start-up.
    const auto read = readRegularFileFollowingLinks(path, kMaxPropertyListBytes);
    if (!read || read->isEmpty())
        return std::nullopt;
    const QByteArray& bytes = *read;
    plist_t root = nullptr;
    // The length parameter is 32 bits wide; the size limit given to the reader is far below that.
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    // toVariant copies all it needs, so the node tree can be freed on return.
    PlistPtr owner(root);
    return toVariant(root, 0);
}

// An array or a plain value at the root is refused, not turned into an empty map.
std::optional<QVariantMap> readDictionaryFile(const QString& path) {
    auto value = readPropertyListFile(path);
    if (!value || value->metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

// The whole tree is converted and serialised before the file is opened, so an unsupported value
// returns false with the old file untouched.
bool writePropertyListFile(const QString& path, const QVariant& value, PlistFormat format) {
    PlistPtr root(fromVariant(value, 0));
    if (!root)
        return false;
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == PlistFormat::Xml)
        plist_to_xml(root.get(), &bytes, &length);
    else
        plist_to_bin(root.get(), &bytes, &length);
    if (!bytes)
        return false;
    const QByteArray data(bytes, static_cast<qsizetype>(length));
    // Each serialiser's buffer goes back to libplist through the matching free function, after the
    // copy above.
    if (format == PlistFormat::Xml)
        plist_to_xml_free(bytes);
    else
        plist_to_bin_free(bytes);

    // QSaveFile writes to a temporary file and puts it in place on commit(). If opening or writing
    // fails, commit() is skipped and the previous file remains.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

} // namespace lindrel::platform
