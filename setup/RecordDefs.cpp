/*
 * Defines the field table of each setup record type, the data that the generic templates in
 * Record.h (ToArray, FromArray, FieldIndexByKey, FieldText, SetFieldText) walk to convert a
 * record. Each fields() builds a function-local static std::array on its first call and returns a
 * reference to it. Entry order is the exchange order, so position i in a table is element i of
 * that record's QVariantList. An entry pairs a field name, a member pointer, the key-path key, a
 * text form and, for Index fields, a table from IndexTables.h; one sensor entry also carries an
 * alias. Keys are matched without regard to ASCII case, so a key's spelling matters but its casing
 * does not.
 */
#include "setup/IndexTables.h"
#include "setup/Records.h"

namespace qv {

// Station fields in exchange order: element 0 is StationId, element 16 is SiteType and element 75
// is DateModified, 76 entries in all. If element 16 of an incoming array fails its conversion,
// FromArray reports "element 16 (SiteType) does not convert" and leaves the caller's record
// exactly as it was, because it fills a copy and assigns only at the end.
const std::array<FieldDef<TStationSetup>, TStationSetup::kElements>& TStationSetup::fields() {
    using R = TStationSetup;
    // The entries written here must number exactly kElements. A longer list does not compile, and
    // a shorter one leaves value-initialized entries at the end with null name and key. Positional
    // initializers fill name, member, key, form and table in that order, and alias stays null for
    // every station field.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"StationId", &R::StationId, "StationId", TextForm::Plain, nullptr},
        {"UnitId", &R::UnitId, "UnitId", TextForm::Plain, nullptr},
        {"SatelliteId", &R::SatelliteId, "SatelliteId", TextForm::Plain, nullptr},
        {"StationText", &R::StationText, "StationText", TextForm::Plain, nullptr},
        {"IpAddress", &R::IpAddress, "IpAddress", TextForm::Plain, nullptr},
        {"SetupFileName", &R::SetupFileName, "SetupFileName", TextForm::Plain, nullptr},
        {"RadioPathList", &R::RadioPathList, "RadioPathList", TextForm::Plain, nullptr},
        {"PhoneNumberList", &R::PhoneNumberList, "PhoneNumberList", TextForm::Plain, nullptr},
        {"UserName", &R::UserName, "UserName", TextForm::Plain, nullptr},
        {"Password", &R::Password, "Password", TextForm::Plain, nullptr},
        {"ComPortList", &R::ComPortList, "ComPortList", TextForm::Plain, nullptr},
        {"AckDelayList", &R::AckDelayList, "AckDelayList", TextForm::Plain, nullptr},
        {"ResponseTimeoutList", &R::ResponseTimeoutList, "ResponseTimeoutList", TextForm::Plain, nullptr},
        {"SensorList", &R::SensorList, "Sensors", TextForm::Plain, nullptr},
        {"ModemInitString", &R::ModemInitString, "ModemInitString", TextForm::Plain, nullptr},
        {"ModemHangupString", &R::ModemHangupString, "ModemHangupString", TextForm::Plain, nullptr},
        {"SiteType", &R::SiteType, "SiteType", TextForm::Index, &kSiteTypeTable},
        {"PollType", &R::PollType, "PollType", TextForm::Index, &kPollTypeTable},
        {"Enabled", &R::Enabled, "Enabled", TextForm::YesNo, nullptr},
        {"LoginReqd", &R::LoginReqd, "LoginReqd", TextForm::YesNo, nullptr},
        {"QuickProtocol", &R::QuickProtocol, "QuickProtocol", TextForm::YesNo, nullptr},
        {"AutoProtocol", &R::AutoProtocol, "AutoProtocol", TextForm::YesNo, nullptr},
        {"LastPoll", &R::LastPoll, "LastPoll", TextForm::Time, nullptr},
        {"Concentrator", &R::Concentrator, "Concentrator", TextForm::YesNo, nullptr},
        {"HoursAhead", &R::HoursAhead, "HoursAhead", TextForm::Plain, nullptr},
        {"RdiBaseTime", &R::RdiBaseTime, "RdiBaseTime", TextForm::Plain, nullptr},
        {"RdiInterval", &R::RdiInterval, "RdiInterval", TextForm::Plain, nullptr},
        {"RdiStayOn", &R::RdiStayOn, "RdiStayOn", TextForm::Plain, nullptr},
        {"TemplateName", &R::TemplateName, "TemplateName", TextForm::Plain, nullptr},
        {"Status", &R::Status, "Status", TextForm::Index, &kStatusTable},
        {"SiteLongName", &R::SiteLongName, "SiteLongName", TextForm::Plain, nullptr},
        {"SiteCode", &R::SiteCode, "SiteCode", TextForm::Plain, nullptr},
        {"UsgsId", &R::UsgsId, "UsgsId", TextForm::Plain, nullptr},
        {"Reservoir", &R::Reservoir, "Reservoir", TextForm::Plain, nullptr},
        {"RiverMile", &R::RiverMile, "RiverMile", TextForm::Plain, nullptr},
        {"SiteComment", &R::SiteComment, "SiteComment", TextForm::Plain, nullptr},
        {"InstallationDate", &R::InstallationDate, "InstallationDate", TextForm::Time, nullptr},
        {"Agency", &R::Agency, "Agency", TextForm::Plain, nullptr},
        {"Country", &R::Country, "Country", TextForm::Plain, nullptr},
        {"District", &R::District, "District", TextForm::Plain, nullptr},
        {"City", &R::City, "City", TextForm::Plain, nullptr},
        {"State", &R::State, "State", TextForm::Plain, nullptr},
        {"County", &R::County, "County", TextForm::Plain, nullptr},
        {"Basin", &R::Basin, "Basin", TextForm::Plain, nullptr},
        {"Latitude", &R::Latitude, "Latitude", TextForm::Plain, nullptr},
        {"Longitude", &R::Longitude, "Longitude", TextForm::Plain, nullptr},
        {"Elevation", &R::Elevation, "Elevation", TextForm::Plain, nullptr},
        {"Coefficient1", &R::Coefficient1, "Coefficient1", TextForm::Plain, nullptr},
        {"Coefficient2", &R::Coefficient2, "Coefficient2", TextForm::Plain, nullptr},
        {"Coefficient3", &R::Coefficient3, "Coefficient3", TextForm::Plain, nullptr},
        {"PrimaryChannel", &R::PrimaryChannel, "PrimaryChannel", TextForm::Plain, nullptr},
        {"RandomChannel", &R::RandomChannel, "RandomChannel", TextForm::Plain, nullptr},
        {"ReportingTime", &R::ReportingTime, "ReportingTime", TextForm::Plain, nullptr},
        {"ReportingInterval", &R::ReportingInterval, "ReportingInterval", TextForm::Plain, nullptr},
        {"LastUpdate", &R::LastUpdate, "LastUpdate", TextForm::Time, nullptr},
        {"TzoneCode", &R::TzoneCode, "TzoneCode", TextForm::Plain, nullptr},
        {"GmtOffset", &R::GmtOffset, "GmtOffset", TextForm::Plain, nullptr},
        {"ShefId", &R::ShefId, "ShefId", TextForm::Plain, nullptr},
        {"AlternateCharId1", &R::AlternateCharId1, "AlternateCharId1", TextForm::Plain, nullptr},
        {"AlternateCharId2", &R::AlternateCharId2, "AlternateCharId2", TextForm::Plain, nullptr},
        {"GpString1", &R::GpString1, "GpString1", TextForm::Plain, nullptr},
        {"GpString2", &R::GpString2, "GpString2", TextForm::Plain, nullptr},
        {"GpNumber1", &R::GpNumber1, "GpNumber1", TextForm::Plain, nullptr},
        {"GpNumber2", &R::GpNumber2, "GpNumber2", TextForm::Plain, nullptr},
        {"PictureFileName", &R::PictureFileName, "PictureFileName", TextForm::Plain, nullptr},
        {"WeightingFactor", &R::WeightingFactor, "WeightingFactor", TextForm::Plain, nullptr},
        {"MbDeviceId", &R::MbDeviceId, "MbDeviceId", TextForm::Plain, nullptr},
        {"MbConsecRegister", &R::MbConsecRegister, "MbConsecRegister", TextForm::YesNo, nullptr},
        {"MbBaseRegister", &R::MbBaseRegister, "MbBaseRegister", TextForm::Plain, nullptr},
        {"MbRegisterType", &R::MbRegisterType, "MBRegisterType", TextForm::Index, &kMbRegisterTypeTable},
        {"MbRegisterCount", &R::MbRegisterCount, "MbRegisterCount", TextForm::Plain, nullptr},
        {"MsgParity", &R::MsgParity, "MsgParity", TextForm::Index, &kParityTable},
        {"ImeiId", &R::ImeiId, "ImeiId", TextForm::Plain, nullptr},
        {"SmsId", &R::SmsId, "SmsId", TextForm::Plain, nullptr},
        {"LogFileName", &R::LogFileName, "LogFileName", TextForm::Plain, nullptr},
        {"DateModified", &R::DateModified, "DateModified", TextForm::Time, nullptr},
    }};
    // The reference is to a static, so it stays valid after return and later calls get the same
    // array. FieldText and SetFieldText index it without a check, so they need an index from
    // FieldIndexByKey, 0 to 75 here. SensorList answers only to "Sensors", and MbRegisterType's
    // key "MBRegisterType" still matches "mbregistertype" because case is ignored. The four Time
    // fields show as "MM/DD/YYYY hh:mm:ss", or as plain decimal when negative.
    return k;
}

