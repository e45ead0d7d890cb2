/*
 * Declares the setup records as plain aggregates and the routines that give each its defaults.
 * Thirteen records pair their members with a count, kElements, and a static fields() table of
 * FieldDef entries sized by that count, so members, count and table must change together. A
 * defaulted operator== compares every member in declaration order. Each default routine has an
 * in-place form that fills a record passed in, and every one except DefaultUser also has a
 * value-returning form that takes the same inputs without the record.
 */
#pragma once
// The flat records of the system setup, fields in exchange order. Every
// record has a default routine (RecordDefaults.cpp) and a field table
// (RecordDefs.cpp) that drives its exchanged array and its key-path view.
//
// Types: text QString; boolean bool; byte quint8 (an index where the field
// names a table, see IndexTables.h); 16-bit unsigned quint16; 32-bit signed
// qint32 (times are SecondsTime, durations seconds); 32-bit float float.

#include "setup/Record.h"

#include <array>

namespace qv {

// Station record: 76 members, matching kElements below. The brace initializers leave every number
// and flag at zero or false, and every text empty, until DefaultStation sets the table defaults.
struct TStationSetup {
    QString StationId;
    QString UnitId;
    QString SatelliteId;
    QString StationText;
    QString IpAddress;
    QString SetupFileName;
    // Like the other ...List members, this is one QString and not a container, so any separation
    // into items lives inside the text.
    QString RadioPathList;
    QString PhoneNumberList;
    QString UserName;
    QString Password;
    QString ComPortList;
    QString AckDelayList;
    QString ResponseTimeoutList;
    QString SensorList;
    QString ModemInitString;
    QString ModemHangupString;
    // Both are single bytes. Where a byte names a table it holds an index, so at most 256 entries
    // (0 to 255) can be told apart.
    quint8 SiteType{};
    quint8 PollType{};
    bool Enabled{};
    bool LoginReqd{};
    bool QuickProtocol{};
    bool AutoProtocol{};
    // Signed 32-bit seconds: 2147483647 is the largest value any qint32 time or duration here can
    // hold.
    qint32 LastPoll{};
    bool Concentrator{};
    float HoursAhead{};
    qint32 RdiBaseTime{};
    qint32 RdiInterval{};
    qint32 RdiStayOn{};
    QString TemplateName;
    quint8 Status{};
    QString SiteLongName;
    qint32 SiteCode{};
    QString UsgsId;
    QString Reservoir;
    // Plain float members compare exactly under operator==, so a value that differs only in its
    // last rounding makes two records unequal.
    float RiverMile{};
    QString SiteComment;
    qint32 InstallationDate{};
    QString Agency;
    QString Country;
    QString District;
    QString City;
    QString State;
    QString County;
    QString Basin;
    float Latitude{};
    float Longitude{};
    float Elevation{};
    float Coefficient1{};
    float Coefficient2{};
    float Coefficient3{};
    qint32 PrimaryChannel{};
    qint32 RandomChannel{};
    qint32 ReportingTime{};
    qint32 ReportingInterval{};
    qint32 LastUpdate{};
    QString TzoneCode;
    qint32 GmtOffset{};
    QString ShefId;
    QString AlternateCharId1;
    QString AlternateCharId2;
    QString GpString1;
    QString GpString2;
    float GpNumber1{};
    float GpNumber2{};
    QString PictureFileName;
    float WeightingFactor{};
    QString MbDeviceId;
    bool MbConsecRegister{};
    qint32 MbBaseRegister{};
    quint8 MbRegisterType{};
    qint32 MbRegisterCount{};
    quint8 MsgParity{};
    QString ImeiId;
    QString SmsId;
    QString LogFileName;
    qint32 DateModified{};

