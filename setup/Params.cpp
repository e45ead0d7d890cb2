/*
 * Client-side helpers over IQVSetupCom. They build key paths, read single values and flags with
 * defaults, manage logging orders, look up enumerated indexes by name, and move whole setup
 * records to and from the server as QVariant arrays. Every record write goes through
 * BuildRecordArray and build, which check the record's names, convert it with ToArray and validate
 * the array with CheckWireArray before any Put call. Every record read goes through readRecord,
 * which accepts the whole answer or leaves the caller with complete defaults.
 */
#include "setup/Params.h"

#include "setup/IndexTables.h"
#include "util/FormatText.h"

namespace qv {

namespace {

// The answer the server gives for a value it cannot read; the readers below treat it like a failed
// call.
const QString kError = QStringLiteral("ERROR");

// A key part that is not a name of its own (the decoding scheme topic): the
// same separators are refused.
Status checkTopic(const QString& topic) {
    // Unlike CheckName, this refuses only codes below 0x20 and 0x7F; blanks, quotes and reserved
    // names pass.
    if (topic.isEmpty())
        return Error{QStringLiteral("Decoding scheme topic cannot be empty.")};
    for (QChar c : topic) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u':' || u < 0x20 || u == 0x7F)
            return Error{QStringLiteral("Decoding scheme topic cannot contain a comma, a colon "
                                        "or control characters.")};
    }
    return {};
}

template <class R>
Result<QVariant> build(const R& rec, const QString& what, const Status& keys) {
    if (!keys)
        return Error{QStringLiteral("Cannot send the %1: %2").arg(what, keys.error())};
    QVariant array(ToArray(rec));
    QString why;
    if (!CheckWireArray<R>(array, &why))
        return Error{QStringLiteral("Cannot send the %1: %2.").arg(what, why)};
    return array;
}

// Every Status in the list has already been computed when the call is made; the first failure in
// list order is returned.
Status firstError(std::initializer_list<Status> checks) {
    for (const Status& s : checks) {
        if (!s)
            return s;
    }
    return {};
}

// All or nothing: the server's record, or the complete defaults and false.
template <class R, class Defaults>
bool readRecord(const Result<QVariant>& answer, R& rec, Defaults defaults, QString* why) {
    // The answer is decoded into fresh defaults and moved into rec only on success, so a FromArray
    // failure partway through never leaves rec half-filled with server values.
    QString reason;
    if (!answer.ok()) {
        // A failed call with empty error text still gives the caller a reason.
        reason = answer.error().isEmpty() ? QStringLiteral("the server call failed") : answer.error();
    } else {
        R fresh = defaults();
        if (FromArray(answer.value(), fresh, &reason)) {
            rec = std::move(fresh);
            if (why)
                why->clear();
            return true;
        }
    }
    rec = defaults();
    if (why)
        *why = reason;
    return false;
}

} // namespace

// ---- Key paths and values ----

QString KeyPath(const QString& section, const QString& item, const QString& subItem,
                const QString& key) {
    // Example: ("Sensor", "ST1", "FLOW", "Enabled") gives "Sensor:ST1:FLOW,Enabled", and
    // ("LOGINFO", "ST1", "", "*") gives "LOGINFO:ST1,*". With everything empty but the key, the
    // key alone is returned.
    QString path = section;
    if (!item.isEmpty())
        path += QLatin1Char(':') + item;
    if (!subItem.isEmpty())
        path += QLatin1Char(':') + subItem;
    if (!key.isEmpty()) {
        if (path.isEmpty())
            path = key;
        else
            path += QLatin1Char(',') + key;
    }
    return path;
}

QString ReadSetupValue(IQVSetupCom& server, const QString& section, const QString& item,
                       const QString& subItem, const QString& defaultValue, const QString& key) {
    // A failed call or the "ERROR" answer gives defaultValue; an empty answer is returned as it
    // is.
    const Result<QString> r = server.GetValue(KeyPath(section, item, subItem, key));
    if (!r.ok() || r.value() == kError)
        return defaultValue;
    return r.value();
}

