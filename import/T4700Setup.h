#pragma once
// The 4700/4710 logger setup file (".SET") reader.
//
// A 4700 or 4710 logger keeps its whole configuration in one binary image;
// the setup file is the operator's copy of it. T4700Setup reads the image
// (Read / ReadBytes), turns it into a flat list of named text items
// (BuildItems) and, for GOES loggers, works out the decoding lines of the
// messages the logger will send (BuildSchemes, GoesSchemes.cpp).
//
// Reading never trusts the file: every list byte, sensor code, digit count
// and floating value of the parts the logger uses is checked, and a value the
// logger could not have written refuses the file with its byte offset.

#include "import/SetupReader.h"
#include "import/GoesSchemes.h"
#include "setup/Records.h"
#include "util/Result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace qv {

// One row of the firmware table.
struct T4700Row {
    const char* versionName; // "V4x"
    const char* model;       // 4 bytes, "VPC " keeps its blank
    int version;             // 400
    int layoutCode;          // StartOfEEROM of the unsigned form
    int sensorSlots;
    int alarmSlots;
};

// Rows 0 to 13; row 0 is the unknown firmware and never matches a file.
const std::array<T4700Row, 14>& T4700Rows();
// Comma list of the version names by row ("???,V3,...,PC").
QString T4700VersionList();

// Which optional parts a row's file carries.
bool RowHasRadioWord(int row);
bool RowHasModemBlock(int row);
bool RowHasGoesBlock(int row);
bool RowHasExtendedBlock(int row);
bool RowHasAlarmPhrases(int row);
bool RowHasAlarmGroups(int row);
// Size in the file of one alarm slot, its unused trailing byte included.
int RowAlarmSlotSize(int row);

// The sensor list: 157 names, positions 1 to 157.
constexpr int kSensorListSize = 157;
// The name at a list position; position 0 (and anything out of range) gives
// the first entry.
QString SensorListName(int position);
// 1-based position of a name in the sensor list (case ignored), or 0.
int SensorListPosition(const QString& name);
// The file's sensor code of a row -> list position, and back.
int SensorCodeToPosition(int row, int code);
int SensorPositionToCode(int row, int position);

struct T4700SensorSlot {
    int offset = 0;    // file offset of the slot
    quint8 code = 0;   // as stored
    int position = 0;  // list position
    QString name;      // SensorName as stored (empty when the file has none)
    quint8 flags = 0;  // bit 0 Enable, 1 Measure, 2 Log, 3 Average
    quint32 interval = 0; // tenths of a second
    double slope = 0;
    double offsetValue = 0;
    quint16 elevation = 0;
    quint16 rightDigits = 0;

    QString listName() const { return SensorListName(position); }
    // The 10-character name, or the list name when the file has none.
    QString displayName() const { return name.isEmpty() ? listName() : name; }
};

struct T4700AlarmSlot {
    int offset = 0;
    quint8 code = 0;
    int position = 0;
    quint8 flagsA = 0;
    quint8 flagsB = 0;
    double hiLimit = 0;
    double loLimit = 0;
    double deadband = 0;
    double rocLevel = 0;
    quint8 namePhrase = 0;
    quint8 unitPhrase = 0;
    quint16 groups = 0;
};

// The setup image as read from the file, with the defaults of the parts a
// row does not carry. Times are in tenths of a second.
struct T4700Image {
    int row = 0;
    bool signedForm = false;
    bool fileHeader = false;
    int imageOffset = 0; // offset of EECheck in the file

    quint16 eeCheck = 0;
    quint16 startOfEerom = 0;
    QByteArray signature = QByteArrayLiteral("???");
    quint16 setVersion = 0;