    // Must equal the number of members declared above (76 here). fields() returns an array of
    // exactly this size, so adding or removing a member needs this count and the table changed in
    // step.
    static constexpr int kElements = 76;
    // Called without a record and returns a reference to the table rather than a copy. Each entry
    // is typed on TStationSetup, so it can reach this record's members.
    static const std::array<FieldDef<TStationSetup>, kElements>& fields();
    // Member-by-member comparison in declaration order. A NaN in any float member makes a record
    // compare unequal even to itself.
    friend bool operator==(const TStationSetup&, const TStationSetup&) = default;
};

// Sensor record: 75 members. DefaultSensor takes a station text and a sensor text, and the record
// opens with StationId and SensorName.
struct TSensorSetup {
    QString StationId;
    QString SensorName;
    QString Equation;
    QString TagName;
    QString SensorText;
    QString RawList;
    bool Enabled{};
    // RightDigit and LeftDigit are both 16-bit unsigned, 0 to 65535. They sit apart because
    // members follow exchange order, not meaning.
    quint16 RightDigit{};
    bool IsText{};
    qint32 RoundoffTime{};
    qint32 DataStoreInterval{};
    qint32 AlertId{};
    quint8 AlertType{};
    QString TemplateName;
    quint16 LeftDigit{};
    QString Units;
    quint8 Status{};
    float Reference1{};
    float Reference2{};
    QString DataTable;
    QString Description;
    QString Manufacturer;
    QString ModelNumber;
    QString ShefPeCode;
    QString ParameterCode;
    QString AltParameterCode1;
    QString AltParameterCode2;
    QString RatingTable;
    float Offset{};
    float Shift{};
    // Each limit float below is followed by a byte alarm member. RocInterval, NoChangeInterval,
    // StdDevInterval and AvgInterval are the signed 32-bit members of their groups.
    float HighHighLimit{};
    quint8 HighHighAlarm{};
    float HighLimit{};
    quint8 HighAlarm{};
    float LowLimit{};
    quint8 LowAlarm{};
    float LowLowLimit{};
    quint8 LowLowAlarm{};
    float RocLimit{};
    quint8 RocAlarm{};
    qint32 RocInterval{};
    float Deadband{};
    qint32 NoChangeInterval{};
    quint8 NoChangeAlarm{};
    QString TextLimit;
    quint8 TextAlarm{};
    float StdDevLimit{};
    quint8 StdDevAlarm{};
    qint32 StdDevInterval{};
    float AvgLimit{};
    quint8 AvgAlarm{};
    qint32 AvgInterval{};
    float Coefficient1{};
    float Coefficient2{};
    float Coefficient3{};
    float Coefficient4{};
    float Coefficient5{};
    float GpNumber1{};
    float GpNumber2{};
    QString GpString1;
    QString GpString2;
    QString SiteDatatypeId;
    QString DataExchNum;
    QString Mike11Label1;
    QString Mike11Label2;
    qint32 NoAlarmInterval{};
    bool SensorFlag{};
    qint32 MbBaseRegister{};
    quint8 MbRegisterType{};
    quint8 MbTagType{};
    quint8 MbMsw{};
    bool UseRejectHigh{};
    float RejectHighLimit{};
    bool UseRejectLow{};
    float RejectLowLimit{};

    // Equals the 75 members above. Keep it, the member list and the field table in step.
    static constexpr int kElements = 75;
    static const std::array<FieldDef<TSensorSetup>, kElements>& fields();
    friend bool operator==(const TSensorSetup&, const TSensorSetup&) = default;
};

// Decode record: 29 members. DefaultSensorDecode takes a topic, a station and a sensor key, and
// the record opens with Topic, Station and Sensor.
struct TSensorDecodeSetup {
    QString Topic;
    QString Station;
    QString Sensor;
    bool Enabled{};
    QString Format;
    qint32 SeqNum{};
    bool RelativeTime{};
    bool RelativePos{};
    bool AddBase{};
    // 16-bit unsigned, so sizes above 65535 cannot be held. Bound1 and Bound2 below are signed
    // 32-bit and may be negative.
    quint16 ByteSize{};
    quint16 BitSize{};
    qint32 Bound1{};
    qint32 Bound2{};
    QString BlockId;
    qint32 BytePos{};
    qint32 BitPos{};
    qint32 Next{};
    qint32 BitNext{};
    quint16 Amount{};
    qint32 DeltaTime{};
    qint32 OffsetTime{};
    qint32 RoundoffTime{};
    // These four are 16-bit unsigned numbers, not bool flags like IgnoreCase below.
    quint16 SkipBlank{};
    quint16 SkipComma{};
    quint16 SkipLF{};
    quint16 SkipPlus{};
    bool IgnoreCase{};
    QString More;
    QString TemplateName;

