#pragma once
// Reading and writing setup records and single setup values through the
// setup server (IQVSetupCom).
//
// Records. Each Read... routine asks the server for one record and converts
// the answer element by element (FromArray). It is all or nothing: when the
// call fails, the server answers null (no such record), or any element is
// missing or does not convert, the caller's record receives the complete
// defaults for the keys asked for and the routine returns false. Elements
// past the last one the record needs are ignored. `why`, when given, receives
// the reason of a failure (empty on success).
//
// Each Write... routine builds the record's array and hands it to the
// matching Put operation under the record's own keys (StationId, SensorName,
// PortName, ...). When the array cannot be built -- a key name that the
// naming rules refuse (setup/Names.h), or an element of the wrong type --
// nothing is sent and the error says why. A failing Put is returned as is.
//
// A server connection belongs to one thread: code running on another thread
// passes its own connection.
//
// Values. KeyPath builds "Section[:Item[:SubItem]][,Key]". ReadSetupValue
// answers the caller's default when the call fails or the value is exactly
// "ERROR" (a value "error" in lower case is a value). ReadSetupFlag reads the
// text with "%b".

#include "setup/Names.h"
#include "setup/Records.h"
#include "setup/SetupServer.h"

#include <QString>
#include <QStringList>

namespace qv {

// ---- Key paths and single values ----

QString KeyPath(const QString& section, const QString& item, const QString& subItem,
                const QString& key);

QString ReadSetupValue(IQVSetupCom& server, const QString& section, const QString& item,
                       const QString& subItem, const QString& defaultValue, const QString& key);
bool ReadSetupFlag(IQVSetupCom& server, const QString& section, const QString& item,
                   const QString& subItem, bool defaultValue, const QString& key);
// The server's answer for the key path; false when the call fails.
bool KeyExists(IQVSetupCom& server, const QString& section, const QString& item,
               const QString& subItem, const QString& key);
// SetValue; false when the call fails.
bool WriteSetupValue(IQVSetupCom& server, const QString& keyPath, const QString& value);

// Section names of the key-path view.
namespace section {
inline QString General() { return QStringLiteral("General"); }
inline QString RtuServer() { return QStringLiteral("RTUServer"); }
inline QString DataServer() { return QStringLiteral("DataServer"); }
inline QString Decoder() { return QStringLiteral("Decoder"); }
inline QString Mux() { return QStringLiteral("MUX"); }
inline QString Dds() { return QStringLiteral("DDS"); }
inline QString Link() { return QStringLiteral("Link"); }
inline QString Station(const QString& st) { return QStringLiteral("Station:") + st; }
inline QString Sensor(const QString& st, const QString& se) {
    return QStringLiteral("Sensor:") + st + QLatin1Char(':') + se;
}
inline QString SensorDecode(const QString& topic, const QString& st, const QString& key) {
    return topic + QLatin1Char(':') + st + QLatin1Char(':') + key;
}
inline QString Port(const QString& port) { return port; }
inline QString PollGroup(const QString& n) { return QStringLiteral("PollGroup:") + n; }
inline QString DataStoreGroup(const QString& n) { return QStringLiteral("DataStoreGroup:") + n; }
inline QString LogInfo(const QString& st) { return QStringLiteral("LOGINFO:") + st; }
// Index sections: key = the identifier, value = the station that uses it.
inline QString Units() { return QStringLiteral("UNITS"); }
inline QString SatIds() { return QStringLiteral("SATID"); }
inline QString SmsIds() { return QStringLiteral("SMSID"); }
inline QString ImeiIds() { return QStringLiteral("IMEIID"); }
inline QString MbDevIds() { return QStringLiteral("MBDEVID"); }
} // namespace section

// ---- Logging order ("LOGINFO:" + station, key = logging ID) ----

struct LoggingOrderValue {
    QString sensors;     // "%P" comma list of sensor names; empty when missing
    bool exists = false; // the logging ID is a key of the station's section
};

// The station's logging IDs (key "*"); empty when the answer is "ERROR",
// empty, or the call fails.
QStringList ReadLoggingIds(IQVSetupCom& server, const QString& station);
LoggingOrderValue ReadLoggingOrder(IQVSetupCom& server, const QString& station,
                                   const QString& loggingId);
Status WriteLoggingOrder(IQVSetupCom& server, const QString& station, const QString& loggingId,
                         const QString& sensors);
// Removes one logging ID, or the whole section with `loggingId` "*".
Status DeleteLoggingOrder(IQVSetupCom& server, const QString& station, const QString& loggingId);

// ---- Look-ups by name (ListIndex of a value read with ReadSetupValue) ----

// Port type of a port (key "Type", default "Not Used"): its position in
// "DIRECT,RADIO,MODEM,VIRTUAL,SMS MODEM,SOCKET", which is the port type
// index; 0 for "Not Used" or an unknown name.
int PortTypeByName(IQVSetupCom& server, const QString& port);
// Protocol of a port (key "ComProtocol", default "SSP"): its position in
// "SSP,MODBUS,SMS,CELLNODE,IRIDIUMNODE", which is the protocol index.
int PortProtocolByName(IQVSetupCom& server, const QString& port);
// MODBUS register type of a station ("Station:" + st + ",MBRegisterType",
// default "INPUT REGISTER"): its position in
// "DISCRETE INPUT,COIL,HOLDING REGISTER,INPUT REGISTER", which is the index.
int StationRegisterTypeByName(IQVSetupCom& server, const QString& station);

// ---- Record arrays ----

// The record's array as it goes to a Put operation, or why it cannot be
// built. Key names are checked with the naming rules; the array is checked
// for the record's element count and the wire type of every element.
Result<QVariant> BuildRecordArray(const TStationSetup& rec);
Result<QVariant> BuildRecordArray(const TSensorSetup& rec);
Result<QVariant> BuildRecordArray(const TSensorDecodeSetup& rec);
Result<QVariant> BuildRecordArray(const TComSetup& rec);
Result<QVariant> BuildRecordArray(const TPollGroupSetup& rec);
Result<QVariant> BuildRecordArray(const TGeneralSetup& rec);
Result<QVariant> BuildRecordArray(const TRTUServerSetup& rec);
Result<QVariant> BuildRecordArray(const TDataServerSetup& rec);
Result<QVariant> BuildRecordArray(const TDecoderSetup& rec);
Result<QVariant> BuildRecordArray(const TMuxSetup& rec);
Result<QVariant> BuildRecordArray(const TDDSSetup& rec);
Result<QVariant> BuildRecordArray(const TPelorSetup& rec);
Result<QVariant> BuildRecordArray(const TDataStoreGroupSetup& rec);

// The metatype id a field type travels as (QString, bool, uchar, ushort,
// int, double).
int WireTypeId(FieldType type);

// True when `array` is a list of exactly R's element count whose elements
// have the wire types of R's fields; `why` names the first element that is not.
template <class R>
bool CheckWireArray(const QVariant& array, QString* why = nullptr) {
    const auto& fields = R::fields();
    if (array.metaType().id() != QMetaType::QVariantList) {
        if (why)
            *why = QStringLiteral("the record is not an array");
        return false;
    }
    const QVariantList list = array.toList();
    if (list.size() != qsizetype(fields.size())) {
        if (why)
            *why = QStringLiteral("the array has %1 elements instead of %2")
                       .arg(list.size())
                       .arg(fields.size());
        return false;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        if (list.at(qsizetype(i)).metaType().id() != WireTypeId(fieldTypeOf<R>(fields[i].member))) {
            if (why)
                *why = QStringLiteral("element %1 (%2) has the wrong type")
                           .arg(i)
                           .arg(QLatin1String(fields[i].name));
            return false;
        }
    }
    return true;
}

// ---- Record reads (defaults on any failure) ----

bool ReadGeneralSetup(IQVSetupCom& server, TGeneralSetup& rec, const QString& homeDir,
                      QString* why = nullptr);
bool ReadRtuServerSetup(IQVSetupCom& server, TRTUServerSetup& rec, const QString& homeDir,
                        QString* why = nullptr);
bool ReadDataServerSetup(IQVSetupCom& server, TDataServerSetup& rec, QString* why = nullptr);
bool ReadDecoderSetup(IQVSetupCom& server, TDecoderSetup& rec, const QString& homeDir,
                      QString* why = nullptr);
bool ReadMuxSetup(IQVSetupCom& server, TMuxSetup& rec, const QString& muxName,
                  const QString& homeDir, QString* why = nullptr);
bool ReadDdsSetup(IQVSetupCom& server, TDDSSetup& rec, QString* why = nullptr);
bool ReadLinkSetup(IQVSetupCom& server, TPelorSetup& rec, const QString& homeDir,
                   QString* why = nullptr);
bool ReadStationSetup(IQVSetupCom& server, TStationSetup& rec, const QString& station,
                      QString* why = nullptr);
bool ReadSensorSetup(IQVSetupCom& server, TSensorSetup& rec, const QString& station,
                     const QString& sensor, QString* why = nullptr);
bool ReadComSetup(IQVSetupCom& server, TComSetup& rec, const QString& port,
                  QString* why = nullptr);
bool ReadSensorDecodeSetup(IQVSetupCom& server, TSensorDecodeSetup& rec, const QString& topic,
                           const QString& station, const QString& sensorKey,
                           QString* why = nullptr);
// `systemName` is the general setup's SystemName (the default owner).
bool ReadPollGroupSetup(IQVSetupCom& server, TPollGroupSetup& rec, const QString& group,
                        const QString& systemName, QString* why = nullptr);
bool ReadDataStoreGroupSetup(IQVSetupCom& server, TDataStoreGroupSetup& rec,
                             const QString& group, const QString& homeDir,
                             QString* why = nullptr);

// ---- Record writes (nothing sent when the array cannot be built) ----

Status WriteGeneralSetup(IQVSetupCom& server, const TGeneralSetup& rec);
Status WriteRtuServerSetup(IQVSetupCom& server, const TRTUServerSetup& rec);
Status WriteDataServerSetup(IQVSetupCom& server, const TDataServerSetup& rec);
Status WriteDecoderSetup(IQVSetupCom& server, const TDecoderSetup& rec);
Status WriteMuxSetup(IQVSetupCom& server, const TMuxSetup& rec);
Status WriteDdsSetup(IQVSetupCom& server, const TDDSSetup& rec);
Status WriteLinkSetup(IQVSetupCom& server, const TPelorSetup& rec);
Status WriteStationSetup(IQVSetupCom& server, const TStationSetup& rec);
Status WriteSensorSetup(IQVSetupCom& server, const TSensorSetup& rec);
Status WriteComSetup(IQVSetupCom& server, const TComSetup& rec);
Status WriteSensorDecodeSetup(IQVSetupCom& server, const TSensorDecodeSetup& rec);
Status WritePollGroupSetup(IQVSetupCom& server, const TPollGroupSetup& rec);
Status WriteDataStoreGroupSetup(IQVSetupCom& server, const TDataStoreGroupSetup& rec);

} // namespace qv