bool ReadSetupFlag(IQVSetupCom& server, const QString& section, const QString& item,
                   const QString& subItem, bool defaultValue, const QString& key) {
    const Result<QString> r = server.GetValue(KeyPath(section, item, subItem, key));
    if (!r.ok() || r.value() == kError)
        return defaultValue;
    bool flag = false;
    // A value that ScanText cannot read as "%b" also gives the default.
    if (!ScanText(r.value(), "%b", {&flag}))
        return defaultValue;
    return flag;
}

bool KeyExists(IQVSetupCom& server, const QString& section, const QString& item,
               const QString& subItem, const QString& key) {
    // A failed call counts as a missing key.
    const Result<bool> r = server.KeyExists(KeyPath(section, item, subItem, key));
    return r.ok() && r.value();
}

bool WriteSetupValue(IQVSetupCom& server, const QString& keyPath, const QString& value) {
    return server.SetValue(keyPath, value).ok();
}

// ---- Logging order ----

QStringList ReadLoggingIds(IQVSetupCom& server, const QString& station) {
    // "*" is the key that lists a whole section, here the LOGINFO section of the station.
    const QString list =
        ReadSetupValue(server, QStringLiteral("LOGINFO"), station, QString(), QString(),
                       QStringLiteral("*"));
    QStringList ids;
    if (list.isEmpty())
        return ids;
    // pos is 1-based and ScanText moves it past each item it reads. Empty items are dropped.
    int pos = 1;
    while (pos <= list.size()) {
        const int from = pos;
        QString id;
        ScanText(list, pos, "%P", {&id});
        if (!id.isEmpty())
            ids.append(id);
        // Stops when ScanText did not advance pos, so a list it cannot read cannot loop forever.
        if (pos <= from)
            break;
    }
    return ids;
}

LoggingOrderValue ReadLoggingOrder(IQVSetupCom& server, const QString& station,
                                   const QString& loggingId) {
    LoggingOrderValue v;
    // The value is read only for an existing key, so exists tells a missing order from one with an
    // empty sensor list.
    v.exists = KeyExists(server, QStringLiteral("LOGINFO"), station, QString(), loggingId);
    if (v.exists)
        v.sensors =
            ReadSetupValue(server, QStringLiteral("LOGINFO"), station, QString(), QString(), loggingId);
    return v;
}

Status WriteLoggingOrder(IQVSetupCom& server, const QString& station, const QString& loggingId,
                         const QString& sensors) {
    if (Status s = CheckStationName(station); !s)
        return s;
    // isEmpty is tested first, so front() and back() are only reached on a non-empty ID. "*" is
    // refused because it addresses the whole section.
    bool bad = loggingId.isEmpty() || loggingId == u"*" || loggingId.front().isSpace() ||
               loggingId.back().isSpace();
    for (QChar c : loggingId)
        bad = bad || c == u',' || c.unicode() < 0x20 || c.unicode() == 0x7F;
    if (bad)
        return Error{QStringLiteral("Logging ID \"%1\" is not a valid key.").arg(loggingId)};
    return server.WriteKey(section::LogInfo(station), loggingId, sensors);
}

Status DeleteLoggingOrder(IQVSetupCom& server, const QString& station, const QString& loggingId) {
    // Only emptiness is checked here; the station and ID name rules are not applied.
    if (station.isEmpty() || loggingId.isEmpty())
        return Error{QStringLiteral("A station and a logging ID are needed to delete a logging order.")};
    return server.DeleteKey(section::LogInfo(station), loggingId);
}

// ---- Look-ups by name ----

int PortTypeByName(IQVSetupCom& server, const QString& port) {
    // The position in the port type list equals the table index: a stored "MODEM" gives 3, the
    // index of "Modem" in kPortTypeTable.
    return ListIndex(ReadSetupValue(server, port, QString(), QString(), QStringLiteral("Not Used"),
                                    QStringLiteral("Type")),
                     QLatin1String(lookup::kPortTypes));
}