// Sensor fields, 75 entries from StationId at 0 to RejectLowLimit at 74. Enabled, element 6, is
// the one entry with an alias: FieldIndexByKey checks the alias right after the key, so both
// "Enabled" and "Enable" resolve to index 6.
const std::array<FieldDef<TSensorSetup>, TSensorSetup::kElements>& TSensorSetup::fields() {
    using R = TSensorSetup;
    // Some keys differ from their field names. The RightDigit field is reached only by
    // "RightDigits", so "RightDigit" gives -1. RoundoffTime's key "RoundOffTime" differs only in
    // case, so either spelling matches. RoundoffTime and DataStoreInterval use the Duration form:
    // 900 reads "00:15:00", -900 reads "-00:15:00", and 90000 reads "25:00:00" because hours are
    // not limited.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"StationId", &R::StationId, "StationId", TextForm::Plain, nullptr},
        {"SensorName", &R::SensorName, "SensorName", TextForm::Plain, nullptr},
        {"Equation", &R::Equation, "Equation", TextForm::Plain, nullptr},
        {"TagName", &R::TagName, "TagName", TextForm::Plain, nullptr},
        {"SensorText", &R::SensorText, "SensorText", TextForm::Plain, nullptr},
        {"RawList", &R::RawList, "RawList", TextForm::Plain, nullptr},
        {"Enabled", &R::Enabled, "Enabled", TextForm::YesNo, nullptr, "Enable"},
        {"RightDigit", &R::RightDigit, "RightDigits", TextForm::Plain, nullptr},
        {"IsText", &R::IsText, "IsText", TextForm::YesNo, nullptr},
        {"RoundoffTime", &R::RoundoffTime, "RoundOffTime", TextForm::Duration, nullptr},
        {"DataStoreInterval", &R::DataStoreInterval, "DataStoreInterval", TextForm::Duration, nullptr},
        {"AlertId", &R::AlertId, "AlertId", TextForm::Plain, nullptr},
        {"AlertType", &R::AlertType, "AlertType", TextForm::Index, &kAlertTypeTable},
        {"TemplateName", &R::TemplateName, "TemplateName", TextForm::Plain, nullptr},
        {"LeftDigit", &R::LeftDigit, "LeftDigit", TextForm::Plain, nullptr},
        {"Units", &R::Units, "Units", TextForm::Plain, nullptr},
        {"Status", &R::Status, "Status", TextForm::Index, &kStatusTable},
        {"Reference1", &R::Reference1, "Reference1", TextForm::Plain, nullptr},
        {"Reference2", &R::Reference2, "Reference2", TextForm::Plain, nullptr},
        {"DataTable", &R::DataTable, "DataTable", TextForm::Plain, nullptr},
        {"Description", &R::Description, "Description", TextForm::Plain, nullptr},
        {"Manufacturer", &R::Manufacturer, "Manufacturer", TextForm::Plain, nullptr},
        {"ModelNumber", &R::ModelNumber, "ModelNumber", TextForm::Plain, nullptr},
        {"ShefPeCode", &R::ShefPeCode, "ShefPeCode", TextForm::Plain, nullptr},
        {"ParameterCode", &R::ParameterCode, "ParameterCode", TextForm::Plain, nullptr},
        {"AltParameterCode1", &R::AltParameterCode1, "AltParameterCode1", TextForm::Plain, nullptr},
        {"AltParameterCode2", &R::AltParameterCode2, "AltParameterCode2", TextForm::Plain, nullptr},
        {"RatingTable", &R::RatingTable, "RatingTable", TextForm::Plain, nullptr},
        {"Offset", &R::Offset, "Offset", TextForm::Plain, nullptr},
        {"Shift", &R::Shift, "Shift", TextForm::Plain, nullptr},
        {"HighHighLimit", &R::HighHighLimit, "HighHighLimit", TextForm::Plain, nullptr},
        {"HighHighAlarm", &R::HighHighAlarm, "HighHighAlarm", TextForm::Index, &kLimitAlarmTable},
        {"HighLimit", &R::HighLimit, "HighLimit", TextForm::Plain, nullptr},
        {"HighAlarm", &R::HighAlarm, "HighAlarm", TextForm::Index, &kLimitAlarmTable},
        {"LowLimit", &R::LowLimit, "LowLimit", TextForm::Plain, nullptr},
        {"LowAlarm", &R::LowAlarm, "LowAlarm", TextForm::Index, &kLimitAlarmTable},
        {"LowLowLimit", &R::LowLowLimit, "LowLowLimit", TextForm::Plain, nullptr},
        {"LowLowAlarm", &R::LowLowAlarm, "LowLowAlarm", TextForm::Index, &kLimitAlarmTable},
        {"RocLimit", &R::RocLimit, "RocLimit", TextForm::Plain, nullptr},
        {"RocAlarm", &R::RocAlarm, "RocAlarm", TextForm::Index, &kOnOffAlarmTable},
        {"RocInterval", &R::RocInterval, "RocInterval", TextForm::Plain, nullptr},
        {"Deadband", &R::Deadband, "Deadband", TextForm::Plain, nullptr},
        {"NoChangeInterval", &R::NoChangeInterval, "NoChangeInterval", TextForm::Plain, nullptr},
        {"NoChangeAlarm", &R::NoChangeAlarm, "NoChangeAlarm", TextForm::Index, &kOnOffAlarmTable},
        {"TextLimit", &R::TextLimit, "TextLimit", TextForm::Plain, nullptr},
        {"TextAlarm", &R::TextAlarm, "TextAlarm", TextForm::Index, &kOnOffAlarmTable},
        {"StdDevLimit", &R::StdDevLimit, "StdDevLimit", TextForm::Plain, nullptr},
        {"StdDevAlarm", &R::StdDevAlarm, "StdDevAlarm", TextForm::Index, &kOnOffAlarmTable},
        {"StdDevInterval", &R::StdDevInterval, "StdDevInterval", TextForm::Plain, nullptr},
        {"AvgLimit", &R::AvgLimit, "AvgLimit", TextForm::Plain, nullptr},
        {"AvgAlarm", &R::AvgAlarm, "AvgAlarm", TextForm::Index, &kOnOffAlarmTable},
        {"AvgInterval", &R::AvgInterval, "AvgInterval", TextForm::Plain, nullptr},
        {"Coefficient1", &R::Coefficient1, "Coefficient1", TextForm::Plain, nullptr},
        {"Coefficient2", &R::Coefficient2, "Coefficient2", TextForm::Plain, nullptr},
        {"Coefficient3", &R::Coefficient3, "Coefficient3", TextForm::Plain, nullptr},
        {"Coefficient4", &R::Coefficient4, "Coefficient4", TextForm::Plain, nullptr},
        {"Coefficient5", &R::Coefficient5, "Coefficient5", TextForm::Plain, nullptr},
        {"GpNumber1", &R::GpNumber1, "GpNumber1", TextForm::Plain, nullptr},
        {"GpNumber2", &R::GpNumber2, "GpNumber2", TextForm::Plain, nullptr},
        {"GpString1", &R::GpString1, "GpString1", TextForm::Plain, nullptr},
        {"GpString2", &R::GpString2, "GpString2", TextForm::Plain, nullptr},
        {"SiteDatatypeId", &R::SiteDatatypeId, "SiteDatatypeId", TextForm::Plain, nullptr},
        {"DataExchNum", &R::DataExchNum, "DataExchNum", TextForm::Plain, nullptr},
        {"Mike11Label1", &R::Mike11Label1, "Mike11Label1", TextForm::Plain, nullptr},
        {"Mike11Label2", &R::Mike11Label2, "Mike11Label2", TextForm::Plain, nullptr},
        {"NoAlarmInterval", &R::NoAlarmInterval, "NoAlarmInterval", TextForm::Plain, nullptr},
        {"SensorFlag", &R::SensorFlag, "SensorFlag", TextForm::YesNo, nullptr},
        {"MbBaseRegister", &R::MbBaseRegister, "MbBaseRegister", TextForm::Plain, nullptr},
        {"MbRegisterType", &R::MbRegisterType, "MbRegisterType", TextForm::Index, &kMbRegisterTypeTable},
        {"MbTagType", &R::MbTagType, "MbTagType", TextForm::Index, &kMbTagTypeTable},
        {"MbMsw", &R::MbMsw, "MbMsw", TextForm::Index, &kMbWordOrderTable},
        {"UseRejectHigh", &R::UseRejectHigh, "UseRejectHigh", TextForm::YesNo, nullptr},
        {"RejectHighLimit", &R::RejectHighLimit, "RejectHighLimit", TextForm::Plain, nullptr},
        {"UseRejectLow", &R::UseRejectLow, "UseRejectLow", TextForm::YesNo, nullptr},
        {"RejectLowLimit", &R::RejectLowLimit, "RejectLowLimit", TextForm::Plain, nullptr},
    }};
    // The four limit alarms (HighHighAlarm, HighAlarm, LowAlarm, LowLowAlarm) show and read
    // through kLimitAlarmTable. RocAlarm, NoChangeAlarm, TextAlarm, StdDevAlarm and AvgAlarm use
    // kOnOffAlarmTable. A stored value past a table's last name is shown in decimal.
    // MbRegisterType shares kMbRegisterTypeTable with the station table.
    return k;
}

