#include "PropertyList.h"

#include "Clock.h"
#include "DLog.h"
#include "KernelFile.h"
#include "Paths.h"
#include "PlistNode.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace OXT_NS {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kEpochMSecs = 978307200000LL;

// A one-value document parsed by libplist, for the values its constructors cannot make.
PlistNode nodeFromXML(const QByteArray& element) {
    const QByteArray document = "<plist version=\"1.0\">" + element + "</plist>";
    plist_t node = nullptr;
    plist_from_xml(document.constData(), uint32_t(document.size()), &node);
    return PlistNode(node);
}

// The date as libplist writes it in XML: whole seconds, any year.
QDateTime dateFromXML(plist_t node) {
    PlistNode copy(plist_copy(node));
    const QByteArray xml = plistXML(copy.get());
    const qsizetype from = xml.indexOf("<date>"), to = xml.indexOf("</date>");
    if (from < 0 || to < from)
        return {};
    const QDateTime date =
        QDateTime::fromString(QString::fromLatin1(xml.mid(from + 6, to - from - 6)), Qt::ISODate);
    return date.isValid() ? date.toUTC() : QDateTime();
}

QVariant dateValue(plist_t node) {
    int32_t sec = 0, usec = 0;
    plist_get_date_val(node, &sec, &usec);
    if (sec == std::numeric_limits<int32_t>::min() || sec == std::numeric_limits<int32_t>::max()) {
        // Outside the 32-bit seconds libplist hands out (before 1933, after 2069).
        const QDateTime date = dateFromXML(node);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    // libplist splits the seconds towards zero and gives the fraction without its sign. Within
    // the first second before the epoch, only comparing with the negative value tells.
    bool before = sec < 0;
    if (sec == 0 && usec != 0) {
        PlistNode negative(plist_new_date(0, -usec));
        before = plist_compare_node_value(node, negative.get());
    }
    const qint64 fraction = std::llround(usec / 1000.0);
    const qint64 ms = qint64(sec) * 1000 + (before ? -fraction : fraction);
    return QDateTime::fromMSecsSinceEpoch(kEpochMSecs + ms, Qt::UTC);
}

QVariant integerValue(plist_t node) {
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (value <= uint64_t(std::numeric_limits<qint64>::max()))
        return qint64(value);
    // libplist keeps one 64-bit pattern for both; a node made as signed compares equal only
    // when this one is signed too.
    PlistNode asSigned(plist_new_uint(value));
    if (plist_compare_node_value(node, asSigned.get()))
        return qint64(value);
    return quint64(value);
}

// The depth is counted here whatever made the tree: a tree deeper than kMaxPlistDepth gives
// nothing at all (*tooDeep set), never a value cut short.
QVariant toVariant(plist_t node, int depth, bool* tooDeep) {
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        if (depth >= kMaxPlistDepth) {
            *tooDeep = true;
            return {};
        }
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            QVariant value = toVariant(item, depth + 1, tooDeep);
            if (*tooDeep) {
                std::free(key);
                break;
            }
            if (key && value.isValid())
                map.insert(QString::fromUtf8(key), value);
            std::free(key);
        }
        std::free(it);
        return *tooDeep ? QVariant() : QVariant(map);
    }
    case PLIST_ARRAY: {
        if (depth >= kMaxPlistDepth) {
            *tooDeep = true;
            return {};
        }
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(qsizetype(n));
        for (uint32_t i = 0; i < n; ++i) {
            QVariant value = toVariant(plist_array_get_item(node, i), depth + 1, tooDeep);
            if (*tooDeep)
                return {};
            if (value.isValid())
                list.append(value);
        }
        return list;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return QString::fromUtf8(text, qsizetype(length));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return QByteArray(bytes, qsizetype(length));
    }
    case PLIST_DATE:
        return dateValue(node);
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT:
        return integerValue(node);
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    default: // keyed-archive references and anything unknown have no value here
        return {};
    }
}

plist_t dateNode(const QDateTime& date) {
    const qint64 ms = date.toMSecsSinceEpoch() - kEpochMSecs;
    const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const qint64 usec = (ms - sec * 1000) * 1000;
    if (sec > std::numeric_limits<int32_t>::min() && sec < std::numeric_limits<int32_t>::max())
        return plist_new_date(int32_t(sec), int32_t(usec));
    const QString text = date.toUTC().toString(Qt::ISODate);
    if (text.isEmpty())
        return nullptr;
    return nodeFromXML("<date>" + text.toLatin1() + "</date>").release();
}

plist_t unsignedNode(quint64 value) {
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return plist_new_uint(value);
    // Only parsing marks a node as unsigned above the signed range.
    return nodeFromXML("<integer>" + QByteArray::number(value) + "</integer>").release();
}

