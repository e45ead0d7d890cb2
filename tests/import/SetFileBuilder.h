/*
 * Produces the bytes of a binary 4700/4710 setup image for one row of T4700Rows(). The image is an
 * optional 21-byte text header, then a preamble (a 0x1234 word, the layout code, and in signed
 * form a 4-byte model text and a version word), then a fixed 167-byte main block. After that come
 * the radio, modem, GOES and extended blocks that the row's RowHas* predicates call for, then the
 * measurement block and the sensor and alarm tables at the row's slot counts. All numbers are
 * written little-endian. Set the public fields first, then call bytes(). Each call refills layout
 * with the offsets of that file.
 */
#pragma once
// Writes synthetic 4700/4710 setup files byte by byte for the tests: any
// firmware row, signed or unsigned, with or without the file header, and
// records where each block starts so that tests can cut or patch the file.

#include "import/T4700Setup.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <cstring>

namespace qv::test {

// One sensor slot. It is written as 36 bytes: code at +0, the name in +1..+10, flags +11, interval
// +12, slope +16, offset +24, elevation +32, right digits +34.
struct SetSensor {
    quint8 code = 1;
    // Written into a 10-byte field: longer names are cut and shorter ones are padded with zero
    // bytes.
    QByteArray name;
    quint8 flags = 0x07; // enabled, measured, logged
    quint32 interval = 9000; // 15 minutes in tenths
    double slope = 1.0;
    double offset = 0.0;
    quint16 elevation = 0;
    quint16 rightDigits = 2;
};

// One alarm slot. It takes 35 bytes, plus 2 for the phrase bytes and 2 for groups when the row has
// them, plus a trailing 0xEE byte: 36, 38 or 40 bytes in all.
struct SetAlarm {
    quint8 code = 1;
    quint8 flagsA = 0;
    quint8 flagsB = 0;
    double hi = 0, lo = 0, deadband = 0, roc = 0;
    quint8 namePhrase = 0, unitPhrase = 0;
    quint16 groups = 0;
};

class SetFileBuilder {
public:
    // Index into T4700Rows(), used without a range check. It also picks which optional blocks
    // appear.
    int row = 11;              // the layout written
    // When false, the model text and version are left out, so main starts 4 bytes after image
    // instead of 10.
    bool signedForm = true;
    // When true, 21 bytes are written before the image, and every layout offset moves up by 21.
    bool header = false;
    quint16 layoutCode = 0;    // 0: the row's layout code
    // Only the first 4 bytes are written. A shorter signature is padded with zero bytes.
    QByteArray signature;      // empty: the row's model text
    quint16 setVersion = 0;    // 0: the row's version

    // Main block.
    QByteArray unitId = "ABC";
    QByteArray masterName = "MASTER_1";
    // A 5-byte field, so "PW1" is followed by two zero bytes.
    QByteArray password = "PW1";
    quint8 serialPortMode = 2; // PROTOCOL
    quint32 txNormalRate = 36000;
    QByteArray autoStartupKeys;
    // Modem block.
    QByteArray phone1, phone2;
    // GOES block.
    quint8 transmitMode = 0, formatSt = 0;
    // Written at GOES block offset +4. The data interval and item count land at +38 and +42, the
    // offsets the scheme tests quote in errors.
    quint32 satelliteId = 0x3A21C7E4;
    quint16 channelSt = 12, channelRr = 150;
    quint32 txTimeSt = 0, txRateSt = 36000;
    quint32 dataTimeSt = 0, dataIntervalSt = 9000;
    quint16 dataItemsSt = 4;
    quint32 dataIntervalRr = 9000;
    quint16 dataItemsRr = 0;
    // Measurement block.
    quint32 measurementInterval = 600;
    quint16 measurementsPerLog = 1;

    QList<SetSensor> sensors;
    QList<SetAlarm> alarms;
    // Any negative value writes sensors.size(). Other values are written as they are, cut to 16
    // bits, so the stored count can disagree with the slots actually filled.
    int sensorCount = -1; // -1: sensors.size()
    int alarmCount = -1;