// Sensor-decode fields, 29 entries from Topic at 0 to TemplateName at 28. The table has no Time
// field and no DateModified, so a decode record's array carries no modification stamp.
const std::array<FieldDef<TSensorDecodeSetup>, TSensorDecodeSetup::kElements>& TSensorDecodeSetup::fields() {
    using R = TSensorDecodeSetup;
    // Every entry here is Plain or YesNo, so DeltaTime, OffsetTime and RoundoffTime are shown as
    // bare decimals. The default DeltaTime of -900 reads "-900", not the "-00:15:00" that the
    // sensor table's Duration form would give for the same number. Format is a text field, so
    // SetFieldText stores whatever text it is given.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"Topic", &R::Topic, "Topic", TextForm::Plain, nullptr},
        {"Station", &R::Station, "Station", TextForm::Plain, nullptr},
        {"Sensor", &R::Sensor, "Sensor", TextForm::Plain, nullptr},
        {"Enabled", &R::Enabled, "Enabled", TextForm::YesNo, nullptr},
        {"Format", &R::Format, "Format", TextForm::Plain, nullptr},
        {"SeqNum", &R::SeqNum, "SeqNum", TextForm::Plain, nullptr},
        {"RelativeTime", &R::RelativeTime, "RelativeTime", TextForm::YesNo, nullptr},
        {"RelativePos", &R::RelativePos, "RelativePos", TextForm::YesNo, nullptr},
        {"AddBase", &R::AddBase, "AddBase", TextForm::YesNo, nullptr},
        {"ByteSize", &R::ByteSize, "ByteSize", TextForm::Plain, nullptr},
        {"BitSize", &R::BitSize, "BitSize", TextForm::Plain, nullptr},
        {"Bound1", &R::Bound1, "Bound1", TextForm::Plain, nullptr},
        {"Bound2", &R::Bound2, "Bound2", TextForm::Plain, nullptr},
        {"BlockId", &R::BlockId, "BlockId", TextForm::Plain, nullptr},
        {"BytePos", &R::BytePos, "BytePos", TextForm::Plain, nullptr},
        {"BitPos", &R::BitPos, "BitPos", TextForm::Plain, nullptr},
        {"Next", &R::Next, "Next", TextForm::Plain, nullptr},
        {"BitNext", &R::BitNext, "BitNext", TextForm::Plain, nullptr},
        {"Amount", &R::Amount, "Amount", TextForm::Plain, nullptr},
        {"DeltaTime", &R::DeltaTime, "DeltaTime", TextForm::Plain, nullptr},
        {"OffsetTime", &R::OffsetTime, "OffsetTime", TextForm::Plain, nullptr},
        {"RoundoffTime", &R::RoundoffTime, "RoundoffTime", TextForm::Plain, nullptr},
        {"SkipBlank", &R::SkipBlank, "SkipBlank", TextForm::Plain, nullptr},
        {"SkipComma", &R::SkipComma, "SkipComma", TextForm::Plain, nullptr},
        {"SkipLF", &R::SkipLF, "SkipLF", TextForm::Plain, nullptr},
        {"SkipPlus", &R::SkipPlus, "SkipPlus", TextForm::Plain, nullptr},
        {"IgnoreCase", &R::IgnoreCase, "IgnoreCase", TextForm::YesNo, nullptr},
        {"More", &R::More, "More", TextForm::Plain, nullptr},
        {"TemplateName", &R::TemplateName, "TemplateName", TextForm::Plain, nullptr},
    }};
    // Station, Sensor and Topic are this section's own keys. FieldIndexByKey only walks the table
    // of the record type it is instantiated for, so the sensor table's "StationId" key does not
    // reach the Station field here.
    return k;
}

