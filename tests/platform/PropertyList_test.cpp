#include "PropertyList.h"
#include "support/TestEnvironment.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

using namespace oxt;

namespace {

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

// One value of every kind, as the converter gives it back.
QVariantMap everyKind() {
    return {
        {"string", QString::fromUtf8("Grüße ✓")},
        {"empty", QString()},
        {"data", QByteArray("a\0b\xff", 4)},
        {"date", utc("2024-02-29T10:11:12Z")},
        {"yes", true},
        {"no", false},
        {"zero", qint64(0)},
        {"minus", qint64(-1)},
        {"min", std::numeric_limits<qint64>::min()},
        {"max", std::numeric_limits<qint64>::max()},
        {"umax", std::numeric_limits<quint64>::max()},
        {"real", 0.1},
        {"huge", -2.5e300},
        {"array", QVariantList{qint64(1), QString("two"), QVariantList{}, QVariantMap{}}},
        {"dict", QVariantMap{{"inner", QVariantMap{{"x", 1.5}}}}},
    };
}

} // namespace

TEST(PropertyList, RoundTripsEveryKindInBothFormats) {
    for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
        const QByteArray bytes = propertyListData(everyKind(), format);
        ASSERT_FALSE(bytes.isEmpty());
        const QVariant back = propertyListFromData(bytes);
        EXPECT_EQ(back.toMap(), everyKind()) << bytes.toStdString();
        EXPECT_EQ(back.toMap().value("umax").typeId(), QMetaType::ULongLong);
        EXPECT_EQ(back.toMap().value("minus").typeId(), QMetaType::LongLong);
    }
}
