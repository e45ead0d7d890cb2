/*
 * Fills each setup record type with its starting values. Every by-reference Default* function
 * first replaces the whole record with a value-initialized struct and then assigns the fields it
 * covers, so members it does not name keep the struct's own defaults and nothing from the old
 * contents survives. Most of them read NowSeconds once and stamp that value into their time
 * fields. Group numbers come from the group name, DDS hosts from the machine settings, and paths
 * from homeDir by plain concatenation. The by-value overloads at the end only construct a record
 * and hand it to the matching by-reference function.
 */
#include "setup/Records.h"

#include "util/DateTime.h"
#include "util/MachineSettings.h"

namespace qv {

namespace {

// A group name read as an integer; a name that is not a number gives 0.
quint16 groupNumber(const QString& name) {
    // Trimming first lets " 12 " give 12. Text such as "North" or "-3" fails toUInt, and 70000
    // converts but exceeds 0xFFFF, so all three give 0 rather than a truncated number.
    bool ok = false;
    const uint n = name.trimmed().toUInt(&ok);
    return ok && n <= 0xFFFF ? quint16(n) : quint16(0);
}

// DDS server hosts are never built in: an administrator names them in the
// machine settings ([DDS] Server1, Server2, Server3).
QString ddsHost(int slot) {
    // Slot 2 reads key Server2 of section DDS. The setting goes through QVariant::toString, so a
    // number stored there comes back as its text.
    return MachineSettings::value(QStringLiteral("DDS"), QStringLiteral("Server%1").arg(slot))
        .toString();
}

} // namespace

void DefaultStation(TStationSetup& rec, const QString& name) {
    // Read once so that LastPoll and DateModified below hold the same second, even if the clock
    // moves on between the two assignments.
    const qint32 now = NowSeconds();
    // Resetting first discards whatever the caller's record held, so members this function does
    // not name (UnitId, Password and the like) take the struct's defaults instead of leftovers.
    rec = TStationSetup{};
    rec.StationId = name;
    // SiteType 3 and PollType 0 are positions in kSiteTypeTable and kPollTypeTable. The key-path
    // view shows each one as the upper-case name at that position, or in decimal past the table's
    // end.
    rec.SiteType = 3;
    rec.PollType = 0;
    rec.Enabled = true;
    rec.LoginReqd = false;
    rec.QuickProtocol = true;
    rec.AutoProtocol = true;
    rec.LastPoll = now;
    rec.Concentrator = false;
    rec.HoursAhead = 0.0f;
    rec.RdiBaseTime = 0;
    rec.RdiInterval = 0;
    rec.RdiStayOn = 0;
    rec.Status = 0;
    rec.SiteCode = 0;
    rec.RiverMile = 0.0f;
    rec.InstallationDate = 0;
    rec.Latitude = 0.0f;
    rec.Longitude = 0.0f;
    rec.Elevation = 0.0f;
    rec.Coefficient1 = 0.0f;
    rec.Coefficient2 = 0.0f;
    rec.Coefficient3 = 0.0f;
    rec.PrimaryChannel = 0;
    rec.RandomChannel = 0;
    rec.ReportingTime = 0;
    rec.ReportingInterval = 0;
    rec.LastUpdate = 0;
    rec.GmtOffset = 0;
    rec.GpNumber1 = 0.0f;
    rec.GpNumber2 = 0.0f;
    rec.WeightingFactor = 0.0f;
    rec.MbConsecRegister = false;
    // A new station starts MbBaseRegister at 1, while DefaultSensor starts its own MbBaseRegister
    // at 0.
    rec.MbBaseRegister = 1;
    rec.MbRegisterType = 0;
    rec.MbRegisterCount = 0;
    rec.MsgParity = 1;
    rec.LogFileName = QStringLiteral("[default]");
    rec.DateModified = now;
}

void DefaultSensor(TSensorSetup& rec, const QString& station, const QString& sensor) {
    // There is no NowSeconds call because the sensor table has no Time field, so nothing here is
    // stamped.
    rec = TSensorSetup{};
    rec.StationId = station;
    rec.SensorName = sensor;
    // TagName starts as a copy of the sensor name. The two are separate fields afterwards, so
    // renaming one leaves the other as it was.
    rec.TagName = sensor;
    rec.Enabled = true; // a new sensor is enabled
    rec.RightDigit = 2;
    rec.IsText = false;
    // RoundoffTime and DataStoreInterval use the Duration form, so a 0 reads back as "00:00:00".
    rec.RoundoffTime = 0;
    rec.DataStoreInterval = 0;
    rec.AlertId = 0;
    // AlertType 1, like MbRegisterType 4, MbTagType 5 and MbMsw 1 below, is a position in its
    // index table and is shown by name in the key-path view.
    rec.AlertType = 1;
    rec.LeftDigit = 1;
    rec.Status = 0;
    rec.Reference1 = 0.0f;
    rec.Reference2 = 0.0f;
    rec.DataTable = QStringLiteral("QV_DATA1");
    rec.Offset = 0.0f;
    rec.Shift = 0.0f;
    rec.HighHighLimit = 0.0f;
    rec.HighHighAlarm = 0;
    rec.HighLimit = 0.0f;
    rec.HighAlarm = 0;
    rec.LowLimit = 0.0f;
    rec.LowAlarm = 0;
    rec.LowLowLimit = 0.0f;
    rec.LowLowAlarm = 0;
    rec.RocLimit = 0.0f;
    rec.RocAlarm = 0;
    rec.RocInterval = 0;
    rec.Deadband = 0.0f;
    rec.NoChangeInterval = 0;
    rec.NoChangeAlarm = 0;
    rec.TextAlarm = 0;
    rec.StdDevLimit = 0.0f;
    rec.StdDevAlarm = 0;
    rec.StdDevInterval = 0;
    rec.AvgLimit = 0.0f;
    rec.AvgAlarm = 0;
    rec.AvgInterval = 0;
    rec.Coefficient1 = 0.0f;
    rec.Coefficient2 = 0.0f;
    rec.Coefficient3 = 0.0f;
    rec.Coefficient4 = 0.0f;
    rec.Coefficient5 = 0.0f;
    rec.GpNumber1 = 0.0f;
    rec.GpNumber2 = 0.0f;
    rec.NoAlarmInterval = 0;
    rec.SensorFlag = false;
    rec.MbBaseRegister = 0;
    rec.MbRegisterType = 4;
    rec.MbTagType = 5;
    rec.MbMsw = 1;
    rec.UseRejectHigh = false;
    rec.RejectHighLimit = 0.0f;
    rec.UseRejectLow = false;
    rec.RejectLowLimit = 0.0f;
}

void DefaultSensorDecode(TSensorDecodeSetup& rec, const QString& topic, const QString& station, const QString& sensorKey) {
    // There is no time stamp because the decode table has no Time field. Unlike a new sensor, a
    // new decode entry starts disabled.
    rec = TSensorDecodeSetup{};
    rec.Topic = topic;
    rec.Station = station;
    rec.Sensor = sensorKey;
    rec.Enabled = false;
    rec.Format = QStringLiteral("6BIT");
    rec.SeqNum = 0;
    rec.RelativeTime = false;
    rec.RelativePos = false;
    rec.AddBase = false;
    rec.ByteSize = 3;
    rec.BitSize = 0;
    rec.Bound1 = 0;
    rec.Bound2 = 0;
    rec.BytePos = 1;
    rec.BitPos = 1;
    rec.Next = 3;
    rec.BitNext = 0;
    rec.Amount = 0;
    // DeltaTime and RoundoffTime are Plain fields in this record's table, so -900 and 900 read
    // back as "-900" and "900", not as durations.
    rec.DeltaTime = -900;
    rec.OffsetTime = 0;
    rec.RoundoffTime = 900;
    rec.SkipBlank = 0;
    rec.SkipComma = 0;
    rec.SkipLF = 0;
    rec.SkipPlus = 0;
    rec.IgnoreCase = false;
}

void DefaultComPort(TComSetup& rec, const QString& name) {
    const qint32 now = NowSeconds();
    rec = TComSetup{};
    rec.PortName = name;
    rec.PortType = 0;
    rec.BaudRate = 9600;
    rec.DialRetries = 0;
    rec.ProtocolRetries = 2;
    rec.Rings = 2;
    rec.MaxParsers = 16;
    rec.CarrierTime = 1000;
    rec.PortValue = 0;
    rec.CarrierOffTime = 500;
    rec.ReplyDelay = 0;
    rec.ConnectTimeout = 30000;
    rec.BusyTimeout = 60000;
    rec.Timeout = 60000;
    rec.AutoTimeout = 1000;
    rec.RxTimeout = 10000;
    rec.TxTimeout = 30000;
    rec.ConnectDelay = 0;
    rec.SwHandshake = true;
    rec.HwHandshake = false;
    rec.TouchTone = true;
    rec.NoWait = false;
    rec.AutoBaud = false;
    rec.ControlLine = QStringLiteral("DEFAULT");
    rec.HangupTime = 0;
    // TxPort and RxPort are text fields, so "600" and "500" are stored as strings and SetFieldText
    // would accept any text for them.
    rec.TxPort = QStringLiteral("600");
    rec.RxPort = QStringLiteral("500");
    rec.IpProtocol = QStringLiteral("UDP");
    rec.MsgDelay = 0;
    rec.CharTimeout = 0;
    rec.ComProtocol = 1;
    rec.PortNumber = 0;
    rec.MbTransmissionMode = 1;
    rec.MbParity = 1;
    rec.PortCount = 1;
    rec.UseSimPin = false;
    rec.SetClockAck = false;
    rec.DateModified = now;
}

void DefaultPollGroup(TPollGroupSetup& rec, const QString& name, const QString& systemName) {
    const qint32 now = NowSeconds();
    rec = TPollGroupSetup{};
    // The group number follows the name. A group named "7" gets GroupNum 7 and a group named
    // "East" gets 0, so any two non-numeric names share number 0.
    rec.GroupNum = groupNumber(name);
    rec.GroupName = name;
    rec.ControlOnly = false;
    rec.Enabled = true;
    rec.BaseTime = 0;
    rec.Interval = 900;
    rec.TimeSync = 1;
    rec.TimeLimit = 0;
    rec.PollType = 0;
    rec.OverrideOrder = false;
    rec.TimeSyncPort = QStringLiteral("None");
    rec.LogFile = QStringLiteral("SSP.LOG");
    // Each doubled backslash in the source is one character, so the stored path has single
    // backslashes around FLASH DISK.
    rec.LogFilePath = QStringLiteral("\\FLASH DISK\\");
    // Owner comes from the caller's systemName, not from any other setup record.
    rec.Owner = systemName;
    rec.ResetRTable = false;
    rec.DateModified = now;
}

void DefaultGeneral(TGeneralSetup& rec, const QString& homeDir) {
    const qint32 now = NowSeconds();
    rec = TGeneralSetup{};
    // homeDir is joined with no separator added. "/srv/data/" gives "/srv/data/LOG/", while
    // "/srv/data" would give "/srv/dataLOG/".
    rec.LogPath = homeDir + QStringLiteral("LOG/");
    rec.RawPath = homeDir + QStringLiteral("RAW/");
    rec.GeneralFlag1 = false;
    rec.GeneralTime1 = 60000;
    rec.GeneralTime2 = 60000;
    rec.GeneralTime3 = 180000;
    rec.GeneralTime4 = 2000;
    rec.GmtOffset = 0;
    rec.GeneralFlag2 = false;
    rec.UseSsp = false;
    rec.UseSatellite = false;
    rec.UseMux = false;
    rec.UseDaps = false;
    rec.UseDds = false;
    rec.DataStoreDefined = false;
    rec.GmtToLocal = false;
    rec.CustomGmt = false;
    rec.UseNoValue = false;
    rec.NoValue = 998877;
    rec.ForwardNoValue = false;
    rec.GeneralFlag4 = false;
    rec.UseInsat = false;
    rec.UseMsg = false;
    rec.UseModbus = false;
    rec.SystemLog = false;
    rec.LoggingDays = 0;
    rec.UseLinkServer = false;
    rec.DateModified = now;
}

void DefaultRtuServer(TRTUServerSetup& rec, const QString& homeDir) {
    const qint32 now = NowSeconds();
    rec = TRTUServerSetup{};
    rec.MasterId = QStringLiteral("QUORVANE");
    rec.RtuValue1 = 10000;
    rec.RtuValue2 = 60000;
    rec.AutoPoll = 0;
    rec.AutoUpdate = 0;
    rec.RePollLimit = 3600;
    rec.PacketSize = 1024;
    rec.ListenUpdate = false;
    rec.SaveItems = false;
    rec.StoreQuality = false;
    rec.QualityPath = homeDir + QStringLiteral("LOG/");
    // The file name is stored literally, and this function does not replace yymmdd with a date.
    rec.QualityFile = QStringLiteral("RTUQLyymmdd.Log");
    rec.FinishPollBeforeReInit = false;
    rec.MbPacketSize = 1024;
    rec.DateModified = now;
}

void DefaultDataServer(TDataServerSetup& rec) {
    const qint32 now = NowSeconds();
    rec = TDataServerSetup{};
    rec.DataSource = QStringLiteral("QVAccess");
    rec.User = QStringLiteral("aa");
    rec.StoreType = 4;
    rec.DateModified = now;
}

void DefaultDecoder(TDecoderSetup& rec, const QString& homeDir) {
    const qint32 now = NowSeconds();
    rec = TDecoderSetup{};
    rec.AutoDecodePath = homeDir + QStringLiteral("*.RAW");
    rec.BaseTime = 0;
    rec.Interval = 3600;
    rec.QualityPath = homeDir + QStringLiteral("LOG/");
    rec.QualityFile = QStringLiteral("QLyymmdd.Log");
    rec.StoreQuality = false;
    rec.SaveItems = false;
    rec.DateModified = now;
}

void DefaultMux(TMuxSetup& rec, const QString& name, const QString& homeDir) {
    const qint32 now = NowSeconds();
    rec = TMuxSetup{};
    rec.MuxName = name;
    rec.DdrgsType = 0;
    rec.BaudRate = 9600;
    rec.RawPath = homeDir + QStringLiteral("RAW/");
    rec.RawFile = QStringLiteral("yyyymmdd.RAW");
    rec.MuxValue1 = 0;
    rec.MuxValue2 = 60;
    rec.ListenMode = false;
    rec.TimeOffset = 0.0f;
    rec.RawCopies = 0;
    rec.SaveItems = false;
    rec.IpPort = QStringLiteral("5010");
    rec.AddEtx = false;
    rec.MuxFlag1 = false;
    rec.MuxFlag2 = false;
    rec.ForceTime = false;
    rec.NoHeader = false;
    rec.DateModified = now;
}

void DefaultDds(TDDSSetup& rec) {
    const qint32 now = NowSeconds();
    rec = TDDSSetup{};
    // Each server slot reads its own setting, slots 1 to 3 in the order of the Server1..Server3
    // fields.
    rec.Server1 = ddsHost(1);
    rec.Server2 = ddsHost(2);
    rec.Server3 = ddsHost(3);
    // All three ports start with the same number; only the hosts differ per slot.
    rec.Port1 = 16003;
    rec.Port2 = 16003;
    rec.Port3 = 16003;
    rec.RawFile = QStringLiteral("yyyymmdd.RAW");
    // LastDownload and DateModified share the single now value read above.
    rec.LastDownload = now;
    rec.BaseTime = 0;
    rec.Interval = 0;
    rec.Retries = 2;
    rec.RetryWait = 30;
    rec.DdsFlag = false;
    rec.NoDapsHeader = false;
    rec.DateModified = now;
}

void DefaultLink(TPelorSetup& rec, const QString& homeDir) {
    const qint32 now = NowSeconds();
    rec = TPelorSetup{};
    rec.RawPath = homeDir + QStringLiteral("RAW/");
    rec.RawFile = QStringLiteral("yyyymmdd.XRW");
    rec.LinkFlag = false;
    rec.DateModified = now;
}

void DefaultDataStoreGroup(TDataStoreGroupSetup& rec, const QString& name, const QString& homeDir) {
    const qint32 now = NowSeconds();
    rec = TDataStoreGroupSetup{};
    // Groups use the same name-to-number rule as poll groups: the name is trimmed and parsed, and
    // a name that is not a number up to 65535 gives 0.
    rec.Number = groupNumber(name);
    rec.Name = name;
    rec.Enabled = false;
    rec.StoreType = 0;
    rec.DataLimit = 0;
    rec.TimetagSensors = QStringLiteral("*");
    rec.RealtimeSensors = QStringLiteral("*");
    rec.LogPath = homeDir + QStringLiteral("LOG/");
    rec.LogFileName = QStringLiteral("yyyymmdd.log");
    rec.StationNaming = 0;
    rec.ReservedFlag1 = false;
    rec.ReservedFlag2 = false;
    // This record stamps ChangedAt because its table has no DateModified field.
    rec.ChangedAt = now;
}

void DefaultUser(TUserSetup& rec) {
    // Only a reset and a time stamp take place here, so every other member keeps the struct's
    // defaults.
    rec = TUserSetup{};
    rec.DateModified = NowSeconds();
}

// Each by-value overload builds a record and passes it to the by-reference version, whose reset
// fixes every member regardless of how r was constructed.
TStationSetup DefaultStation(const QString& name) {
    TStationSetup r;
    DefaultStation(r, name);
    return r;
}
TSensorSetup DefaultSensor(const QString& station, const QString& sensor) {
    TSensorSetup r;
    DefaultSensor(r, station, sensor);
    return r;
}
TSensorDecodeSetup DefaultSensorDecode(const QString& topic, const QString& station,
                                       const QString& sensorKey) {
    TSensorDecodeSetup r;
    DefaultSensorDecode(r, topic, station, sensorKey);
    return r;
}
TComSetup DefaultComPort(const QString& name) {
    TComSetup r;
    DefaultComPort(r, name);
    return r;
}
TPollGroupSetup DefaultPollGroup(const QString& name, const QString& systemName) {
    TPollGroupSetup r;
    DefaultPollGroup(r, name, systemName);
    return r;
}
TGeneralSetup DefaultGeneral(const QString& homeDir) {
    TGeneralSetup r;
    DefaultGeneral(r, homeDir);
    return r;
}
TRTUServerSetup DefaultRtuServer(const QString& homeDir) {
    TRTUServerSetup r;
    DefaultRtuServer(r, homeDir);
    return r;
}
TDataServerSetup DefaultDataServer() {
    TDataServerSetup r;
    DefaultDataServer(r);
    return r;
}
TDecoderSetup DefaultDecoder(const QString& homeDir) {
    TDecoderSetup r;
    DefaultDecoder(r, homeDir);
    return r;
}
TMuxSetup DefaultMux(const QString& name, const QString& homeDir) {
    TMuxSetup r;
    DefaultMux(r, name, homeDir);
    return r;
}
TDDSSetup DefaultDds() {
    TDDSSetup r;
    DefaultDds(r);
    return r;
}
TPelorSetup DefaultLink(const QString& homeDir) {
    TPelorSetup r;
    DefaultLink(r, homeDir);
    return r;
}
TDataStoreGroupSetup DefaultDataStoreGroup(const QString& name, const QString& homeDir) {
    TDataStoreGroupSetup r;
    DefaultDataStoreGroup(r, name, homeDir);
    return r;
}

} // namespace qv