// Com-port fields, 41 entries from PortName at 0 to DateModified at 40. PortType's key is "Type",
// so "PortType" finds no field (-1) in this section, while "type" or "TYPE" reaches element 1.
const std::array<FieldDef<TComSetup>, TComSetup::kElements>& TComSetup::fields() {
    using R = TComSetup;
    // TxPort, RxPort, IpProtocol, ControlLine, InitString, HangupString and SimPin are text
    // fields, so SetFieldText stores any text for them unchecked. Numeric fields such as BaudRate
    // are range-checked by TextToInt against the limits of their member's C++ type. PortType,
    // ComProtocol, MbTransmissionMode and MbParity are the Index fields.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"PortName", &R::PortName, "PortName", TextForm::Plain, nullptr},
        {"PortType", &R::PortType, "Type", TextForm::Index, &kPortTypeTable},
        {"BaudRate", &R::BaudRate, "BaudRate", TextForm::Plain, nullptr},
        {"DialRetries", &R::DialRetries, "DialRetries", TextForm::Plain, nullptr},
        {"ProtocolRetries", &R::ProtocolRetries, "ProtocolRetries", TextForm::Plain, nullptr},
        {"Rings", &R::Rings, "Rings", TextForm::Plain, nullptr},
        {"MaxParsers", &R::MaxParsers, "MaxParsers", TextForm::Plain, nullptr},
        {"CarrierTime", &R::CarrierTime, "CarrierTime", TextForm::Plain, nullptr},
        {"PortValue", &R::PortValue, "PortValue", TextForm::Plain, nullptr},
        {"CarrierOffTime", &R::CarrierOffTime, "CarrierOffTime", TextForm::Plain, nullptr},
        {"ReplyDelay", &R::ReplyDelay, "ReplyDelay", TextForm::Plain, nullptr},
        {"ConnectTimeout", &R::ConnectTimeout, "ConnectTimeout", TextForm::Plain, nullptr},
        {"BusyTimeout", &R::BusyTimeout, "BusyTimeout", TextForm::Plain, nullptr},
        {"Timeout", &R::Timeout, "Timeout", TextForm::Plain, nullptr},
        {"AutoTimeout", &R::AutoTimeout, "AutoTimeout", TextForm::Plain, nullptr},
        {"RxTimeout", &R::RxTimeout, "RxTimeout", TextForm::Plain, nullptr},
        {"TxTimeout", &R::TxTimeout, "TxTimeout", TextForm::Plain, nullptr},
        {"ConnectDelay", &R::ConnectDelay, "ConnectDelay", TextForm::Plain, nullptr},
        {"SwHandshake", &R::SwHandshake, "SwHandshake", TextForm::YesNo, nullptr},
        {"HwHandshake", &R::HwHandshake, "HwHandshake", TextForm::YesNo, nullptr},
        {"TouchTone", &R::TouchTone, "TouchTone", TextForm::YesNo, nullptr},
        {"NoWait", &R::NoWait, "NoWait", TextForm::YesNo, nullptr},
        {"AutoBaud", &R::AutoBaud, "AutoBaud", TextForm::YesNo, nullptr},
        {"ControlLine", &R::ControlLine, "ControlLine", TextForm::Plain, nullptr},
        {"InitString", &R::InitString, "InitString", TextForm::Plain, nullptr},
        {"HangupString", &R::HangupString, "HangupString", TextForm::Plain, nullptr},
        {"HangupTime", &R::HangupTime, "HangupTime", TextForm::Plain, nullptr},
        {"TxPort", &R::TxPort, "TxPort", TextForm::Plain, nullptr},
        {"RxPort", &R::RxPort, "RxPort", TextForm::Plain, nullptr},
        {"IpProtocol", &R::IpProtocol, "IpProtocol", TextForm::Plain, nullptr},
        {"MsgDelay", &R::MsgDelay, "MsgDelay", TextForm::Plain, nullptr},
        {"CharTimeout", &R::CharTimeout, "CharTimeout", TextForm::Plain, nullptr},
        {"ComProtocol", &R::ComProtocol, "ComProtocol", TextForm::Index, &kPortProtocolTable},
        {"PortNumber", &R::PortNumber, "PortNumber", TextForm::Plain, nullptr},
        {"MbTransmissionMode", &R::MbTransmissionMode, "MbTransmissionMode", TextForm::Index, &kMbTransmissionModeTable},
        {"MbParity", &R::MbParity, "MbParity", TextForm::Index, &kParityTable},
        {"PortCount", &R::PortCount, "PortCount", TextForm::Plain, nullptr},
        {"UseSimPin", &R::UseSimPin, "UseSimPin", TextForm::YesNo, nullptr},
        {"SimPin", &R::SimPin, "SimPin", TextForm::Plain, nullptr},
        {"SetClockAck", &R::SetClockAck, "SetClockAck", TextForm::YesNo, nullptr},
        {"DateModified", &R::DateModified, "DateModified", TextForm::Time, nullptr},
    }};
    // MbParity uses the same kParityTable as the station's MsgParity, so a parity name that one
    // field accepts is read the same way by the other.
    return k;
}

