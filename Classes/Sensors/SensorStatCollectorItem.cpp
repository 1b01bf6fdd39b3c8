#include "SensorStatCollectorItem.h"

#include "platforms/PlatformController.h"

#include <cmath>
#include <cstring>

namespace OXT_NS {

namespace {

int signedWord(const SMCKeyValue& data) {
    const int word = data.bytes[0] * 256 + data.bytes[1];
    return data.bytes[0] < 128 ? word : word - 65536;
}

// floor(S / 4): the quarter steps every fixed-point decoder starts from.
int quarterSteps(const SMCKeyValue& data) {
    return int(std::floor(signedWord(data) / 4.0));
}

float fpe2(const SMCKeyValue& data) {
    const quint32 n = data.dataSize;
    if (n == 0)
        return -1;
    double value = -1;
    for (quint32 i = 0; i + 1 < n && i < sizeof data.bytes; ++i)
        value += double(qint8(data.bytes[i])) * std::ldexp(1.0, int(6 * (n - 1 - i)));
    value += std::floor(data.bytes[std::min<quint32>(n, sizeof data.bytes) - 1] / 4.0);
    return float(value);
}

bool isType(const SMCKeyValue& data, const char* type) {
    return std::strcmp(data.dataType, type) == 0;
}

} // namespace

float SensorStatCollectorItem::convertBytes(const SMCKeyValue& data, float divisor) {
    return float(quarterSteps(data)) / divisor;
}

float SensorStatCollectorItem::convertBytes(const SMCKeyValue& data, float divisor, float divisor2) {
    return float(quarterSteps(data)) / divisor / divisor2;
}

float SensorStatCollectorItem::convertData(const SMCKeyValue& data, int mode) {
    if (mode == 1)
        return convertBytes(data, 64);
    if (mode != 0)
        return -1;
    const int s = signedWord(data);
    if (isType(data, "fp2e")) {
        if (PlatformController::isFauxMac())
            return float((data.bytes[0] * 256 + data.bytes[1]) * 6.103515625e-05);
        return convertBytes(data, 64, 64);
    }
    if (isType(data, "fp4c"))
        return convertBytes(data, 64, 16);
    if (isType(data, "fp6a"))
        return convertBytes(data, 64, 4);
    if (isType(data, "fp88"))
        return convertBytes(data, 64, 1);
    if (isType(data, "fpc4"))
        return convertBytes(data, 4, 1);
    if (isType(data, "fp3d"))
        return convertBytes(data, 64, 32);
    if (isType(data, "fp5b"))
        return convertBytes(data, 64, 8);
    if (isType(data, "sp78"))
        return s >= 0 ? float(s / 256) : 0.0f;
    if (isType(data, "sp87"))
        return convertBytes(data, 32);
    if (isType(data, "sp96"))
        return convertBytes(data, 16);
    if (isType(data, "spb4"))
        return convertBytes(data, 4);
    if (isType(data, "sp1e"))
        return convertBytes(data, 64) * 0.015625f;
    if (isType(data, "sp69"))
        return convertBytes(data, 128);
    if (isType(data, "sp5a"))
        return convertBytes(data, 256);
    if (isType(data, "sp3c"))
        return convertBytes(data, 1024);
    if (isType(data, "sp4b")) {
        if (s >= -128 && s <= -1)
            return float(data.bytes[1] / 4) / 512;
        return convertBytes(data, 512);
    }
    if (isType(data, "fpe2"))
        return fpe2(data);
    if (isType(data, "ui16"))
        return 4 * fpe2(data);
    if (isType(data, "ui32")) {
        if (data.dataSize != 4)
            return -1;
        return float(SStrUl(reinterpret_cast<const char*>(data.bytes), 4));
    }
    return -1;
}

bool SensorStatCollectorItem::isDataValid(const SMCKeyValue& data, int mode) {
    const float value = convertData(data, mode);
    return !(value == 254.0f || value < 0);
}

} // namespace OXT_NS
