/*
 * Converts property-list values to a form QtDBus can send and turns received values back into
 * plain maps, lists, strings, numbers and dates. Both directions recurse through containers and
 * drop items that have no counterpart. The public functions first register the date structure with
 * QtDBus, then start the recursion. On the way in, a budget is passed by reference through the
 * whole recursion, so a size limit covers the value in total and not each part.
 */
#include "DBusValues.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDateTime>

namespace OXT_NS {

namespace {
// The D-Bus signature of a structure holding one 64-bit integer. It must match what the operator
// below writes for WireDate, or received dates would be dropped as unknown structures.
const QString kDateSignature = QStringLiteral("(x)");
} // namespace

// D-Bus has no date type: a date travels as a structure of one 64-bit integer, the
// milliseconds since 1970 (UTC). No other value of a property list is sent as a structure.
struct WireDate {
    qint64 msecs = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const WireDate& date) {
    argument.beginStructure();
    argument << date.msecs;
    argument.endStructure();
    return argument;
}

// Must read the same fields in the same order as the writing operator.
const QDBusArgument& operator>>(const QDBusArgument& argument, WireDate& date) {
    argument.beginStructure();
    argument >> date.msecs;
    argument.endStructure();
    return argument;
}

} // namespace OXT_NS

// Has to stand at global scope, which is why the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(OXT_NS::WireDate)

namespace OXT_NS {

namespace {

// A property-list value in the form QtDBus can marshal; invalid for a value with no
// property-list form, which is then left out (as the property-list writer does).
QVariant toWireValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            // Dropping applies at every depth: an unsendable value takes its key with it, while
            // its siblings stay.
            QVariant wire = toWireValue(it.value());
            if (wire.isValid())
                out.insert(it.key(), wire);
        }
        return out;
    }
    case QMetaType::QVariantHash:
        // Goes through the map case, so the receiver cannot tell a hash from a map.
        return toWireValue(QVariant(value.toMap()));
    case QMetaType::QVariantList:
    // A string list is sent as a list of variants, like other lists. Dropped items leave no gap: a
    // list of 1, an invalid value and 3 arrives as 1 and 3.
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant& item : value.toList()) {
            QVariant wire = toWireValue(item);
            if (wire.isValid())
                out.append(wire);
        }
        return out;
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return {};
        // Half past the first second of 1970 in UTC is sent as 1500. The instant is kept; the
        // date's own time zone is not.
        return QVariant::fromValue(WireDate{date.toMSecsSinceEpoch()});
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value;
    // D-Bus has no type for these C++ integers, so they are widened to 64 bits, keeping their
    // sign.
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
        return QVariant(value.toULongLong());
    // D-Bus has a double but no single-precision type.
    case QMetaType::Float:
        return QVariant(value.toDouble());
    default:
        return {};
    }
}

// What a received value may still cost; `limited` false for values from trusted peers.
struct Budget {
    bool limited = false;
    qsizetype left = 0;
    // Using the budget up exactly is still allowed. With 3 left, the string "ab" costs 1 + 2 and
    // leaves 0, which passes; "abc" leaves -1 and does not.
    bool spent() const { return limited && left < 0; }
    void pay(qsizetype cost) {
        if (limited)
            left -= cost;
    }
};

QVariant fromWireValue(const QVariant& value, Budget& budget);