// Poll-group fields, 20 entries from GroupNum at 0 to DateModified at 19. GroupNum is Plain and is
// shown in decimal, so a group whose name is not a number shows "0" there.
const std::array<FieldDef<TPollGroupSetup>, TPollGroupSetup::kElements>& TPollGroupSetup::fields() {
    using R = TPollGroupSetup;
    // PollType is Plain here with no table, unlike the station table's PollType, which shows names
    // from kPollTypeTable. The same key therefore reads as a number in a poll-group section and as
    // a name in a station section. TimeSync is this table's only Index field.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"GroupNum", &R::GroupNum, "GroupNum", TextForm::Plain, nullptr},
        {"GroupName", &R::GroupName, "GroupName", TextForm::Plain, nullptr},
        {"StationList", &R::StationList, "StationList", TextForm::Plain, nullptr},
        {"Clients", &R::Clients, "Clients", TextForm::Plain, nullptr},
        {"Control", &R::Control, "Control", TextForm::Plain, nullptr},
        {"ControlOnly", &R::ControlOnly, "ControlOnly", TextForm::YesNo, nullptr},
        {"Enabled", &R::Enabled, "Enabled", TextForm::YesNo, nullptr},
        {"BaseTime", &R::BaseTime, "BaseTime", TextForm::Plain, nullptr},
        {"Interval", &R::Interval, "Interval", TextForm::Plain, nullptr},
        {"TimeSync", &R::TimeSync, "TimeSync", TextForm::Index, &kTimeSyncTable},
        {"TimeLimit", &R::TimeLimit, "TimeLimit", TextForm::Plain, nullptr},
        {"PollType", &R::PollType, "PollType", TextForm::Plain, nullptr},
        {"OverrideOrder", &R::OverrideOrder, "OverrideOrder", TextForm::YesNo, nullptr},
        {"Description", &R::Description, "Description", TextForm::Plain, nullptr},
        {"TimeSyncPort", &R::TimeSyncPort, "TimeSyncPort", TextForm::Plain, nullptr},
        {"LogFile", &R::LogFile, "LogFile", TextForm::Plain, nullptr},
        {"LogFilePath", &R::LogFilePath, "LogFilePath", TextForm::Plain, nullptr},
        {"Owner", &R::Owner, "Owner", TextForm::Plain, nullptr},
        {"ResetRTable", &R::ResetRTable, "ResetRTable", TextForm::YesNo, nullptr},
        {"DateModified", &R::DateModified, "DateModified", TextForm::Time, nullptr},
    }};
    // DateModified, element 19, uses the Time form. SetFieldText reads it through TextToInt, and a
    // text that does not read leaves the field unchanged and returns false.
    return k;
}