    // Equals the 29 members above.
    static constexpr int kElements = 29;
    static const std::array<FieldDef<TSensorDecodeSetup>, kElements>& fields();
    friend bool operator==(const TSensorDecodeSetup&, const TSensorDecodeSetup&) = default;
};

// Port record: 41 members. Its only default input is the port name that DefaultComPort takes.
struct TComSetup {
    QString PortName;
    quint8 PortType{};
    // Signed 32-bit here, while TMuxSetup keeps its BaudRate in 16 bits.
    qint32 BaudRate{};
    quint16 DialRetries{};
    quint16 ProtocolRetries{};
    quint16 Rings{};
    quint16 MaxParsers{};
    qint32 CarrierTime{};
    qint32 PortValue{};
    qint32 CarrierOffTime{};
    qint32 ReplyDelay{};
    qint32 ConnectTimeout{};
    qint32 BusyTimeout{};
    qint32 Timeout{};
    qint32 AutoTimeout{};
    qint32 RxTimeout{};
    qint32 TxTimeout{};
    qint32 ConnectDelay{};
    bool SwHandshake{};
    bool HwHandshake{};
    bool TouchTone{};
    bool NoWait{};
    bool AutoBaud{};
    QString ControlLine;
    QString InitString;
    QString HangupString;
    qint32 HangupTime{};
    QString TxPort;
    QString RxPort;
    QString IpProtocol;
    qint32 MsgDelay{};
    qint32 CharTimeout{};
    quint8 ComProtocol{};
    qint32 PortNumber{};
    quint8 MbTransmissionMode{};
    quint8 MbParity{};
    qint32 PortCount{};
    // UseSimPin and SimPin are separate members, so the text is held whatever the flag says.
    bool UseSimPin{};
    QString SimPin;
    bool SetClockAck{};
    qint32 DateModified{};

    // Equals the 41 members above.
    static constexpr int kElements = 41;
    static const std::array<FieldDef<TComSetup>, kElements>& fields();
    friend bool operator==(const TComSetup&, const TComSetup&) = default;
};

// Poll group record: 20 members. GroupNum is 16-bit unsigned; StationList and Clients are single
// texts.
struct TPollGroupSetup {
    quint16 GroupNum{};
    QString GroupName;
    QString StationList;
    QString Clients;
    QString Control;
    bool ControlOnly{};
    bool Enabled{};
    qint32 BaseTime{};
    qint32 Interval{};
    quint8 TimeSync{};
    qint32 TimeLimit{};
    quint8 PollType{};
    bool OverrideOrder{};
    QString Description;
    QString TimeSyncPort;
    QString LogFile;
    QString LogFilePath;
    QString Owner;
    bool ResetRTable{};
    qint32 DateModified{};

    // Equals the 20 members above.
    static constexpr int kElements = 20;
    static const std::array<FieldDef<TPollGroupSetup>, kElements>& fields();
    friend bool operator==(const TPollGroupSetup&, const TPollGroupSetup&) = default;
};

// General record: 37 members. Its defaults are built from homeDir.
struct TGeneralSetup {
    QString SetupState;
    QString BinaryFilePath;
    QString SetupPath;
    QString TablePath;
    QString LogPath;
    QString RawPath;
    QString Stations;
    bool GeneralFlag1{};
    // GeneralTime1 and GeneralTime2 are 16-bit unsigned (0 to 65535), while GeneralTime3 and
    // GeneralTime4 are signed 32-bit.
    quint16 GeneralTime1{};
    quint16 GeneralTime2{};
    qint32 GeneralTime3{};
    qint32 GeneralTime4{};
    qint32 GmtOffset{};
    bool GeneralFlag2{};
    bool UseSsp{};
    bool UseSatellite{};
    bool UseMux{};
    bool UseDaps{};
    bool UseDds{};
    bool DataStoreDefined{};
    QString DefaultStations;
    QString DefaultSensors;
    QString IniFileName;
    bool GmtToLocal{};
    bool CustomGmt{};
    // UseNoValue and ForwardNoValue are flags beside the signed 32-bit NoValue. The number is held
    // whatever the flags say.
    bool UseNoValue{};
    qint32 NoValue{};
    bool ForwardNoValue{};
    QString SystemName;
    bool GeneralFlag4{};
    bool UseInsat{};
    bool UseMsg{};
    bool UseModbus{};
    bool SystemLog{};
    qint32 LoggingDays{};
    bool UseLinkServer{};
    qint32 DateModified{};

