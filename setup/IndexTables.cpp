/*
 * Defines the name tables for the setup records' enumerated fields. Each private array lists
 * display names in index order, with position 0 first. Each exported IndexTable is built from the
 * array of its kind, so inserting or reordering a name shifts every later index that a record
 * holds.
 */
#include "setup/IndexTables.h"

namespace qv {

namespace {
// The index is the position in this array. The upper-case look-up list leaves out "None", so a
// name's 1-based place there equals its index here: "PC" is index 8 and also the eighth name of
// that list.
constexpr const char* siteTypes[] = {"None", "4700", "4710", "6630", "KEPRA", "TESSARY", "6090",
                                     "4104", "PC", "OTHER", "ALERT", "2950", "4850", "CELLNODE",
                                     "IRIDIUMNODE"};
constexpr const char* pollTypes[] = {"None", "Date", "Newest", "Current", "NoWait", "Wait"};
constexpr const char* statuses[] = {"None", "Normal", "Offline", "Maintenance", "Discontinued",
                                    "Future"};
// Two entries come before "Even", so EVEN, the second name of the look-up list, is index 2 here.
constexpr const char* parities[] = {"NoneA", "None", "Even", "Odd"};
constexpr const char* registerTypes[] = {"None", "Discrete Input", "Coil", "Holding Register",
                                         "Input Register"};
constexpr const char* tagTypes[] = {"None", "Short", "Unsigned Short", "Integer",
                                    "Unsigned Integer", "Float"};
constexpr const char* wordOrders[] = {"None", "Low Reg", "High Reg"};
constexpr const char* alertTypes[] = {"None", "Normal", "Wind Run", "Wind Dir"};
// Here "NONE" is index 0 and the look-up list also starts with NONE, so the list position is one
// more than the index: ABOVE is position 2 but index 1.
constexpr const char* limitAlarms[] = {"NONE", "ABOVE", "BELOW"};
constexpr const char* onOffAlarms[] = {"NONE", "ON"};
// "Socket" is index 6, matching SOCKET as the sixth name of the upper-case port type list.
constexpr const char* portTypes[] = {"Not Used", "Direct", "Radio", "Modem", "Virtual", "SMS Modem",
                                     "Socket"};
constexpr const char* portProtocols[] = {"None", "SSP", "MODBUS", "SMS", "CellNode", "IridiumNode"};
constexpr const char* transmissionModes[] = {"None", "ASCII", "RTU"};
// As with limit alarms, the look-up list begins at index 0: ALL is position 4 and index 3.
constexpr const char* timeSyncs[] = {"No", "Yes", "Only", "All"};
constexpr const char* ddrgsTypes[] = {"None", "100-BPS DDRGS", "HDR DDRGS", "DSR DRGS"};
constexpr const char* storeTypes[] = {"None",        "LOGBIN2 Binary files", "Oracle",
                                      "ASCII Log files", "Access",           "EXCEL files",
                                      "XML files",   "SQL Server",           "HDB (CADSWES)",
                                      "INSQL (WonderWare)", ""};
} // namespace

// The arrays are constexpr with static storage, so they exist before any of these tables is built
// and for as long as the tables do.
const IndexTable kSiteTypeTable{siteTypes};
const IndexTable kPollTypeTable{pollTypes};
const IndexTable kStatusTable{statuses};
const IndexTable kParityTable{parities};
const IndexTable kMbRegisterTypeTable{registerTypes};
const IndexTable kMbTagTypeTable{tagTypes};
const IndexTable kMbWordOrderTable{wordOrders};
const IndexTable kAlertTypeTable{alertTypes};
const IndexTable kLimitAlarmTable{limitAlarms};
const IndexTable kOnOffAlarmTable{onOffAlarms};
const IndexTable kPortTypeTable{portTypes};
const IndexTable kPortProtocolTable{portProtocols};
const IndexTable kMbTransmissionModeTable{transmissionModes};
const IndexTable kTimeSyncTable{timeSyncs};
const IndexTable kDdrgsTypeTable{ddrgsTypes};
const IndexTable kStoreTypeTable{storeTypes};

} // namespace qv