int PortProtocolByName(IQVSetupCom& server, const QString& port) {
    // With the value missing, the default "SSP" gives position 1, the index of "SSP" in
    // kPortProtocolTable.
    return ListIndex(ReadSetupValue(server, port, QString(), QString(), QStringLiteral("SSP"),
                                    QStringLiteral("ComProtocol")),
                     QLatin1String(lookup::kPortProtocols));
}

int StationRegisterTypeByName(IQVSetupCom& server, const QString& station) {
    // The default "INPUT REGISTER" is fourth in the list, which matches index 4 in
    // kMbRegisterTypeTable.
    return ListIndex(ReadSetupValue(server, QStringLiteral("Station"), station, QString(),
                                    QStringLiteral("INPUT REGISTER"),
                                    QStringLiteral("MBRegisterType")),
                     QLatin1String(lookup::kRegisterTypes));
}

// ---- Record arrays ----

int WireTypeId(FieldType type) {
    // Float goes on the wire as Double. A value outside the enum gives UnknownType.
    switch (type) {
    case FieldType::Text:
        return QMetaType::QString;
    case FieldType::Bool:
        return QMetaType::Bool;
    case FieldType::Byte:
        return QMetaType::UChar;
    case FieldType::UInt16:
        return QMetaType::UShort;
    case FieldType::Int32:
        return QMetaType::Int;
    case FieldType::Float:
        return QMetaType::Double;
    }
    return QMetaType::UnknownType;
}

Result<QVariant> BuildRecordArray(const TStationSetup& rec) {
    // Only the station ID is checked; the station's other fields are left to CheckWireArray.
    return build(rec, QStringLiteral("station record"), CheckStationName(rec.StationId));
}
Result<QVariant> BuildRecordArray(const TSensorSetup& rec) {
    return build(rec, QStringLiteral("sensor record"),
                 firstError({CheckStationName(rec.StationId), CheckSensorName(rec.SensorName)}));
}
Result<QVariant> BuildRecordArray(const TSensorDecodeSetup& rec) {
    // The topic is checked first, so a bad topic is reported before any bad station or sensor
    // name.
    return build(rec, QStringLiteral("decoding scheme record"),
                 firstError({checkTopic(rec.Topic), CheckStationName(rec.Station),
                             CheckSensorName(rec.Sensor)}));
}
Result<QVariant> BuildRecordArray(const TComSetup& rec) {
    return build(rec, QStringLiteral("port record"), CheckPortName(rec.PortName));
}
Result<QVariant> BuildRecordArray(const TPollGroupSetup& rec) {
    return build(rec, QStringLiteral("poll group record"), CheckPollGroupName(rec.GroupName));
}
Result<QVariant> BuildRecordArray(const TGeneralSetup& rec) {
    // Records without a name of their own pass an Ok Status, so only CheckWireArray can refuse
    // them.
    return build(rec, QStringLiteral("general setup"), Status{});
}
Result<QVariant> BuildRecordArray(const TRTUServerSetup& rec) {
    return build(rec, QStringLiteral("RTU server setup"), Status{});
}
Result<QVariant> BuildRecordArray(const TDataServerSetup& rec) {
    return build(rec, QStringLiteral("data storage setup"), Status{});
}
Result<QVariant> BuildRecordArray(const TDecoderSetup& rec) {
    return build(rec, QStringLiteral("decoder setup"), Status{});
}
Result<QVariant> BuildRecordArray(const TMuxSetup& rec) {
    // The system has one mux and its name is empty; a name, when given,
    // follows the port rules.
    return build(rec, QStringLiteral("mux setup"),
                 rec.MuxName.isEmpty() ? Status{} : CheckPortName(rec.MuxName));
}
Result<QVariant> BuildRecordArray(const TDDSSetup& rec) {
    return build(rec, QStringLiteral("DDS setup"), Status{});
}
Result<QVariant> BuildRecordArray(const TPelorSetup& rec) {
    return build(rec, QStringLiteral("link server setup"), Status{});
}
Result<QVariant> BuildRecordArray(const TDataStoreGroupSetup& rec) {
    return build(rec, QStringLiteral("data store group record"), CheckDataStoreGroupName(rec.Name));
}