// General fields, 37 entries from SetupState at 0 to DateModified at 36. There are no Index
// fields, only Plain, YesNo and the single Time field at the end.
const std::array<FieldDef<TGeneralSetup>, TGeneralSetup::kElements>& TGeneralSetup::fields() {
    using R = TGeneralSetup;
    // YesNo fields read back as "YES" or "NO", so a false UseModbus shows "NO", and TextToBool is
    // what SetFieldText uses to set them. Integer fields such as LoggingDays show in decimal, so 0
    // reads "0".
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"SetupState", &R::SetupState, "SetupState", TextForm::Plain, nullptr},
        {"BinaryFilePath", &R::BinaryFilePath, "BinaryFilePath", TextForm::Plain, nullptr},
        {"SetupPath", &R::SetupPath, "SetupPath", TextForm::Plain, nullptr},
        {"TablePath", &R::TablePath, "TablePath", TextForm::Plain, nullptr},
        {"LogPath", &R::LogPath, "LogPath", TextForm::Plain, nullptr},
        {"RawPath", &R::RawPath, "RawPath", TextForm::Plain, nullptr},
        {"Stations", &R::Stations, "Stations", TextForm::Plain, nullptr},
        {"GeneralFlag1", &R::GeneralFlag1, "GeneralFlag1", TextForm::YesNo, nullptr},
        {"GeneralTime1", &R::GeneralTime1, "GeneralTime1", TextForm::Plain, nullptr},
        {"GeneralTime2", &R::GeneralTime2, "GeneralTime2", TextForm::Plain, nullptr},
        {"GeneralTime3", &R::GeneralTime3, "GeneralTime3", TextForm::Plain, nullptr},
        {"GeneralTime4", &R::GeneralTime4, "GeneralTime4", TextForm::Plain, nullptr},
        {"GmtOffset", &R::GmtOffset, "GmtOffset", TextForm::Plain, nullptr},
        {"GeneralFlag2", &R::GeneralFlag2, "GeneralFlag2", TextForm::YesNo, nullptr},
        {"UseSsp", &R::UseSsp, "UseSsp", TextForm::YesNo, nullptr},
        {"UseSatellite", &R::UseSatellite, "UseSatellite", TextForm::YesNo, nullptr},
        {"UseMux", &R::UseMux, "UseMux", TextForm::YesNo, nullptr},
        {"UseDaps", &R::UseDaps, "UseDaps", TextForm::YesNo, nullptr},
        {"UseDds", &R::UseDds, "UseDds", TextForm::YesNo, nullptr},
        {"DataStoreDefined", &R::DataStoreDefined, "DataStoreDefined", TextForm::YesNo, nullptr},
        {"DefaultStations", &R::DefaultStations, "DefaultStations", TextForm::Plain, nullptr},
        {"DefaultSensors", &R::DefaultSensors, "DefaultSensors", TextForm::Plain, nullptr},
        {"IniFileName", &R::IniFileName, "IniFileName", TextForm::Plain, nullptr},
        {"GmtToLocal", &R::GmtToLocal, "GmtToLocal", TextForm::YesNo, nullptr},
        {"CustomGmt", &R::CustomGmt, "CustomGmt", TextForm::YesNo, nullptr},
        {"UseNoValue", &R::UseNoValue, "UseNoValue", TextForm::YesNo, nullptr},
        {"NoValue", &R::NoValue, "NoValue", TextForm::Plain, nullptr},
        {"ForwardNoValue", &R::ForwardNoValue, "ForwardNoValue", TextForm::YesNo, nullptr},
        {"SystemName", &R::SystemName, "SystemName", TextForm::Plain, nullptr},
        {"GeneralFlag4", &R::GeneralFlag4, "GeneralFlag4", TextForm::YesNo, nullptr},
        {"UseInsat", &R::UseInsat, "UseInsat", TextForm::YesNo, nullptr},
        {"UseMsg", &R::UseMsg, "UseMsg", TextForm::YesNo, nullptr},
        {"UseModbus", &R::UseModbus, "UseModbus", TextForm::YesNo, nullptr},
        {"SystemLog", &R::SystemLog, "SystemLog", TextForm::YesNo, nullptr},
        {"LoggingDays", &R::LoggingDays, "LoggingDays", TextForm::Plain, nullptr},
        {"UseLinkServer", &R::UseLinkServer, "UseLinkServer", TextForm::YesNo, nullptr},
        {"DateModified", &R::DateModified, "DateModified", TextForm::Time, nullptr},
    }};
    // GmtOffset appears in both this table and the station table. Each section resolves the key to
    // its own record's member, and both are Plain.
    return k;
}

// RTU server fields, 20 entries from MasterId at 0 to DateModified at 19. The first six entries
// are text fields, so an array with a non-text element there fails ElementToText before any number
// is read.
const std::array<FieldDef<TRTUServerSetup>, TRTUServerSetup::kElements>& TRTUServerSetup::fields() {
    using R = TRTUServerSetup;
    // QualityPath and QualityFile are Plain text. A pattern such as the default "RTUQLyymmdd.Log"
    // is stored and shown exactly as written, and nothing in this table expands it.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"MasterId", &R::MasterId, "MasterId", TextForm::Plain, nullptr},
        {"ListenId", &R::ListenId, "ListenId", TextForm::Plain, nullptr},
        {"ComPorts", &R::ComPorts, "ComPorts", TextForm::Plain, nullptr},
        {"PollGroups", &R::PollGroups, "PollGroups", TextForm::Plain, nullptr},
        {"RtuText", &R::RtuText, "RtuText", TextForm::Plain, nullptr},
        {"RunPrograms", &R::RunPrograms, "RunPrograms", TextForm::Plain, nullptr},
        {"RtuValue1", &R::RtuValue1, "RtuValue1", TextForm::Plain, nullptr},
        {"RtuValue2", &R::RtuValue2, "RtuValue2", TextForm::Plain, nullptr},
        {"AutoPoll", &R::AutoPoll, "AutoPoll", TextForm::Plain, nullptr},
        {"AutoUpdate", &R::AutoUpdate, "AutoUpdate", TextForm::Plain, nullptr},
        {"RePollLimit", &R::RePollLimit, "RePollLimit", TextForm::Plain, nullptr},
        {"PacketSize", &R::PacketSize, "PacketSize", TextForm::Plain, nullptr},
        {"ListenUpdate", &R::ListenUpdate, "ListenUpdate", TextForm::YesNo, nullptr},
        {"SaveItems", &R::SaveItems, "SaveItems", TextForm::YesNo, nullptr},
        {"StoreQuality", &R::StoreQuality, "StoreQuality", TextForm::YesNo, nullptr},
        {"QualityPath", &R::QualityPath, "QualityPath", TextForm::Plain, nullptr},
        {"QualityFile", &R::QualityFile, "QualityFile", TextForm::Plain, nullptr},
        {"FinishPollBeforeReInit", &R::FinishPollBeforeReInit, "FinishPollBeforeReInit", TextForm::YesNo, nullptr},
        {"MbPacketSize", &R::MbPacketSize, "MbPacketSize", TextForm::Plain, nullptr},
        {"DateModified", &R::DateModified, "DateModified", TextForm::Time, nullptr},
    }};
    // PacketSize and MbPacketSize are separate entries, elements 11 and 18. Each is range-checked
    // against its own member type when set from text.
    return k;
}