    // Equals the 37 members above.
    static constexpr int kElements = 37;
    static const std::array<FieldDef<TGeneralSetup>, kElements>& fields();
    friend bool operator==(const TGeneralSetup&, const TGeneralSetup&) = default;
};

// RTU server record: 20 members. PacketSize and MbPacketSize are 16-bit unsigned and the other
// numbers are signed 32-bit.
struct TRTUServerSetup {
    QString MasterId;
    QString ListenId;
    QString ComPorts;
    QString PollGroups;
    QString RtuText;
    QString RunPrograms;
    qint32 RtuValue1{};
    qint32 RtuValue2{};
    qint32 AutoPoll{};
    qint32 AutoUpdate{};
    qint32 RePollLimit{};
    quint16 PacketSize{};
    bool ListenUpdate{};
    bool SaveItems{};
    bool StoreQuality{};
    QString QualityPath;
    QString QualityFile;
    bool FinishPollBeforeReInit{};
    quint16 MbPacketSize{};
    qint32 DateModified{};

    // Equals the 20 members above.
    static constexpr int kElements = 20;
    static const std::array<FieldDef<TRTUServerSetup>, kElements>& fields();
    friend bool operator==(const TRTUServerSetup&, const TRTUServerSetup&) = default;
};

// Data server record: 6 members. It and TDDSSetup are the two records whose defaults take no input
// besides the record.
struct TDataServerSetup {
    QString StoreGroups;
    QString DataSource;
    QString User;
    QString Password;
    quint8 StoreType{};
    qint32 DateModified{};

    // Equals the 6 members above.
    static constexpr int kElements = 6;
    static const std::array<FieldDef<TDataServerSetup>, kElements>& fields();
    friend bool operator==(const TDataServerSetup&, const TDataServerSetup&) = default;
};

// Decoder record: 10 members. Its defaults are built from homeDir.
struct TDecoderSetup {
    QString RunPrograms;
    QString Clients;
    QString AutoDecodePath;
    qint32 BaseTime{};
    qint32 Interval{};
    QString QualityPath;
    QString QualityFile;
    bool StoreQuality{};
    bool SaveItems{};
    qint32 DateModified{};

    // Equals the 10 members above.
    static constexpr int kElements = 10;
    static const std::array<FieldDef<TDecoderSetup>, kElements>& fields();
    friend bool operator==(const TDecoderSetup&, const TDecoderSetup&) = default;
};

// Mux record: 22 members. Its defaults take both a name and homeDir.
struct TMuxSetup {
    QString MuxName;
    QString RunPrograms;
    QString ComPort;
    quint8 DdrgsType{};
    // 16-bit unsigned, so the largest rate it can hold is 65535. A rate such as 115200 does not
    // fit.
    quint16 BaudRate{};
    QString RawPath;
    QString RawFile;
    QString MuxText;
    qint32 MuxValue1{};
    qint32 MuxValue2{};
    bool ListenMode{};
    float TimeOffset{};
    qint32 RawCopies{};
    bool SaveItems{};
    QString IpAddress;
    QString IpPort;
    bool AddEtx{};
    bool MuxFlag1{};
    bool MuxFlag2{};
    bool ForceTime{};
    bool NoHeader{};
    qint32 DateModified{};

    // Equals the 22 members above.
    static constexpr int kElements = 22;
    static const std::array<FieldDef<TMuxSetup>, kElements>& fields();
    friend bool operator==(const TMuxSetup&, const TMuxSetup&) = default;
};

// DDS record: 25 members. Its three server settings are numbered members grouped by kind (all
// servers, then all ports, user names and passwords), not by server.
struct TDDSSetup {
    QString RunPrograms;
    QString Server1;
    QString Server2;
    QString Server3;
    qint32 Port1{};
    qint32 Port2{};
    qint32 Port3{};
    QString UserName1;
    QString UserName2;
    QString UserName3;
    QString Password1;
    QString Password2;
    QString Password3;
    QString RawPath;
    QString RawFile;
    qint32 LastDownload{};
    qint32 BaseTime{};
    qint32 Interval{};
    quint16 Retries{};
    quint16 RetryWait{};
    QString Messages;
    bool DdsFlag{};
    bool NoDapsHeader{};
    QString DdsText;
    qint32 DateModified{};

    // Equals the 25 members above.
    static constexpr int kElements = 25;
    static const std::array<FieldDef<TDDSSetup>, kElements>& fields();
    friend bool operator==(const TDDSSetup&, const TDDSSetup&) = default;
};

// Record whose default routine is DefaultLink, not a name built on the record's own. It has 7
// members.
struct TPelorSetup {
    QString ComPorts;
    QString RunPrograms;
    QString RawPath;
    QString RawFile;
    bool LinkFlag{};
    QString LinkText;
    qint32 DateModified{};