// ---- Record reads ----

bool ReadGeneralSetup(IQVSetupCom& server, TGeneralSetup& rec, const QString& homeDir,
                      QString* why) {
    // The defaults lambdas capture by reference; they are called only inside readRecord, while the
    // captured arguments still exist.
    return readRecord(server.GetGeneralSetup(), rec, [&] { return DefaultGeneral(homeDir); }, why);
}
bool ReadRtuServerSetup(IQVSetupCom& server, TRTUServerSetup& rec, const QString& homeDir,
                        QString* why) {
    return readRecord(server.GetRTUServerSetup(), rec, [&] { return DefaultRtuServer(homeDir); },
                      why);
}
bool ReadDataServerSetup(IQVSetupCom& server, TDataServerSetup& rec, QString* why) {
    return readRecord(server.GetDataServerSetup(), rec, [] { return DefaultDataServer(); }, why);
}
bool ReadDecoderSetup(IQVSetupCom& server, TDecoderSetup& rec, const QString& homeDir,
                      QString* why) {
    return readRecord(server.GetDecoderSetup(), rec, [&] { return DefaultDecoder(homeDir); }, why);
}
bool ReadMuxSetup(IQVSetupCom& server, TMuxSetup& rec, const QString& muxName,
                  const QString& homeDir, QString* why) {
    return readRecord(server.GetMuxSetup(muxName), rec,
                      [&] { return DefaultMux(muxName, homeDir); }, why);
}
bool ReadDdsSetup(IQVSetupCom& server, TDDSSetup& rec, QString* why) {
    return readRecord(server.GetDDSSetup(), rec, [] { return DefaultDds(); }, why);
}
bool ReadLinkSetup(IQVSetupCom& server, TPelorSetup& rec, const QString& homeDir, QString* why) {
    return readRecord(server.GetLinkSetup(), rec, [&] { return DefaultLink(homeDir); }, why);
}
bool ReadStationSetup(IQVSetupCom& server, TStationSetup& rec, const QString& station,
                      QString* why) {
    return readRecord(server.GetStationSetup(station), rec,
                      [&] { return DefaultStation(station); }, why);
}
bool ReadSensorSetup(IQVSetupCom& server, TSensorSetup& rec, const QString& station,
                     const QString& sensor, QString* why) {
    return readRecord(server.GetSensorSetup(station, sensor), rec,
                      [&] { return DefaultSensor(station, sensor); }, why);
}
bool ReadComSetup(IQVSetupCom& server, TComSetup& rec, const QString& port, QString* why) {
    return readRecord(server.GetComSetup(port), rec, [&] { return DefaultComPort(port); }, why);
}
bool ReadSensorDecodeSetup(IQVSetupCom& server, TSensorDecodeSetup& rec, const QString& topic,
                           const QString& station, const QString& sensorKey, QString* why) {
    return readRecord(server.GetSensorDecodeSetup(topic, station, sensorKey), rec,
                      [&] { return DefaultSensorDecode(topic, station, sensorKey); }, why);
}
bool ReadPollGroupSetup(IQVSetupCom& server, TPollGroupSetup& rec, const QString& group,
                        const QString& systemName, QString* why) {
    return readRecord(server.GetPollGroupSetup(group), rec,
                      [&] { return DefaultPollGroup(group, systemName); }, why);
}
bool ReadDataStoreGroupSetup(IQVSetupCom& server, TDataStoreGroupSetup& rec,
                             const QString& group, const QString& homeDir, QString* why) {
    return readRecord(server.GetDataStoreGroupSetup(group), rec,
                      [&] { return DefaultDataStoreGroup(group, homeDir); }, why);
}