// Data-server fields, 6 entries from StoreGroups at 0 to DateModified at 5. An exchanged array
// needs at least 6 elements, and FromArray ignores any beyond that.
const std::array<FieldDef<TDataServerSetup>, TDataServerSetup::kElements>& TDataServerSetup::fields() {
    using R = TDataServerSetup;
    // StoreType is Plain in this table, as in the data-store-group table, so it is shown and read
    // as a decimal number with no names.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"StoreGroups", &R::StoreGroups, "StoreGroups", TextForm::Plain, nullptr},
        {"DataSource", &R::DataSource, "DataSource", TextForm::Plain, nullptr},
        {"User", &R::User, "User", TextForm::Plain, nullptr},
        {"Password", &R::Password, "Password", TextForm::Plain, nullptr},
        {"StoreType", &R::StoreType, "StoreType", TextForm::Plain, nullptr},
        {"DateModified", &R::DateModified, "DateModified", TextForm::Time, nullptr},
    }};
    // Password is a Plain text entry, so FieldText returns the stored text unchanged.
    return k;
}

// Decoder fields, 10 entries from RunPrograms at 0 to DateModified at 9.
const std::array<FieldDef<TDecoderSetup>, TDecoderSetup::kElements>& TDecoderSetup::fields() {
    using R = TDecoderSetup;
    // AutoDecodePath is Plain text, so a wildcard in it is kept as written. BaseTime and Interval
    // are Plain integers, so 3600 reads "3600" rather than a duration.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"RunPrograms", &R::RunPrograms, "RunPrograms", TextForm::Plain, nullptr},
        {"Clients", &R::Clients, "Clients", TextForm::Plain, nullptr},
        {"AutoDecodePath", &R::AutoDecodePath, "AutoDecodePath", TextForm::Plain, nullptr},
        {"BaseTime", &R::BaseTime, "BaseTime", TextForm::Plain, nullptr},
        {"Interval", &R::Interval, "Interval", TextForm::Plain, nullptr},
        {"QualityPath", &R::QualityPath, "QualityPath", TextForm::Plain, nullptr},
        {"QualityFile", &R::QualityFile, "QualityFile", TextForm::Plain, nullptr},
        {"StoreQuality", &R::StoreQuality, "StoreQuality", TextForm::YesNo, nullptr},
        {"SaveItems", &R::SaveItems, "SaveItems", TextForm::YesNo, nullptr},
        {"DateModified", &R::DateModified, "DateModified", TextForm::Time, nullptr},
    }};
    // StoreQuality and SaveItems are YesNo entries that read back as "YES" or "NO".
    return k;
}

// Mux fields, 22 entries from MuxName at 0 to DateModified at 21.
const std::array<FieldDef<TMuxSetup>, TMuxSetup::kElements>& TMuxSetup::fields() {
    using R = TMuxSetup;
    // Three keys differ from their names only in case: ComPort uses "Comport", DdrgsType uses
    // "DDRGSType" and IpAddress uses "IPAddress". Since KeyEquals ignores ASCII case, "ComPort",
    // "DdrgsType" and "IpAddress" all still resolve. DdrgsType is the only Index field.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"MuxName", &R::MuxName, "MuxName", TextForm::Plain, nullptr},
        {"RunPrograms", &R::RunPrograms, "RunPrograms", TextForm::Plain, nullptr},
        {"ComPort", &R::ComPort, "Comport", TextForm::Plain, nullptr},
        {"DdrgsType", &R::DdrgsType, "DDRGSType", TextForm::Index, &kDdrgsTypeTable},
        {"BaudRate", &R::BaudRate, "BaudRate", TextForm::Plain, nullptr},
        {"RawPath", &R::RawPath, "RawPath", TextForm::Plain, nullptr},
        {"RawFile", &R::RawFile, "RawFile", TextForm::Plain, nullptr},
        {"MuxText", &R::MuxText, "MuxText", TextForm::Plain, nullptr},
        {"MuxValue1", &R::MuxValue1, "MuxValue1", TextForm::Plain, nullptr},
        {"MuxValue2", &R::MuxValue2, "MuxValue2", TextForm::Plain, nullptr},
        {"ListenMode", &R::ListenMode, "ListenMode", TextForm::YesNo, nullptr},
        {"TimeOffset", &R::TimeOffset, "TimeOffset", TextForm::Plain, nullptr},
        {"RawCopies", &R::RawCopies, "RawCopies", TextForm::Plain, nullptr},
        {"SaveItems", &R::SaveItems, "SaveItems", TextForm::YesNo, nullptr},
        {"IpAddress", &R::IpAddress, "IPAddress", TextForm::Plain, nullptr},
        {"IpPort", &R::IpPort, "IpPort", TextForm::Plain, nullptr},
        {"AddEtx", &R::AddEtx, "AddEtx", TextForm::YesNo, nullptr},
        {"MuxFlag1", &R::MuxFlag1, "MuxFlag1", TextForm::YesNo, nullptr},
        {"MuxFlag2", &R::MuxFlag2, "MuxFlag2", TextForm::YesNo, nullptr},
        {"ForceTime", &R::ForceTime, "ForceTime", TextForm::YesNo, nullptr},
        {"NoHeader", &R::NoHeader, "NoHeader", TextForm::YesNo, nullptr},
        {"DateModified", &R::DateModified, "DateModified", TextForm::Time, nullptr},
    }};
    // TimeOffset is a float member. ToArray sends it as a double, and FloatToText gives the
    // shortest round-trip form, so 0.5 reads "0.5".
    return k;
}

