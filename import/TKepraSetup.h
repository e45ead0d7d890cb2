#pragma once
// The Kepra and 6630 setup file (.KPX): a satellite section "<Tessary>" with
// the blocks "<Common", "<SelfTimed" and "<Random", and a module section
// "<ModuleList>" of "<Module" blocks, each block closed by a line "/>" and
// made of "NAME = value" lines.
//
// Read/ReadBytes read and check the file's structure; PlanInto reads the
// satellite section (channels, satellite ID, the message formats), then the
// modules (a sensor for each named module, decoding schemes for the
// self-timed, random-group and random modules), and completes the positions
// of the binary schemes. A value that does not convert, a right digit count
// above 9, an amount above 65535, a sequence below 1, a module interval of 0
// where an offset is reduced by it, or a name that would break key paths
// refuses the file with its line.

#include "import/SetupReader.h"
#include "import/SetupText.h"
#include "util/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qv {

class TKepraSetup : public ISetupReader {
public:
    // The satellite message values a "<SelfTimed" or "<Random" block starts from.
    struct Transmission {
        QString channel = QStringLiteral("000");
        QString kind;
        QString format = QStringLiteral("6BIT");
        int code = 2; // 0 SHEF, 1 SHEF FIXED, 2 BIN INT, 3 BIN NON-INT, 4 INSAT, 5 other
        quint16 amount = 1;
        qint32 offset = 0;
        qint32 interval = -900;
        qint32 next = 3;
        quint16 size = 3;
    };

    Status Read(const QString& path);
    Status ReadBytes(const QByteArray& bytes);
    const FileFault& fault() const { return m_fault; }
    const QList<TextEvent>& events() const { return m_events; }

    bool PlanInto(PlanBuilder& plan) override;

    // After PlanInto: a transmission is enabled; a FXSENSOR module was found.
    bool satelliteOn() const { return m_satellite; }
    bool sensorIdFlag() const { return m_sensorId; }

    static const TextGrammar& grammar();

private:
    QList<TextEvent> m_events;
    FileFault m_fault;
    bool m_satellite = false;
    bool m_sensorId = false;
};

} // namespace qv
