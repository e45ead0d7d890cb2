#pragma once
// The Tessary transmitter setup file (.TYR): a 4-byte signature (A5 A5 D3 4B),
// one unused byte, a 33-byte unit ID, a 64-byte header, three 128-byte
// message blocks (1 the timed message, 2 the random one, 3 unused) and ten
// 128-byte sensor blocks: 1766 bytes. Integers are unsigned big-endian; a
// sensor block's slope and offset are 32-bit IEEE floats, least significant
// byte first.
//
// ReadBytes reads and checks the image; PlanInto makes the station (site
// type TESSARY, satellite ID and channels), a sensor for each block in use
// with its timed and random decoding schemes, and the battery voltage
// sensor. Every refusal names the byte offset of the field at fault.

#include "import/SetupReader.h"
#include "util/Result.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace qv {

class TTessarySetup : public ISetupReader {
public:
    static constexpr qsizetype kFileSize = 1766;
    static constexpr qsizetype kImageOffset = 38;
    static constexpr qsizetype kMessageOffset = 102;
    static constexpr qsizetype kSensorOffset = 486;
    static constexpr qsizetype kBlockSize = 128;

    struct Message {
        quint32 t0 = 0, t1 = 0;
        quint16 channel = 0;
        quint16 baud = 0;
        bool enabled = false;
        bool battery = false;
        quint16 format = 0;
        quint32 satelliteId = 0;
    };
    struct Sensor {
        QString name;
        bool inUse = false;
        bool offsetIsA = false; // A is itself the timed offset
        quint32 a = 0, b = 0;
        quint8 rightDigits = 0;
        float slope = 0, offset = 0;
        bool timed = false;
        quint8 timedValues = 0;
        bool random = false;
        quint8 randomValues = 0;
    };

    Status Read(const QString& path);
    Status ReadBytes(const QByteArray& bytes);
    const FileFault& fault() const { return m_fault; }
    bool loaded() const { return m_loaded; }

    QString unitId() const { return m_unitId; }
    const Message& timedMessage() const { return m_messages[0]; }
    const Message& randomMessage() const { return m_messages[1]; }
    const std::array<Sensor, 10>& sensors() const { return m_sensors; }

    bool PlanInto(PlanBuilder& plan) override;

private:
    FileFault m_fault;
    bool m_loaded = false;
    QString m_unitId;
    std::array<Message, 3> m_messages{};
    std::array<Sensor, 10> m_sensors{};
};

} // namespace qv