    // Main block.
    quint16 numberResets = 0;
    quint16 romChecksum = 0;
    quint32 logAddress = 0;
    quint32 logSize = 0;
    quint16 basicSize = 1;
    double ampGain = 1.0;
    QString unitId;
    QString masterName;
    QString password;
    quint16 selfTest = 1;
    quint16 termXmitDelay = 0;
    quint16 analogDelay = 5;
    quint16 pressureDelay = 5;
    quint16 powerDelay = 1;
    quint8 serialPortMode = 0;
    quint16 userBaud = 9600;
    quint16 transferBaud = 9600;
    quint16 sdiBaud = 1200;
    quint16 userTimeLimit = 60;
    quint8 logDumpMode = 1;
    quint16 replyDelay = 0;
    quint16 carrierDelay = 7;
    quint16 ackDelay = 100;
    quint16 retries = 3;
    quint32 txNormalRate = 0;
    quint32 txAlarmRate = 6000;
    quint32 retryInterval = 600;
    quint8 timeFormat = 0;
    QString autoStartupKeys;
    quint8 dateFormat = 0;
    quint8 enterKeyReqd = 0;

    quint16 radioBaud = 1200;

    // Modem block.
    QString phonePassword;
    quint16 rings = 1;
    quint8 answerMode = 0;
    QString dialInMessage;
    QString dialOutMessage;
    quint8 dialOutEnable = 0;
    QString phone[3];
    quint32 redialDelay = 6000;

    // GOES block.
    int goesOffset = -1; // file offset of the block, -1 when absent
    quint8 transmitMode = 0;
    quint8 formatSt = 0;
    quint8 international = 0;
    quint8 carrierSt = 0;
    quint32 satelliteId = 0;
    quint16 channelSt = 0;
    quint16 channelRr = 0;
    quint32 txTimeSt = 0;
    quint32 txRateSt = 0;
    quint32 normalRateRr = 0;
    quint32 alarmRateRr = 0;
    quint32 alarmIntervalRr = 0;
    quint16 alarmRr = 0;
    quint32 dataTimeSt = 0;
    quint32 dataIntervalSt = 0;
    quint16 dataItemsSt = 0;
    quint32 dataTimeRr = 0;
    quint32 dataIntervalRr = 0;
    quint16 dataItemsRr = 0;

    // Extended block.
    quint16 comBaud = 9600;
    quint8 useRs485 = 0;
    quint8 longSspPackets = 1;
    quint8 hwHandshake = 0;
    quint8 autoDumpRam = 0;
    quint8 goesMark = 255;
    quint16 goesRate = 0;

    // Measurement block.
    int measurementOffset = -1;
    quint8 recording = 0;
    quint32 measurementInterval = 0;
    quint32 switchedPowerTime = 0;
    quint32 samplingTime = 0;
    quint32 measurementTime = 0;
    quint16 samplesToAverage = 10;
    quint32 samplingInterval = 0;
    quint16 measurementsPerLog = 1;
    quint32 basicRunInterval = 0;
    quint32 basicRunTime = 0;
    quint8 switchedPowerMode = 0;

    int sensorCount = 0; // used slots, at most the row's slots (more refuses the file)
    QList<T4700SensorSlot> sensors; // exactly the row's slots
    int alarmCount = 0;
    QList<T4700AlarmSlot> alarms;

    int fileSize = 0;
};

// Option lists of the list bytes.
namespace t4700 {
inline constexpr const char* kSerialPortModes =
    "USER,SENSOR,PROTOCOL,LOGGER,RADIO,MODEM,EXTMODEM,OFF,RS-485";
inline constexpr const char* kLogDumpModes = "DAY-BIN,ALL-BIN,DAY-ASC,ALL-ASC";
inline constexpr const char* kTimeFormats = "NORMAL,24 HOUR";
inline constexpr const char* kDateFormats = "MDY,DMY,YMD";
inline constexpr const char* kAnswerModes = "DATA,VOICE,VOICE & DATA,DATA & VOICE,BASIC";
inline constexpr const char* kTransmitModes = "OFF,TIMED,RANDOM,BOTH,BASIC";
inline constexpr const char* kFormats = "BINARY,SHEF,SHEFIX";
inline constexpr const char* kInternational = "OFF,ON,MSAT,INSAT,ARGOS";
inline constexpr const char* kCarriers = "SHORT,LONG";
inline constexpr const char* kSwitchedPowerModes = "OFF,ON,ADVANCE,MEASURE,ALARM+,ALARM-,MODEM";

// The self-timed message layout holds at most this many values.
inline constexpr int kMaxSelfTimedEntries = 1000;
// Largest digit count right of the point that a sensor may ask for.
inline constexpr int kMaxRightDigits = 9;
} // namespace t4700