// DDS fields, 25 entries from RunPrograms at 0 to DateModified at 24. The three Server, Port,
// UserName and Password entries each run slot 1 to 3 in a row.
const std::array<FieldDef<TDDSSetup>, TDDSSetup::kElements>& TDDSSetup::fields() {
    using R = TDDSSetup;
    // LastDownload, element 15, uses the Time form like DateModified. Port1 to Port3 are Plain, so
    // a text like "abc" fails TextToInt and leaves the port unchanged.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"RunPrograms", &R::RunPrograms, "RunPrograms", TextForm::Plain, nullptr},
        {"Server1", &R::Server1, "Server1", TextForm::Plain, nullptr},
        {"Server2", &R::Server2, "Server2", TextForm::Plain, nullptr},
        {"Server3", &R::Server3, "Server3", TextForm::Plain, nullptr},
        {"Port1", &R::Port1, "Port1", TextForm::Plain, nullptr},
        {"Port2", &R::Port2, "Port2", TextForm::Plain, nullptr},
        {"Port3", &R::Port3, "Port3", TextForm::Plain, nullptr},
        {"UserName1", &R::UserName1, "UserName1", TextForm::Plain, nullptr},
        {"UserName2", &R::UserName2, "UserName2", TextForm::Plain, nullptr},
        {"UserName3", &R::UserName3, "UserName3", TextForm::Plain, nullptr},
        {"Password1", &R::Password1, "Password1", TextForm::Plain, nullptr},
        {"Password2", &R::Password2, "Password2", TextForm::Plain, nullptr},
        {"Password3", &R::Password3, "Password3", TextForm::Plain, nullptr},
        {"RawPath", &R::RawPath, "RawPath", TextForm::Plain, nullptr},
        {"RawFile", &R::RawFile, "RawFile", TextForm::Plain, nullptr},
        {"LastDownload", &R::LastDownload, "LastDownload", TextForm::Time, nullptr},
        {"BaseTime", &R::BaseTime, "BaseTime", TextForm::Plain, nullptr},
        {"Interval", &R::Interval, "Interval", TextForm::Plain, nullptr},
        {"Retries", &R::Retries, "Retries", TextForm::Plain, nullptr},
        {"RetryWait", &R::RetryWait, "RetryWait", TextForm::Plain, nullptr},
        {"Messages", &R::Messages, "Messages", TextForm::Plain, nullptr},
        {"DdsFlag", &R::DdsFlag, "DdsFlag", TextForm::YesNo, nullptr},
        {"NoDapsHeader", &R::NoDapsHeader, "NoDapsHeader", TextForm::YesNo, nullptr},
        {"DdsText", &R::DdsText, "DdsText", TextForm::Plain, nullptr},
        {"DateModified", &R::DateModified, "DateModified", TextForm::Time, nullptr},
    }};
    // Retries and RetryWait are Plain integers, range-checked by TextToInt only against their
    // member type.
    return k;
}

// Link fields for TPelorSetup, 7 entries from ComPorts at 0 to DateModified at 6.
const std::array<FieldDef<TPelorSetup>, TPelorSetup::kElements>& TPelorSetup::fields() {
    using R = TPelorSetup;
    // LinkFlag is the only YesNo entry and DateModified the only Time entry; all other entries are
    // Plain text.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"ComPorts", &R::ComPorts, "ComPorts", TextForm::Plain, nullptr},
        {"RunPrograms", &R::RunPrograms, "RunPrograms", TextForm::Plain, nullptr},
        {"RawPath", &R::RawPath, "RawPath", TextForm::Plain, nullptr},
        {"RawFile", &R::RawFile, "RawFile", TextForm::Plain, nullptr},
        {"LinkFlag", &R::LinkFlag, "LinkFlag", TextForm::YesNo, nullptr},
        {"LinkText", &R::LinkText, "LinkText", TextForm::Plain, nullptr},
        {"DateModified", &R::DateModified, "DateModified", TextForm::Time, nullptr},
    }};
    // The reference to the static is returned like every other table's, so repeated FieldText
    // calls do not rebuild the array.
    return k;
}

// Data-store-group fields, 19 entries from Number at 0 to ChangedAt at 18. The table ends with
// ChangedAt rather than DateModified, so the key "DateModified" resolves to -1 in this section.
const std::array<FieldDef<TDataStoreGroupSetup>, TDataStoreGroupSetup::kElements>& TDataStoreGroupSetup::fields() {
    using R = TDataStoreGroupSetup;
    // Number is Plain and shown in decimal. TimetagSensors and RealtimeSensors are text fields, so
    // a value such as "*" is stored as given, with no parsing in SetFieldText.
    static const std::array<FieldDef<R>, R::kElements> k = {{
        {"Number", &R::Number, "Number", TextForm::Plain, nullptr},
        {"Name", &R::Name, "Name", TextForm::Plain, nullptr},
        {"Enabled", &R::Enabled, "Enabled", TextForm::YesNo, nullptr},
        {"BinaryPath", &R::BinaryPath, "BinaryPath", TextForm::Plain, nullptr},
        {"BinaryFile", &R::BinaryFile, "BinaryFile", TextForm::Plain, nullptr},
        {"StoreType", &R::StoreType, "StoreType", TextForm::Plain, nullptr},
        {"Database", &R::Database, "Database", TextForm::Plain, nullptr},
        {"UserName", &R::UserName, "UserName", TextForm::Plain, nullptr},
        {"Password", &R::Password, "Password", TextForm::Plain, nullptr},
        {"DataLimit", &R::DataLimit, "DataLimit", TextForm::Plain, nullptr},
        {"TimetagSensors", &R::TimetagSensors, "TimetagSensors", TextForm::Plain, nullptr},
        {"RealtimeSensors", &R::RealtimeSensors, "RealtimeSensors", TextForm::Plain, nullptr},
        {"LogPath", &R::LogPath, "LogPath", TextForm::Plain, nullptr},
        {"LogFileName", &R::LogFileName, "LogFileName", TextForm::Plain, nullptr},
        {"StationNaming", &R::StationNaming, "StationNaming", TextForm::Plain, nullptr},
        {"ReservedText", &R::ReservedText, "ReservedText", TextForm::Plain, nullptr},
        {"ReservedFlag1", &R::ReservedFlag1, "ReservedFlag1", TextForm::YesNo, nullptr},
        {"ReservedFlag2", &R::ReservedFlag2, "ReservedFlag2", TextForm::YesNo, nullptr},
        {"ChangedAt", &R::ChangedAt, "ChangedAt", TextForm::Time, nullptr},
    }};
    // ChangedAt uses the Time form, so it shows as "MM/DD/YYYY hh:mm:ss", or as plain decimal when
    // negative.
    return k;
}
} // namespace qv