    // Equals the 7 members above.
    static constexpr int kElements = 7;
    static const std::array<FieldDef<TPelorSetup>, kElements>& fields();
    friend bool operator==(const TPelorSetup&, const TPelorSetup&) = default;
};

// Data store group record: 19 members. It ends in ChangedAt, where several other records end in
// DateModified.
struct TDataStoreGroupSetup {
    quint16 Number{};
    QString Name;
    bool Enabled{};
    QString BinaryPath;
    QString BinaryFile;
    quint8 StoreType{};
    QString Database;
    QString UserName;
    QString Password;
    qint32 DataLimit{};
    QString TimetagSensors;
    QString RealtimeSensors;
    QString LogPath;
    QString LogFileName;
    quint8 StationNaming{};
    QString ReservedText;
    bool ReservedFlag1{};
    bool ReservedFlag2{};
    qint32 ChangedAt{};

    // Equals the 19 members above.
    static constexpr int kElements = 19;
    static const std::array<FieldDef<TDataStoreGroupSetup>, kElements>& fields();
    friend bool operator==(const TDataStoreGroupSetup&, const TDataStoreGroupSetup&) = default;
};

// The user record of the machine-wide user store.
struct TUserSetup {
    QString UserName;
    QString Password;
    // Starts as ten '0' characters rather than empty, the only non-empty text initializer in this
    // header. TUserSetup also declares no kElements or fields().
    QString AccessCode = QStringLiteral("0000000000");
    QString Description;
    qint32 DateModified = 0;
    friend bool operator==(const TUserSetup&, const TUserSetup&) = default;
};

// ---- Default routines: every field set to the default of its table ----
// `homeDir` is the system home directory, ending in "/"; defaults built from
// it use "/". "now" defaults take NowSeconds() (the clock seam).

void DefaultStation(TStationSetup& rec, const QString& name);
// Each in-place routine overwrites every member of the record passed in, so nothing set earlier in
// it survives.
void DefaultSensor(TSensorSetup& rec, const QString& station, const QString& sensor);
void DefaultSensorDecode(TSensorDecodeSetup& rec, const QString& topic, const QString& station,
                         const QString& sensorKey);
void DefaultComPort(TComSetup& rec, const QString& name);
// `systemName` is the general setup's SystemName (the group's owner).
void DefaultPollGroup(TPollGroupSetup& rec, const QString& name, const QString& systemName);
// Every path default derived from homeDir relies on the trailing "/" described above.
void DefaultGeneral(TGeneralSetup& rec, const QString& homeDir);
void DefaultRtuServer(TRTUServerSetup& rec, const QString& homeDir);
void DefaultDataServer(TDataServerSetup& rec);
void DefaultDecoder(TDecoderSetup& rec, const QString& homeDir);
void DefaultMux(TMuxSetup& rec, const QString& name, const QString& homeDir);
// DDS server hosts come from the administrator's defaults file (the machine
// settings, [DDS] Server1..Server3); empty when none is configured.
void DefaultDds(TDDSSetup& rec);
void DefaultLink(TPelorSetup& rec, const QString& homeDir);
void DefaultDataStoreGroup(TDataStoreGroupSetup& rec, const QString& name, const QString& homeDir);
// The only default routine with no value-returning form below.
void DefaultUser(TUserSetup& rec);

// Value-returning forms.
TStationSetup DefaultStation(const QString& name);
// Same inputs as the in-place forms above, returning a new record instead of filling one.
TSensorSetup DefaultSensor(const QString& station, const QString& sensor);
TSensorDecodeSetup DefaultSensorDecode(const QString& topic, const QString& station,
                                       const QString& sensorKey);
TComSetup DefaultComPort(const QString& name);
TPollGroupSetup DefaultPollGroup(const QString& name, const QString& systemName);
TGeneralSetup DefaultGeneral(const QString& homeDir);
TRTUServerSetup DefaultRtuServer(const QString& homeDir);
TDataServerSetup DefaultDataServer();
TDecoderSetup DefaultDecoder(const QString& homeDir);
TMuxSetup DefaultMux(const QString& name, const QString& homeDir);
TDDSSetup DefaultDds();
TPelorSetup DefaultLink(const QString& homeDir);
TDataStoreGroupSetup DefaultDataStoreGroup(const QString& name, const QString& homeDir);

} // namespace qv