class T4700Setup : public ISetupReader {
public:
    // How SetItem checks a value.
    enum class Check { None, AlphaNum, Alpha, Identifier, Time };

    struct Item {
        QString name;  // upper case
        QString value; // upper case
    };

    T4700Setup() = default;

    // The station, its sensors and their decoding lines for the plan
    // (import/Plan4700.cpp).
    bool PlanInto(PlanBuilder& plan) override;

    // Reads the file into memory, read-only. Fails with the reason (and the
    // byte offset where the file went wrong) when the file matches no
    // firmware row, cannot be opened, ends early or holds values the logger
    // could not have written.
    Status Read(const QString& path);
    // The same on bytes already in memory.
    Status ReadBytes(const QByteArray& bytes);

    // Fills the item store from the image. False, with the report of the
    // invalid items, when some item is invalid.
    bool BuildItems(QString& report);

    // Works out the GOES decoding lines and stores them as "GOESIMPORT:"
    // items. Fails (nothing stored) when the self-timed message would hold
    // more values than a message can.
    Status BuildSchemes();

    // Items. Names and values are upper case; names compare without regard
    // to ASCII case. The prefix (a sensor's list name, or empty) goes before
    // the name with a point.
    QString GetItem(const QString& name) const;
    bool SetItem(const QString& name, const QString& value, Check check = Check::None,
                 const QString& fallback = QString());
    const QString& prefix() const { return m_prefix; }
    void setPrefix(const QString& prefix) { m_prefix = prefix; }
    const QList<Item>& items() const { return m_items; }

    const T4700Image& image() const { return m_image; }
    bool loaded() const { return m_loaded; }

    // The used sensor slots, in slot order.
    QList<const T4700SensorSlot*> usedSensors() const;
    // The first used sensor slot with a list position, or null.
    const T4700SensorSlot* sensorAt(int position) const;
    // The first used alarm slot of a list position, or null.
    const T4700AlarmSlot* alarmOf(int position) const;

    // The decoding lines stored for one list name, in number order, read up
    // to the first missing number.
    QStringList SchemeLines(const QString& listName) const;
    // The same lines as decoding scheme records of a station (SchemeFromLine
    // of each). A line that BuildSchemes made and nobody replaced since is
    // taken from the fields it was made of instead of being scanned again.
    QList<TSensorDecodeSetup> SchemeRecords(const QString& listName, const QString& station) const;

    // True when a value passes a check (trailing blanks ignored, empty valid).
    static bool ValueValid(const QString& value, Check check);

private:
    // The item store's index: open addressing over the items' positions,
    // keyed by the ASCII-folded full name. Look-ups hash and compare the
    // prefix and the name where they stand, without building the full name.
    template <class View>
    int find(QStringView prefix, View name, quint32 hash) const;
    // Sets an item whose validity the caller has decided.
    template <class View>
    bool setParts(QStringView prefix, View name, const QString& value, bool valid,
                  const QString& fallback);
    void indexInsert(int item, quint32 hash);
    // Position of an item by its full name (ASCII case ignored), or -1.
    int itemIndex(QStringView fullName) const;
    void reserveItems(qsizetype n);

    T4700Image m_image;
    bool m_loaded = false;
    void clearItems();
    void reindex();

    QList<Item> m_items;
    // The fields of the lines BuildSchemes stored, by item position, with the
    // text they were stored as.
    struct BuiltLine {
        QString text;
        SchemeFields fields;
    };
    std::vector<std::optional<BuiltLine>> m_builtLines; // from position m_builtBase on
    qsizetype m_builtBase = 0;
    std::vector<quint32> m_hashes; // hash of each item's name, by position
    std::vector<qint32> m_slots;   // positions in m_items, -1 for a free slot
    QString m_prefix;
};

// Upper-cases ASCII letters only; every other character stands.
QString AsciiUpper(const QString& s);

} // namespace qv
