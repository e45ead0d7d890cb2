#pragma once
// The operator message catalogue: every numbered message of the desktop and
// the fixed questions and notices it shows. One catalogue for the whole
// desktop; each area adds its own entries here.
//
// Errors read "Error <n>: <text>" and the number stays with the text wherever
// it is shown; their texts come from the system's numbered catalogue
// (util/Messages.h), the desktop's questions and notices are kept here. Text(id) gives the full text; Text(id, arg) appends `arg`
// (messages that end in an item name).

#include <QString>

namespace qv::msg {

enum class Id : int {
    // Connection and login (below 10).
    InvalidLogin,            // Error 2
    ServerNotCreated,        // Error 4
    ServerNotRunning,        // Error 5
    GeneralReadFailed,       // Error 7
    // Mux, decoder, data storage, RTU server.
    MuxReadFailed,           // Error 400
    DecoderReadFailed,       // Error 500
    DataStorageReadFailed,   // Error 601
    RtuReadFailed,           // Error 700
    // The desktop's own operations.
    IniNameMissing,          // Error 900
    StationDetailsFailed,    // Error 902 (+ station name)
    MuxPortDetailsFailed,    // Error 903
    ComPortDetailsFailed,    // Error 904 (+ port name)
    PollGroupDetailsFailed,  // Error 905 (+ group name)
    StationViewFailed,       // Error 906
    ComPortViewFailed,       // Error 908
    PollGroupViewFailed,     // Error 909
    AppsViewFailed,          // Error 910
    UsersViewFailed,         // Error 911
    InvalidParameters,       // Error 942
    SelectComputer,          // Error 968
    DefaultStationName,      // Error 969
    DefaultSensorName,       // Error 970
    DataStoreDetailsFailed,  // Error 976 (+ group name)
    DataStoreViewFailed,     // Error 978
    DdsReadFailed,           // Error 1800
    LinkReadFailed,          // Error 1900
    // Questions and notices (no number).
    NewSystem,
    SaveChanges,
    ExitQuestion,
    ExitNoPrivilege,
    MuxReload,
    DecoderReload,
    RtuReload,
    LinkReload,
    DdsReload,
    SensorDecodeReload,
    ConnectPrompt,
    GeneralNotLoaded,        // our own: refuses a save over an unread general setup
    ReloadDeferred,          // our own: a server change waits for the open page
    Count_
};

// The message's number, or 0 for a question or notice.
int Number(Id id);
// The full text as the operator sees it ("Error 4: ...").
QString Text(Id id);
// The full text followed by `arg` (names appended to the "... failed for" messages).
QString Text(Id id, const QString& arg);
// The entry with this error number, or Id::Count_ when there is none.
Id ByNumber(int number);

} // namespace qv::msg