QVariant fromWireArgument(const QDBusArgument& argument, Budget& budget) {
    switch (argument.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap out;
        argument.beginMap();
        while (!argument.atEnd() && !budget.spent()) {
            argument.beginMapEntry();
            // Key and value are read in separate statements because the argument is a stream: each
            // asVariant() moves on to the next element. The key is charged like any other string.
            const QString key = fromWireValue(argument.asVariant(), budget).toString();
            const QVariant item = fromWireValue(argument.asVariant(), budget);
            argument.endMapEntry();
            if (item.isValid())
                out.insert(key, item);
        }
        argument.endMap();
        return out;
    }
    case QDBusArgument::ArrayType: {
        QVariantList out;
        argument.beginArray();
        // Stops in mid-array once the budget is spent. The part built so far is then thrown away
        // by the limited fromDBusValue.
        while (!argument.atEnd() && !budget.spent()) {
            const QVariant item = fromWireValue(argument.asVariant(), budget);
            if (item.isValid())
                out.append(item);
        }
        argument.endArray();
        return out;
    }
    case QDBusArgument::StructureType:
        // The date is the one structure understood; others give an invalid value, which the
        // containers leave out.
        if (argument.currentSignature() == kDateSignature) {
            WireDate date;
            argument >> date;
            return QDateTime::fromMSecsSinceEpoch(date.msecs, Qt::UTC);
        }
        return {};
    default:
        return fromWireValue(argument.asVariant(), budget);
    }
}

// The received value as a plain property-list value: nested maps and lists arrive as
// QDBusArgument and variants inside variants as QDBusVariant.
QVariant fromWireValue(const QVariant& value, Budget& budget) {
    // Charged before the type is looked at, so empty containers and variants within variants cost
    // something too. Under a limit this also bounds how deep the recursion can go.
    budget.pay(1);
    if (budget.spent())
        return {};
    const int type = value.metaType().id();
    // These type ids are known only at run time and so cannot be case labels in the switch below.
    if (type == qMetaTypeId<QDBusArgument>())
        return fromWireArgument(value.value<QDBusArgument>(), budget);
    if (type == qMetaTypeId<QDBusVariant>())
        return fromWireValue(value.value<QDBusVariant>().variant(), budget);
    if (type == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (type == qMetaTypeId<QDBusSignature>())
        return value.value<QDBusSignature>().signature();
    switch (type) {
    case QMetaType::QString:
        budget.pay(value.toString().size());
        return value;
    case QMetaType::QByteArray:
        budget.pay(value.toByteArray().size());
        return value;
    case QMetaType::QStringList: {
        const QStringList strings = value.toStringList();
        for (const QString& string : strings)
            budget.pay(1 + string.size());
        // Returned as a QVariantList, so callers meet one kind of list whatever the sender used.
        return QVariant(value.toList());
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& item : value.toList()) {
            if (budget.spent())
                break;
            QVariant plain = fromWireValue(item, budget);
            if (plain.isValid())
                out.append(plain);
        }
        return out;
    }
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend() && !budget.spent(); ++it) {
            // Keys are plain strings here and do not pass through fromWireValue, so their length
            // is charged by hand. A map of "ab" to 5 costs 4: 1 for the map, 2 for the key and 1
            // for the number.
            budget.pay(it.key().size());
            QVariant plain = fromWireValue(it.value(), budget);
            if (plain.isValid())
                out.insert(it.key(), plain);
        }
        return out;
    }
    default:
        return value;
    }
}

void registerWireTypes() {
    // The static's initialiser runs once, even when several threads arrive together, so each
    // public function can call this freely.
    static const bool registered = [] {
        qDBusRegisterMetaType<WireDate>();
        return true;
    }();
    (void)registered;
}

} // namespace

QVariant toDBusValue(const QVariant& value) {
    registerWireTypes();
    return toWireValue(value);
}

QVariant fromDBusValue(const QVariant& value) {
    registerWireTypes();
    // A default Budget has no limit: pay() changes nothing and spent() stays false.
    Budget unlimited;
    return fromWireValue(value, unlimited);
}

std::optional<QVariant> fromDBusValue(const QVariant& value, qsizetype maxSize) {
    registerWireTypes();
    Budget budget{true, maxSize};
    QVariant plain = fromWireValue(value, budget);
    // No value means the limit was exceeded. A value with no plain form that fits the limit
    // instead gives a present but invalid QVariant, so callers have to tell the two apart. A
    // maxSize of 0 refuses everything, as any value costs at least 1.
    if (budget.spent())
        return std::nullopt;
    return plain;
}

} // namespace OXT_NS