// ---- Record writes ----

Status WriteGeneralSetup(IQVSetupCom& server, const TGeneralSetup& rec) {
    const auto a = BuildRecordArray(rec);
    // A build error is wrapped into a Status, and the server is not called.
    return a.ok() ? server.PutGeneralSetup(a.value()) : Status(Error{a.error()});
}
Status WriteRtuServerSetup(IQVSetupCom& server, const TRTUServerSetup& rec) {
    const auto a = BuildRecordArray(rec);
    return a.ok() ? server.PutRTUServerSetup(a.value()) : Status(Error{a.error()});
}
Status WriteDataServerSetup(IQVSetupCom& server, const TDataServerSetup& rec) {
    const auto a = BuildRecordArray(rec);
    return a.ok() ? server.PutDataServerSetup(a.value()) : Status(Error{a.error()});
}
Status WriteDecoderSetup(IQVSetupCom& server, const TDecoderSetup& rec) {
    const auto a = BuildRecordArray(rec);
    return a.ok() ? server.PutDecoderSetup(a.value()) : Status(Error{a.error()});
}
Status WriteMuxSetup(IQVSetupCom& server, const TMuxSetup& rec) {
    const auto a = BuildRecordArray(rec);
    // The mux name goes separately as the server's key and may be empty, since the system has a
    // single mux.
    return a.ok() ? server.PutMuxSetup(rec.MuxName, a.value()) : Status(Error{a.error()});
}
Status WriteDdsSetup(IQVSetupCom& server, const TDDSSetup& rec) {
    const auto a = BuildRecordArray(rec);
    return a.ok() ? server.PutDDSSetup(a.value()) : Status(Error{a.error()});
}
Status WriteLinkSetup(IQVSetupCom& server, const TPelorSetup& rec) {
    const auto a = BuildRecordArray(rec);
    return a.ok() ? server.PutLinkSetup(a.value()) : Status(Error{a.error()});
}
Status WriteStationSetup(IQVSetupCom& server, const TStationSetup& rec) {
    const auto a = BuildRecordArray(rec);
    // The keys come from the same record fields that build has already checked.
    return a.ok() ? server.PutStationSetup(rec.StationId, a.value()) : Status(Error{a.error()});
}
Status WriteSensorSetup(IQVSetupCom& server, const TSensorSetup& rec) {
    const auto a = BuildRecordArray(rec);
    return a.ok() ? server.PutSensorSetup(rec.StationId, rec.SensorName, a.value())
                  : Status(Error{a.error()});
}
Status WriteComSetup(IQVSetupCom& server, const TComSetup& rec) {
    const auto a = BuildRecordArray(rec);
    return a.ok() ? server.PutComSetup(rec.PortName, a.value()) : Status(Error{a.error()});
}
Status WriteSensorDecodeSetup(IQVSetupCom& server, const TSensorDecodeSetup& rec) {
    // Topic, station and sensor are passed as keys in the same order build checked them.
    const auto a = BuildRecordArray(rec);
    return a.ok() ? server.PutSensorDecodeSetup(rec.Topic, rec.Station, rec.Sensor, a.value())
                  : Status(Error{a.error()});
}
Status WritePollGroupSetup(IQVSetupCom& server, const TPollGroupSetup& rec) {
    const auto a = BuildRecordArray(rec);
    return a.ok() ? server.PutPollGroupSetup(rec.GroupName, a.value()) : Status(Error{a.error()});
}
Status WriteDataStoreGroupSetup(IQVSetupCom& server, const TDataStoreGroupSetup& rec) {
    const auto a = BuildRecordArray(rec);
    return a.ok() ? server.PutDataStoreGroupSetup(rec.Name, a.value()) : Status(Error{a.error()});
}

} // namespace qv
