/*
 * Supplies the names and text forms of SMART attributes. A drive's model string is looked up in a
 * static list of definitions, and the definition found, or null, is passed to
 * smartAttributeNaming, which prefers the definition's name, then the general one, then "Unknown".
 * The format chosen there later selects the branch of smartFormatValue that turns an attribute's
 * bytes into text. The tables are built on first use and stay constant, so pointers to definitions
 * remain valid for the rest of the run.
 */
#include "SMARTTables.h"

#include <QHash>

#include <algorithm>

namespace OXT_NS {

namespace {

// Ids with two names in the literature keep the first one listed here.
const QHash<int, QString>& generalNames() {
    // The lambda runs once, on the first call, and later calls share the finished map.
    static const QHash<int, QString> names = [] {
        const std::pair<int, const char*> table[] = {
            {1, "Raw Read Error Rate"},
            {2, "Throughput Performance"},
            {3, "Spin Up Time"},
            {4, "Start Stop Count"},
            {5, "Reallocated Sector Count"},
            {6, "Read Channel Margin"},
            {7, "Seek Error Rate"},
            {8, "Seek Time Performance"},
            {9, "Power On Time"},
            {10, "Spin Retry Count"},
            {11, "Calibration Retry Count"},
            {12, "Power Cycle Count"},
            {13, "Read Soft Error Rate"},
            {175, "Program Fail Count (Chip)"},
            {176, "Erase Fail Count (Chip)"},
            {177, "Wear Leveling Count"},
            {178, "Used Reserved Block Count (Chip)"},
            {179, "Used Reserved Block Count (Total)"},
            {180, "Unused Reserved Block Count (Total)"},
            {181, "Program Fail Count (Total)"},
            {182, "Erase Fail Count (Total)"},
            {183, "Runtime Bad Block (Total)"},
            {184, "End-to-End error"},
            {187, "Reported Uncorrectable Errors"},
            {188, "Command Timeout"},
            {189, "High Fly Writes"},
            {190, "Temperature"},
            {191, "G-Sense Error Rate"},
            {192, "Emergency Retract Cycle Count"}, // also "Power-Off Retract Count"
            {193, "Load Cycle Count"},
            {194, "Temperature"},
            {195, "Hardware ECC Recovered"},
            {196, "Reallocated Event Count"},
            {197, "Current Pending Sector"},
            {198, "Off-line Scan UNC Sector Count"}, // also "Offline Uncorrectable"
            {199, "UDMA CRC Error Count"},
            {200, "Multi Zone Error Rate"}, // also "Write Error Count"
            {201, "Detected TA Count"},     // also "Soft Read Error Rate"
            {202, "Data Address Mark Errors"},
            {203, "Run Out Cancel"},
            {204, "Soft ECC Correction"},
            {205, "Thermal Asperity Rate @"},
            {206, "Flying Height"},
            {207, "Spin High Current"},
            {208, "Spin Buzz"},
            {209, "Offline Seek Performnce"},
            {220, "Disk Shift"}, // also "Temperature"
            {221, "G-Sense Error Rate"},
            {222, "Loaded Hours"},
            {223, "Load Retry Count"},
            {224, "Load Friction"},
            {225, "Load Cycle Count"},
            {226, "Load-in Time"},
            {227, "Torq-amp Count"},
            {228, "Power-off Retract Count"},
            {230, "Head Amplitude"},
            {231, "Temperature"},
            {232, "Available Reserved Space"},
            {233, "Media Wearout Indicator"},
            {240, "Head Flying Hours"},
            {241, "Total LBAs Written"},
            {242, "Total LBAs Read"},
            {250, "Read Error Retry Rate"},
            {254, "Free Fall Protection"},
        };
        QHash<int, QString> map;
        // insert replaces an existing key, so if an id were listed twice the later row would win.
        // Each id must therefore appear in the table once, with any second name left as a remark.
        for (const auto& [id, name] : table)
            map.insert(id, QString::fromUtf8(name));
        return map;
    }();
    return names;
}

} // namespace

// Each definition holds the model strings it applies to, its "id_name" entries with a format code,
// and the ids to be shown as "Unknown". The format matters because drives count differently:
// attribute 9 is "Power On Time" in four definitions, yet with formats 3, 9, 10 and 11. A model
// should be listed in one definition only, as the search stops at the first match. Ignored ids are
// compared as text, so they must be written without leading zeros or spaces.
const std::vector<SMARTDriveDefinition>& smartDriveDefinitions() {
    // clang-format off
    static const std::vector<SMARTDriveDefinition> definitions = {
    {
        {"ADATA S596 Turbo", "APPLE SSD TS064C", "APPLE SSD TS064E", "APPLE SSD TS128", "APPLE SSD TS128A", "APPLE SSD TS128B", "APPLE SSD TS128C", "APPLE SSD TS128E", "APPLE SSD TS256", "APPLE SSD TS256A", "APPLE SSD TS256B", "APPLE SSD TS256C", "APPLE SSD TS512B", "APPLE SSD TS512C", "KINGSTON SNV425S2128GB", "KINGSTON SNV425S264GB", "KINGSTON SV100S2128G", "KINGSTON SV100S2256G", "KINGSTON SV100S264G", "KINGSTON SVP100S2128G", "KINGSTON SVP100S2256G", "KINGSTON SVP100S2512G", "KINGSTON SVP100S264G", "KINGSTON SVP100S296G", "TOSHIBA THNS128GG4BBAA"},
        {{"168_SATA PHY Error Count", 8}, {"170_Bad Blocks", 2}, {"173_Erase Count", 2}, {"175_Bad Cluster Table Count", 8}, {"192_Unexpected Power Loss Count", 8}},
        {"3", "7", "8", "10", "240"},
    },
    {
        {"ADATA SSD S510 120GB", "ADATA SSD S510 60GB", "ADATA SSD S599 128GB", "ADATA SSD S599 256GB", "Corsair CSSD-F120GB2", "Corsair CSSD-F160GBP2", "Corsair CSSD-F240GB2", "Corsair CSSD-F240GB2-A", "Corsair CSSD-F40GB2", "Corsair CSSD-F60GB2", "Corsair CSSD-F60GB2-A", "Corsair CSSD-F80GB2-A", "Corsair Force 3 SSD", "Corsair Force GT", "D2CSTK251A10-0240", "D2CSTK251A10-0480", "DENCSTE251M21-0200", "FM-25S2S-120GBP2", "FM-25S2S-240GBP2", "KINGSTON SH100S3120G", "KINGSTON SH100S3240G", "OCZ-AGILITY2", "OCZ-AGILITY2 3.5", "OCZ-AGILITY3", "OCZ-SOLID3", "OCZ-VERTEX2", "OCZ-VERTEX2 3.5", "OCZ-VERTEX3", "OCZ-VERTEX3 LT", "OCZ-VERTEX3 MI", "OWC Mercury ELECTRA 6G SSD", "OWC Mercury EXTREME Pro RE SSD", "OWC Mercury EXTREME Pro SSD", "OWC Mercury Electra 3G SSD", "OWC Mercury Electra 6G SSD", "OWC Mercury Extreme Pro RE SSD", "OWC Mercury Extreme Pro SSD", "Patriot Pyro", "Patriot Pyro SE"},
        {{"5_Retired Block Count", 8}, {"100_Gigabytes Erased", 8}, {"170_Reserved Block Count", 8}, {"171_Program Fail Count", 8}, {"172_Erase Fail Count", 8}, {"174_Unexpected Power Loss Count", 8}, {"177_Wear Range Delta", 8}, {"181_Program Fail Count", 8}, {"182_Erase Fail Count", 8}, {"184_I/O Error Detection Code Rate", 8}, {"198_Uncorrectable Sector Count", 4}, {"199_SATA CRC Error Count", 8}, {"230_Life Curve Status", 8}, {"231_Life Left", 8}, {"235_SuperCap Health", 8}, {"241_Lifetime Writes", 8}, {"242_Lifetime Reads", 8}},
        {"233", "234"},
    },
    {
        {"C300-CTFDDAA064MAG", "C300-CTFDDAA128MAG", "C300-CTFDDAC064MAG", "C300-CTFDDAC128MAG", "C300-CTFDDAC256MAG", "C400-MTFDDAC128MAM", "C400-MTFDDAC256MAM", "C400-MTFDDAC512MAM", "M4-CT064M4SSD2", "M4-CT128M4SSD2", "M4-CT256M4SSD2", "M4-CT512M4SSD2"},
        {{"170_Retired Block Count", 8}, {"171_Program Fail Count", 8}, {"172_Erase Fail Count", 8}, {"173_Wear Levelling Count", 8}, {"174_Unexpected Power Loss Count", 8}, {"181_Non-4K Aligned Access Count", 2}, {"183_SATA Downshift Error Count", 8}, {"189_Factory Bad Block Count", 8}, {"202_Rated Life Used (Percentage)", 8}, {"206_Write Error Rate", 8}},
        {},
    },
    {
        {"CRUCIAL_CT128M225", "CRUCIAL_CT256M225", "CRUCIAL_CT64M225", "Corsair CSSD-V128GB2", "Corsair CSSD-V256GB2", "Corsair CSSD-V64GB2", "FM-25S2I-128GBFII", "G.SKILL FALCON 128GB SSD", "G.SKILL FALCON 64GB SSD", "OCZ VERTEX PLUS", "OCZ VERTEX-PLUS", "OCZ VERTEX-EX", "OCZ VERTEX-TURBO", "OCZ-AGILITY4", "OCZ-VERTEX", "OCZ-VERTEX 1199", "OCZ-VERTEX 1275", "OCZ-VERTEX LE", "OCZ-VERTEX PLUS R2", "OCZ-VERTEX4", "Patriot Torqx 128GB SSD", "Patriot Torqx 2 64GB SSD", "Patriot Torqx 256GB SSD", "STT_FTM28GX25H", "STT_FTM56GX25H", "STT_FTM64GX25H", "TS120GSSD25D-M"},
        {{"1_Raw Read Error Rate", 3}, {"9_Power On Time", 3}, {"12_Power Cycle Count", 3}, {"184_Initital Bad Block Count", 3}, {"195_Program Failure Bulk Count", 3}, {"196_Erase Failure Block Count", 3}, {"197_Read Failure Block Count", 3}, {"198_Read Sectors", 3}, {"200_Total Read Commands", 3}, {"201_Total Write Commands", 3}, {"202_Error Bits from Flash", 3}, {"203_Read Sectors with Correctable Bit Error", 3}, {"204_Bad Block Full Flag", 3}, {"205_Maximum P/E Count Specification", 3}, {"206_Minimum Erase Count", 3}, {"207_Maximum Erase Count", 3}, {"208_Average Erase Count", 3}, {"209_Remaining Drive Life", 3}, {"211_SATA CRC Error Count", 3}, {"212_SATA Handshake Error Count", 3}},
        {"210", "213"},
    },
    {
        {"FUJITSU MHV2060BHPL", "FUJITSU MHV2080BH", "FUJITSU MHV2080BHPL", "FUJITSU MHV2100BH", "FUJITSU MHV2100BHPL", "FUJITSU MHV2120BHPL"},
        {{"9_Power On Time", 9}},
        {},
    },
    {
        {"FUJITSU MHY2080BH", "FUJITSU MHY2120BH", "FUJITSU MHY2160BH", "FUJITSU MHY2200BH", "FUJITSU MHY2250BH"},
        {{"240_Transfer Error Rate", 8}},
        {},
    },
    {
        {"FUJITSU MHZ2320BJ G2", "Maxtor 6B200M0", "Maxtor 6B200P0", "Maxtor 6B250S0", "Maxtor 6B300S0", "Maxtor 6E040L0", "Maxtor 6L160M0", "Maxtor 6L200M0", "Maxtor 6L200S0", "Maxtor 6L250S0", "Maxtor 6L300R0", "Maxtor 6L300S0", "Maxtor 6Y080M0", "Maxtor 6Y120P0", "Maxtor 6Y160M0", "Maxtor 6Y200M0", "Maxtor 6Y250M0", "Maxtor 7L250S0", "Maxtor 7L300S0", "Maxtor 7Y250M0", "Maxtor 7Y250P0", "TOSHIBA MK2576GSX", "TOSHIBA MK3256GSY", "TOSHIBA MK5056GSY", "TOSHIBA MK5056GSYF", "TOSHIBA MK5076GSX"},
        {{"9_Power On Time", 10}},
        {},
    },
    {
        {"INTEL SSDSA1M160G2HP", "INTEL SSDSA2M040G2GC", "INTEL SSDSA2M080G2GC", "INTEL SSDSA2M080G2GN", "INTEL SSDSA2M120G2GC", "INTEL SSDSA2M160G2GC", "INTEL SSDSA2M160G2GN", "INTEL SSDSA2M160G2HP", "INTEL SSDSA2M160G2LE", "KINGSTON SSDNow 40GB"},
        {{"174_Unsafe Shutdown Count", 8}, {"225_Host Writes", 8}, {"226_Workload Media Wear Indicator", 8}, {"227_Workload Host Reads Percentage", 8}, {"228_Workload Minutes", 8}},
        {},
    },
    {
        {"INTEL SSDSA1MH080G1GN", "INTEL SSDSA2MH080G1GC", "INTEL SSDSA2MH080G1GN", "INTEL SSDSA2MH080G1HP", "INTEL SSDSA2MH160G1GC", "INTEL SSDSA2MH160G1GN", "SSDSA2SH032G1GN INTEL", "SSDSA2SH064G1GC INTEL", "SSDSA2SH064G1GN INTEL"},
        {{"174_Unsafe Shutdown Count", 8}, {"225_Host Writes", 8}},
        {"226", "227", "228"},
    },
    {
        {"INTEL SSDSA2CT040G3", "INTEL SSDSA2CW080G3", "INTEL SSDSA2CW120G3", "INTEL SSDSA2CW160G3", "INTEL SSDSA2CW300G3", "INTEL SSDSA2CW600G3"},
        {{"170_Reserved Block Count", 8}, {"171_Program Fail Count", 8}, {"172_Erase Fail Count", 8}, {"174_Unsafe Shutdown Count", 8}, {"225_Host Writes", 8}, {"226_Workload Media Wear Indicator", 8}, {"227_Workload Host Reads Percentage", 8}, {"228_Workload Minutes", 8}, {"241_Host Writes", 8}, {"242_Host Read", 8}},
        {},
    },
    {
        {"INTEL SSDSC2CT060A3", "INTEL SSDSC2CT120A3", "INTEL SSDSC2CT180A3"},
        {{"225_Host Writes", 8}, {"241_Host Writes", 8}, {"242_Host Read", 8}, {"249_NAND Writes", 8}},
        {},
    },
    {
        {"INTEL SSDSC2CW060A3", "INTEL SSDSC2CW120A3", "INTEL SSDSC2CW180A3", "INTEL SSDSC2CW240A3", "INTEL SSDSC2CW480A3"},
        {{"170_Available Reserves Space", 8}, {"171_Program Fail Count", 8}, {"172_Erase Fail Count", 8}, {"174_Unexpected Power Loss Count", 8}, {"187_Uncorrectable Error Count", 8}, {"225_Host Writes", 8}, {"226_Workload Media Wear Indicator", 8}, {"227_Workload Host Reads Percentage", 8}, {"228_Workload Minutes", 8}, {"241_Host Writes", 8}, {"242_Host Read", 8}, {"249_NAND Writes", 8}},
        {},
    },
    {
        {"INTEL SSDSC2MH120A2", "INTEL SSDSC2MH250A2"},
        {{"174_Unsafe Shutdown Count", 8}, {"225_Host Writes", 8}},
        {},
    },
    {
        {"SAMSUNG 470 Series SSD", "SAMSUNG SSD 830 Series", "SAMSUNG SSD PM800 2.5 128GB", "SAMSUNG SSD PM800 2.5 256GB", "SAMSUNG SSD PM800 Series 2.5 256GB", "SAMSUNG SSD PM810 2.5 128GB", "SAMSUNG SSD PM810 2.5 256GB", "SAMSUNG SSD PM810 2.5 7mm 256GB", "SAMSUNG SSD PM810 FDE 2.5 256GB"},
        {{"187_Uncorrectable Error Count", 8}, {"195_ECC Rate", 8}, {"199_CRC Error Count", 8}, {"201_SuperCap Status", 8}, {"202_Exception Mode Status", 8}},
        {"240"},
    },
    {
        {"SAMSUNG HM060HI", "SAMSUNG HM160JI"},
        {{"9_Power On Time", 11}},
        {},
    },
    };
    // clang-format on
    return definitions;
}

const SMARTDriveDefinition* smartDefinitionForModel(const QString& model) {
    for (const SMARTDriveDefinition& definition : smartDriveDefinitions()) {
        for (const char* match : definition.match) {
            // The whole string must match, case included. "OCZ-VERTEX2" does not cover
            // "OCZ-VERTEX2 3.5", which is why both are listed. The collector trims the model
            // beforehand, so the entries carry no padding.
            if (model == QLatin1String(match))
                return &definition;
        }
    }
    return nullptr;
}

QString smartGeneralName(int attributeID) {
    // An id without a general name gives an empty string, which smartAttributeNaming takes as the
    // sign to use "Unknown".
    return generalNames().value(attributeID);
}

int smartDefaultFormat(int attributeID) {
    // The choice goes by id, not by name: 190 and 231 are also called Temperature but get
    // kSMARTFormatNone, for which smartFormatValue lists no case.
    return attributeID == 194 ? kSMARTFormatTemperature : kSMARTFormatNone;
}

SMARTAttributeNaming smartAttributeNaming(int attributeID, const SMARTDriveDefinition* definition) {
    SMARTAttributeNaming naming;
    if (definition) {
        for (const SMARTDefinitionEntry& entry : definition->attributes) {
            const QString key = QString::fromUtf8(entry.key);
            // The first underscore ends the id, so a name may contain further ones. "168_SATA PHY
            // Error Count" splits into 168 and "SATA PHY Error Count".
            const qsizetype separator = key.indexOf(QLatin1Char('_'));
            bool ok = false;
            const int id = key.left(separator).toInt(&ok);
            // Without an underscore the separator is -1 and left(-1) returns the whole key, so a
            // bare number would convert; the separator test rejects it.
            if (separator < 0 || !ok || id != attributeID)
                continue;
            // The drive's own name wins over the general one: for "OCZ-VERTEX2" attribute 5
            // becomes "Retired Block Count" instead of "Reallocated Sector Count".
            naming.name = key.mid(separator + 1);
            naming.format = entry.format;
            break;
        }
    }
    // Reached with an empty name when there is no definition or it has no entry for this id. The
    // format then stays unset, and the caller keeps the one it has.
    if (naming.name.isEmpty())
        naming.name = smartGeneralName(attributeID);
    bool ignored = false;
    if (definition) {
        const QByteArray id = QByteArray::number(attributeID);
        // Ids are matched as decimal text. For "ADATA S596 Turbo" the list contains "3", so that
        // attribute loses its general name "Spin Up Time".
        for (const char* ignore : definition->ignoreAttributes)
            ignored = ignored || id == ignore;
    }
    // Being ignored overrides even a name found in the definition, while a format found there is
    // still returned. The name is never empty on return.
    if (naming.name.isEmpty() || ignored)
        naming.name = QStringLiteral("Unknown");
    return naming;
}

std::optional<QString> smartFormatValue(int format, int attributeID, const std::array<uint8_t, 8>& bytes) {
    // Resolved before the switch, so an attribute without a format of its own is shown by the
    // default for its id.
    if (format == kSMARTDefaultFormat)
        format = smartDefaultFormat(attributeID);
    // The first two bytes are the current and worst values; the six raw bytes follow them.
    const uint8_t* raw = bytes.data() + 2;
    quint64 raw48 = 0;
    // The raw value is stored low byte first, so the loop starts at the highest byte. Raw bytes 2A
    // 01 00 00 00 00 give 0x012A = 298.
    for (int i = 5; i >= 0; --i)
        raw48 = (raw48 << 8) | raw[i];
    quint64 raw64 = 0;
    // This form takes in all eight bytes, so the current and worst values become its two lowest.
    // With both at 100 and a raw value of 1 the result is 0x016464 = 91236.
    for (int i = 7; i >= 0; --i)
        raw64 = (raw64 << 8) | bytes[i];
    const auto duration = [](quint64 seconds) {
        // Whole minutes only; the remaining seconds are dropped. 5430 seconds give "1 hours, 30
        // minutes".
        return QStringLiteral("%1 hours, %2 minutes").arg(seconds / 3600).arg((seconds % 3600) / 60);
    };
    switch (format) {
    case kSMARTFormatBytes:
        // Bytes are listed in stored order, lowest first, unlike the words below.
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(raw[0])
            .arg(raw[1])
            .arg(raw[2])
            .arg(raw[3])
            .arg(raw[4])
            .arg(raw[5]);
    case kSMARTFormatWords:
        // Words run from the highest to the lowest: a raw value of 0x000100020003 gives "1 2 3".
        return QStringLiteral("%1 %2 %3")
            .arg((raw48 >> 32) & 0xFFFF)
            .arg((raw48 >> 16) & 0xFFFF)
            .arg(raw48 & 0xFFFF);
    case kSMARTFormatRaw64:
        return QString::number(raw64);
    case kSMARTFormatHex48:
        // Padded to twelve digits, two for each raw byte: 298 becomes 0x00000000012a.
        return QStringLiteral("0x%1").arg(raw48, 12, 16, QLatin1Char('0'));
    case kSMARTFormatHex64:
        // Sixteen digits for the eight bytes, the current and worst values being the last four.
        return QStringLiteral("0x%1").arg(raw64, 16, 16, QLatin1Char('0'));
    case kSMARTFormatTemperature: {
        // The low 16 bits are the present temperature; the bytes above them may hold the extremes.
        const unsigned degrees = raw48 & 0xFFFF;
        // Drives that keep a minimum and a maximum put them in two of the higher bytes.
        unsigned found[2] = {0, 0};
        int count = 0;
        // Takes the first two bytes that are not zero, wherever they stand. raw[1] is the high
        // byte of the temperature itself and is 0, thus passed over, for readings below 256.
        for (int i = 1; i <= 5 && count < 2; ++i) {
            if (raw[i] != 0)
                found[count++] = raw[i];
        }
        // Sorting the pair makes the order in which a drive stores its minimum and maximum
        // irrelevant.
        const unsigned low = std::min(found[0], found[1]);
        const unsigned high = std::max(found[0], found[1]);
        // Raw bytes 1E 00 12 00 2D 00 give "30 (Min 18 Max 45)". With just one such byte found,
        // low is 0, and with two equal ones low is not below high; both cases show the plain
        // temperature.
        if (low > 0 && low < high)
            return QStringLiteral("%1 (Min %2 Max %3)").arg(degrees).arg(low).arg(high);
        return QString::number(degrees);
    }
    case kSMARTFormatTenths:
        // Integer division drops the tenth: 305 gives "30". Only the low 16 bits count.
        return QString::number((raw48 & 0xFFFF) / 10);
    case kSMARTFormatDecimal:
        return QString::number(raw48);
    case kSMARTFormatSeconds:
        return duration(raw48);
    case kSMARTFormatMinutes:
        // A 48-bit count times 60 stays below 2^54, so the product cannot overflow. 130 minutes
        // are 7800 seconds, shown as "2 hours, 10 minutes".
        return duration(raw48 * 60);
    case kSMARTFormatHalfMinutes:
        // Each unit is 30 seconds: a count of 250 is 7500 seconds, shown as "2 hours, 5 minutes".
        return duration(raw48 * 30);
    default:
        // A format without a case has no text, and updateWithAttribute then keeps the value it
        // had.
        return std::nullopt;
    }
}

} // namespace OXT_NS
