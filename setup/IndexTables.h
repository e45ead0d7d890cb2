#pragma once
// Index tables of the setup records (position 0 first) and the upper-case
// look-up lists used to find an index by name.

#include "setup/Record.h"

namespace qv {

extern const IndexTable kSiteTypeTable;          // "None", "4700", ... "IRIDIUMNODE"
extern const IndexTable kPollTypeTable;          // "None", "Date", ...
extern const IndexTable kStatusTable;            // "None", "Normal", ...
extern const IndexTable kParityTable;            // "NoneA", "None", "Even", "Odd"
extern const IndexTable kMbRegisterTypeTable;    // "None", "Discrete Input", ...
extern const IndexTable kMbTagTypeTable;         // "None", "Short", ...
extern const IndexTable kMbWordOrderTable;       // "None", "Low Reg", "High Reg"
extern const IndexTable kAlertTypeTable;         // "None", "Normal", "Wind Run", "Wind Dir"
extern const IndexTable kLimitAlarmTable;        // "NONE", "ABOVE", "BELOW"
extern const IndexTable kOnOffAlarmTable;        // "NONE", "ON"
// Port types. Index 6 "Socket" has no entry in the original table; it is the
// seventh name of the look-up list, kept here so that the index and the name
// read back as each other.
extern const IndexTable kPortTypeTable;
extern const IndexTable kPortProtocolTable;      // "None", "SSP", "MODBUS", ...
extern const IndexTable kMbTransmissionModeTable; // "None", "ASCII", "RTU"
extern const IndexTable kTimeSyncTable;          // "No", "Yes", "Only", "All"
extern const IndexTable kDdrgsTypeTable;         // "None", "100-BPS DDRGS", ...
extern const IndexTable kStoreTypeTable;         // data store types as shown

// Upper-case look-up lists (comma lists, without the "None" entry). The
// 1-based position of a name (ListIndex) is its table index. The parity list
// "NONE,EVEN,ODD" names indexes 1 to 3 of the parity table (index 0 is
// "NoneA"), so there too position = index. Only the limit alarm list and the
// time sync list, which start with their table's index 0, give the index plus
// one.
namespace lookup {
inline constexpr const char* kSiteTypes =
    "4700,4710,6630,KEPRA,TESSARY,6090,4104,PC,OTHER,ALERT,2950,4850,CELLNODE,IRIDIUMNODE";
inline constexpr const char* kPollTypes = "DATE,NEWEST,CURRENT,NOWAIT,WAIT";
inline constexpr const char* kStatuses = "NORMAL,OFFLINE,MAINTENANCE,DISCONTINUED,FUTURE";
inline constexpr const char* kParities = "NONE,EVEN,ODD";
inline constexpr const char* kRegisterTypes = "DISCRETE INPUT,COIL,HOLDING REGISTER,INPUT REGISTER";
inline constexpr const char* kTagTypes = "SHORT,UNSIGNED SHORT,INTEGER,UNSIGNED INTEGER,FLOAT";
inline constexpr const char* kWordOrders = "LOW REG,HIGH REG";
inline constexpr const char* kAlertTypes = "NORMAL,WIND RUN,WIND DIR";
inline constexpr const char* kLimitAlarms = "NONE,ABOVE,BELOW";
inline constexpr const char* kPortTypes = "DIRECT,RADIO,MODEM,VIRTUAL,SMS MODEM,SOCKET";
inline constexpr const char* kPortProtocols = "SSP,MODBUS,SMS,CELLNODE,IRIDIUMNODE";
inline constexpr const char* kTransmissionModes = "ASCII,RTU";
inline constexpr const char* kTimeSyncs = "NO,YES,ONLY,ALL";
inline constexpr const char* kDdrgsTypes = "100-BPS DDRGS,HDR DDRGS,DSR DRGS";
// Port types as the explorer's lists and icons show them. A display list
// looked up by the type's name; it differs from the record's port type table
// and no record stores a position in it.
inline constexpr const char* kPortTypesShown = "None,Direct,Radio,Modem,Virtual,DDRGS,DRGS,SMS Modem";
} // namespace lookup

} // namespace qv