    // Offsets of the parts in the last file built.
    struct Layout {
        // Offsets count from the start of the returned array, header included. A block the row
        // lacks keeps -1.
        int image = 0, main = 0, radio = -1, modem = -1, goes = -1, extended = -1,
            measurement = 0, sensorCount = 0, sensors = 0, alarmCount = 0, alarms = 0, end = 0;
        // Parts are written in this order, so the list ascends. Absent blocks are skipped, and the
        // list ends with end, the file size.
        QList<int> boundaries() const {
            QList<int> b{image, main};
            for (int o : {radio, modem, goes, extended})
                if (o >= 0)
                    b << o;
            b << measurement << sensorCount << sensors << alarmCount << alarms << end;
            return b;
        }
    };
    // Mutable so that the const bytes() can record offsets. It is overwritten on every call, so
    // read it only after the bytes() call that made the file.
    mutable Layout layout;

    QByteArray bytes() const {
        // Supplies the default layout code, model text and version, and the sensor and alarm slot
        // counts.
        const T4700Row& tr = T4700Rows()[size_t(row)];
        QByteArray b;
        auto u8 = [&b](quint8 v) { b.append(char(v)); };
        // Low byte first: 0x1234 becomes 34 12.
        auto u16 = [&b](quint16 v) {
            b.append(char(v & 0xFF));
            b.append(char(v >> 8));
        };
        auto u32 = [&b](quint32 v) {
            for (int i = 0; i < 4; ++i)
                b.append(char((v >> (8 * i)) & 0xFF));
        };
        // memcpy takes the double's bit pattern without aliasing the types. The shifts then emit
        // it low byte first, whatever the host order.
        auto f64 = [&b](double d) {
            quint64 bits;
            std::memcpy(&bits, &d, 8);
            for (int i = 0; i < 8; ++i)
                b.append(char((bits >> (8 * i)) & 0xFF));
        };
        // Fixed-width text: "ABC" in 8 bytes becomes ABC and five zero bytes. Text longer than n
        // is cut to n.
        auto chars = [&b](const QByteArray& s, int n) {
            QByteArray f = s.left(n);
            f.append(QByteArray(n - f.size(), '\0'));
            b.append(f);
        };
        // The text is 17 characters, so 4 zero bytes pad it to 21.
        if (header)
            chars("FSET4700V2 header", 21);
        // Resetting matters: without it a row lacking a block would keep that block's offset from
        // an earlier build.
        layout = Layout{};
        layout.image = int(b.size());
        u16(0x1234);
        u16(layoutCode ? layoutCode : quint16(tr.layoutCode));
        if (signedForm) {
            chars(signature.isEmpty() ? QByteArray(tr.model, 4) : signature, 4);
            u16(setVersion ? setVersion : quint16(tr.version));
        }
        // Main block, 167 bytes.
        layout.main = int(b.size());
        u16(3);             // Number_Resets
        u16(0xBEEF);        // Rom_Checksum
        u32(0x00012345);    // LogAddress
        u32(65536);         // Log_Size
        u16(1);             // Basic_Size
        f64(1.5);           // Amp_Gain
        chars(unitId, 8);
        chars("", 2);       // to offset 32
        chars(masterName, 54);
        chars(password, 5);
        u16(1);             // SelfTestOnStartup
        u16(0);             // Term_Xmit_Delay
        u16(5);             // Analog_Delay
        u16(5);             // Pressure_Delay
        u16(1);             // Power_Delay
        u8(serialPortMode);
        u16(9600);          // User_Baud_Rate
        u16(9600);          // Transfer_Baud_Rate
        u16(1200);          // SDI_Baud_Rate
        u16(60);            // User_Time_Limit
        u8(1);              // Log_Dump_Mode
        u16(0);             // Reply_Delay
        u16(7);             // Carrier_Delay
        u16(100);           // Ack_Delay
        u16(3);             // Number_of_Retries
        u32(txNormalRate);
        u32(6000);          // TX_Alarm_Rate
        u32(600);           // Retry_Interval
        u8(1);              // Time_Format
        chars(autoStartupKeys, 32);
        u8(0);              // Date_Format
        u8(0);              // unused
        u8(0);              // Enter_Key_Reqd
        // Guards the 167-byte size; it only runs in debug builds. Adding or widening a field here
        // moves every later offset.
        Q_ASSERT(b.size() - layout.main == 167);
        if (RowHasRadioWord(row)) {
            layout.radio = int(b.size());
            u16(4800);
        }
        if (RowHasModemBlock(row)) {
            layout.modem = int(b.size());
            chars("MODEM", 5);
            u16(2);         // rings
            u8(0);          // Answer_Mode
            chars("HELLO", 132);
            chars("BYE", 132);
            u8(1);
            chars(phone1, 20);
            chars(phone2, 20);
            chars("", 20);
            u32(6000);      // Redial_Delay
            // 5+2+1+132+132+1+20+20+20+4 = 337.
            Q_ASSERT(b.size() - layout.modem == 337);
        }
        if (RowHasGoesBlock(row)) {
            layout.goes = int(b.size());
            u8(transmitMode);
            u8(formatSt);
            u8(0);          // International
            u8(0);          // Carrier_ST
            u32(satelliteId);
            u16(channelSt);
            u16(channelRr);
            u32(txTimeSt);
            u32(txRateSt);
            u32(36000);     // Normal_Rate_RR
            u32(6000);      // Alarm_Rate_RR
            u32(600);       // Alarm_Interval_RR
            u16(1);         // Alarm_RR
            u32(dataTimeSt);
            u32(dataIntervalSt);
            u16(dataItemsSt);
            u32(0);         // Data_Time_RR
            u32(dataIntervalRr);
            u16(dataItemsRr);
            Q_ASSERT(b.size() - layout.goes == 54);
        }
        // This block is 55 bytes and has no size check.
        if (RowHasExtendedBlock(row)) {
            layout.extended = int(b.size());
            u16(19200);
            u8(0);
            u8(1);
            u8(0);
            u8(1);
            u8('*');        // GoesMark
            u16(300);       // GOESRate
            chars("", 46);
        }
        // 34 bytes, so the sensor count word sits at measurement+34.
        layout.measurement = int(b.size());
        u8(1);              // Recording
        u32(measurementInterval);
        u32(0);
        u32(0);
        u32(0);
        u16(10);
        u32(0);
        u16(measurementsPerLog);
        u32(0);
        u32(0);
        u8(0);
        layout.sensorCount = int(b.size());
        u16(quint16(sensorCount >= 0 ? sensorCount : sensors.size()));
        layout.sensors = int(b.size());
        // Exactly tr.sensorSlots slots are written. Extra sensors are dropped, and missing slots
        // are all zeros, not SetSensor defaults, which would give code 1 and flags 0x07.
        for (int i = 0; i < tr.sensorSlots; ++i) {
            const SetSensor s = i < sensors.size() ? sensors.at(i) : SetSensor{0, {}, 0, 0, 0, 0, 0, 0};
            u8(s.code);
            chars(s.name, 10);
            u8(s.flags);
            u32(s.interval);
            f64(s.slope);
            f64(s.offset);
            u16(s.elevation);
            u16(s.rightDigits);
        }
        layout.alarmCount = int(b.size());
        u16(quint16(alarmCount >= 0 ? alarmCount : alarms.size()));
        layout.alarms = int(b.size());
        for (int i = 0; i < tr.alarmSlots; ++i) {
            // SetAlarm{0} sets code 0. The other members take their zero default initializers.
            const SetAlarm a = i < alarms.size() ? alarms.at(i) : SetAlarm{0};
            u8(a.code);
            u8(a.flagsA);
            u8(a.flagsB);
            f64(a.hi);
            f64(a.lo);
            f64(a.deadband);
            f64(a.roc);
            if (RowHasAlarmPhrases(row)) {
                u8(a.namePhrase);
                u8(a.unitPhrase);
            }
            if (RowHasAlarmGroups(row))
                u16(a.groups);
            u8(0xEE); // unused
        }
        layout.end = int(b.size());
        return b;
    }
};

// Writes 32-bit little-endian `v` at `offset`.
inline void patchU32(QByteArray& b, int offset, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b[offset + i] = char((v >> (8 * i)) & 0xFF);
}
// Uses the same encoding as f64. layout.sensors + 16, for example, is the first slot's slope.
inline void patchF64(QByteArray& b, int offset, double d) {
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i)
        b[offset + i] = char((bits >> (8 * i)) & 0xFF);
}

} // namespace qv::test

// Registers the type with QMetaType, so that QTest data columns and QFETCH can carry builders by
// value.
Q_DECLARE_METATYPE(qv::test::SetFileBuilder)
