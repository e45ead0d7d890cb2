/*
 * Builds a fixed 1766-byte image that starts as all zeros. The 4-byte signature goes at 0, the
 * unit ID from byte 5, the timed and random message blocks at 102 and 230, and up to ten 128-byte
 * sensor blocks from 486. Integer fields are big-endian and floats little-endian. Bytes that no
 * field covers stay zero. TessarySample fills one builder with fixed values.
 */
#pragma once
// Builds Tessary transmitter setup images (.TYR) for the tests and the
// sample in docs/examples: signature, unit ID, the timed and random message
// blocks and up to ten sensor blocks, laid out as the transmitter writes them.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstring>

namespace qv::test {

// message() places these fields at fixed offsets inside a block; the gaps between them stay zero.
struct TyrMessage {
    quint32 t0 = 0, t1 = 0;
    quint16 channel = 0;
    quint16 baud = 300;
    quint8 enabled = 0;
    quint8 battery = 0;
    quint16 format = 0; // 0 binary, 1 or 2 ASCII
    quint32 satelliteId = 0;
};

// An aggregate: TyrSensor{"STAGE"} sets only the name and keeps the other defaults.
struct TyrSensor {
    QByteArray name;
    quint8 inUse = 1;
    quint8 offsetIsA = 0;
    quint32 a = 0, b = 900;
    quint8 rightDigits = 2;
    float slope = 1.0f, offset = 0.0f;
    quint8 timed = 1, timedValues = 1;
    quint8 random = 0, randomValues = 0;
};

struct TyrBuilder {
    QByteArray signature = QByteArray("\xA5\xA5\xD3\x4B", 4);
    QByteArray unitId = "tx1";
    TyrMessage timed, random;
    QList<TyrSensor> sensors;

    // High byte first: 300 becomes 01 2C.
    static void be16(QByteArray& b, int at, quint16 v) {
        b[at] = char(v >> 8);
        b[at + 1] = char(v);
    }
    static void be32(QByteArray& b, int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (24 - 8 * i));
    }
    // Float bits are written low byte first, unlike the integer fields.
    static void le32f(QByteArray& b, int at, float f) {
        quint32 v;
        std::memcpy(&v, &f, sizeof v);
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    }
    static void message(QByteArray& b, int at, const TyrMessage& m) {
        be32(b, at + 2, m.t0);
        be32(b, at + 6, m.t1);
        be16(b, at + 14, m.channel);
        be16(b, at + 16, m.baud);
        b[at + 19] = char(m.enabled);
        b[at + 29] = char(m.battery);
        be16(b, at + 30, m.format);
        be32(b, at + 40, m.satelliteId);
    }

    QByteArray bytes() const {
        // 486 + 128 × 10 = 1766, so the tenth sensor block ends exactly at the end of the image.
        QByteArray b(1766, '\0');
        b.replace(0, 4, signature.left(4));
        // At most 33 bytes, at 5..37. A longer ID is cut, and a shorter one leaves the rest zero.
        b.replace(5, qMin<qsizetype>(unitId.size(), 33), unitId.left(33));
        message(b, 102, timed);
        message(b, 230, random);
        // Sensors past the tenth are ignored.
        for (int j = 0; j < sensors.size() && j < 10; ++j) {
            const TyrSensor& s = sensors[j];
            const int at = 486 + 128 * j;
            // Names are cut to 8 bytes at block +2..+9.
            b.replace(at + 2, qMin<qsizetype>(s.name.size(), 8), s.name.left(8));
            b[at + 10] = char(s.inUse);
            b[at + 11] = char(s.offsetIsA);
            be32(b, at + 12, s.a);
            be32(b, at + 16, s.b);
            b[at + 20] = char(s.rightDigits);
            // The slope and offset sit at odd, unaligned offsets +21 and +25.
            le32f(b, at + 21, s.slope);
            le32f(b, at + 25, s.offset);
            b[at + 30] = char(s.timed);
            b[at + 31] = char(s.timedValues);
            b[at + 32] = char(s.random);
            b[at + 33] = char(s.randomValues);
        }
        return b;
    }
};

// The sample transmitter: a 300-baud binary timed message on channel 33 with
// the battery voltage, a random message on channel 133, two sensors.
inline TyrBuilder TessarySample() {
    TyrBuilder t;
    t.unitId = "tx1";
    t.timed.enabled = 1;
    t.timed.channel = 33;
    t.timed.battery = 1;
    t.timed.satelliteId = 0x3A21C7E4;
    // Written big-endian at 102 + 2.
    t.timed.t0 = 300;
    t.random.enabled = 1;
    t.random.channel = 133;
    TyrSensor stage{"STAGE"};
    stage.offsetIsA = 1;
    stage.a = 600;
    stage.b = 3600;
    stage.timedValues = 4;
    stage.random = 1;
    stage.randomValues = 2;
    TyrSensor rain{"RAIN"};
    rain.a = 300;
    rain.b = 3600;
    rain.rightDigits = 1;
    rain.timedValues = 2;
    t.sensors = {stage, rain};
    return t;
}

} // namespace qv::test