// A new node (owned by the caller) or null when the value has no property-list form.
plist_t toNode(const QVariant& value, int depth) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        if (depth >= kMaxPlistDepth)
            return nullptr;
        plist_t dict = plist_new_dict();
        auto add = [&](const QString& key, const QVariant& item) {
            if (plist_t node = toNode(item, depth + 1))
                plist_dict_set_item(dict, key.toUtf8().constData(), node);
        };
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                add(it.key(), it.value());
        } else {
            const QVariantHash hash = value.toHash();
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                add(it.key(), it.value());
        }
        return dict;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        if (depth >= kMaxPlistDepth)
            return nullptr;
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList())
            if (plist_t node = toNode(item, depth + 1))
                plist_array_append_item(array, node);
        return array;
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? dateNode(date) : nullptr;
    }
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return unsignedNode(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    default:
        return nullptr;
    }
}

} // namespace

QVariant variantFromPlist(plist_t node) {
    if (!node)
        return {};
    bool tooDeep = false;
    QVariant value = toVariant(node, 0, &tooDeep);
    return tooDeep ? QVariant() : value;
}

QVariant propertyListFromData(const QByteArray& data) {
    PlistNode root = parsePlist(data);
    return variantFromPlist(root.get());
}

QVariant readPropertyList(const QString& path) {
    const std::optional<QByteArray> bytes = readPlacedFile(path, kMaxPlacedFileSize);
    return bytes ? propertyListFromData(*bytes) : QVariant();
}

QVariantMap readPropertyListDictionary(const QString& path, bool* ok) {
    const QVariant value = readPropertyList(path);
    const bool isDictionary = value.typeId() == QMetaType::QVariantMap;
    if (ok)
        *ok = isDictionary;
    return isDictionary ? value.toMap() : QVariantMap();
}

StoredDictionary readStoredDictionary(const QString& path) {
    using State = StoredDictionary::State;
    StoredDictionary result;
    const QByteArray name = QFile::encodeName(path);
    // A second writer may replace a damaged file while it is being looked at: read again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        PlacedFileError error = PlacedFileError::None;
        PlacedFileIdentity read;
        const std::optional<QByteArray> bytes = readPlacedFile(path, kMaxPlacedFileSize, &error, &read);
        if (error == PlacedFileError::Absent) {
            result.state = State::Absent;
            return result;
        }
        if (error == PlacedFileError::Unreadable || !read.known) {
            result.state = State::Unreadable;
            return result;
        }
        // A FIFO, a device or a file far too long is no dictionary this system wrote: damaged.
        const QVariant value = bytes ? propertyListFromData(*bytes) : QVariant();
        if (value.typeId() == QMetaType::QVariantMap) {
            result.state = State::Read;
            result.values = value.toMap();
            return result;
        }
        struct stat now {};
        if (::stat(name.constData(), &now) != 0) {
            if (errno == ENOENT)
                continue; // someone else set it aside
            result.state = State::Damaged;
            return result;
        }
        if (quint64(now.st_dev) != read.device || quint64(now.st_ino) != read.inode)
            continue; // replaced since it was read
        const QString aside = setAsidePath(path, Clock::sharedClock()->now());
        if (::rename(name.constData(), QFile::encodeName(aside).constData()) == 0) {
            // Said here, once for every reader of every such file: the next reading finds none.
            DLog(QStringLiteral("%1 was damaged and has been set aside as %2."), path, aside);
            result.state = State::SetAside;
            result.asidePath = aside;
            return result;
        }
        if (errno == ENOENT)
            continue;
        result.state = State::Damaged;
        return result;
    }
    result.state = State::Damaged;
    return result;
}

QByteArray propertyListData(const QVariant& value, PropertyListFormat format) {
    PlistNode root(toNode(value, 0));
    if (!root)
        return {};
    return format == PropertyListFormat::Binary ? plistBinary(root.get()) : plistXML(root.get());
}

bool writePropertyList(const QString& path, const QVariant& value, PropertyListFormat format) {
    const QByteArray bytes = propertyListData(value, format);
    if (bytes.isEmpty() || !makeParentFolder(path))
        return false;
    struct stat old {};
    const bool replacing = ::stat(QFile::encodeName(path).constData(), &old) == 0;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    if (replacing) {
        // The new file takes the old one's place, so it takes its owner and mode too (the
        // owner only changes when a privileged process rewrites someone else's file).
        const int fd = file.handle();
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            file.cancelWriting();
            return false;
        }
    }
    return file.commit();
}

} // namespace OXT_NS
