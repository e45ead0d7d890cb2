/*
 * Maps each msg::Id to its entry in one table, indexed by the enum's value, that holds either an
 * error number or a fixed text. Number reads the number directly. Text looks a numbered entry up
 * in the system catalogue through qv::Message and returns any other entry's own text. ByNumber
 * goes the other way by searching the table. A compile-time check keeps the table in the enum's
 * order, and that order is what makes indexing by id valid.
 */
#include "explorer/Messages.h"

#include "util/Messages.h"

#include <array>

namespace qv::msg {

namespace {

// A number of 0 marks a question or notice, whose text is the literal here. Any other number
// leaves text as nullptr, and the text comes from the numbered catalogue.
struct Entry {
    Id id;
    int number;
    const char16_t* text;
};

// Numbered messages come from the system's catalogue (util/Messages.h); the
// questions and notices of the desktop are here, exactly as the operator sees them.
constexpr std::array<Entry, size_t(Id::Count_)> kEntries{{
    {Id::InvalidLogin, 2, nullptr},
    {Id::ServerNotCreated, 4, nullptr},
    {Id::ServerNotRunning, 5, nullptr},
    {Id::GeneralReadFailed, 7, nullptr},
    {Id::MuxReadFailed, 400, nullptr},
    {Id::DecoderReadFailed, 500, nullptr},
    {Id::DataStorageReadFailed, 601, nullptr},
    {Id::RtuReadFailed, 700, nullptr},
    {Id::IniNameMissing, 900, nullptr},
    {Id::StationDetailsFailed, 902, nullptr},
    {Id::MuxPortDetailsFailed, 903, nullptr},
    {Id::ComPortDetailsFailed, 904, nullptr},
    {Id::PollGroupDetailsFailed, 905, nullptr},
    {Id::StationViewFailed, 906, nullptr},
    {Id::ComPortViewFailed, 908, nullptr},
    {Id::PollGroupViewFailed, 909, nullptr},
    {Id::AppsViewFailed, 910, nullptr},
    {Id::UsersViewFailed, 911, nullptr},
    {Id::InvalidParameters, 942, nullptr},
    {Id::SelectComputer, 968, nullptr},
    {Id::DefaultStationName, 969, nullptr},
    {Id::DefaultSensorName, 970, nullptr},
    {Id::DataStoreDetailsFailed, 976, nullptr},
    {Id::DataStoreViewFailed, 978, nullptr},
    {Id::DdsReadFailed, 1800, nullptr},
    {Id::LinkReadFailed, 1900, nullptr},
    {Id::NewSystem, 0,
     u"This is a new system. Please go to SYSTEM INIT Window \r\nto initialize your setup"},
    {Id::SaveChanges, 0, u"Setup has been modified.  Do you wish to save the changes?"},
    {Id::ExitQuestion, 0, u"Are you sure you want to close this application?"},
    {Id::ExitNoPrivilege, 0, u"You don't have the previlige to shut down the application."},
    {Id::MuxReload, 0, u"QV Mux setup parameters have changed. Do you wish to reload?"},
    {Id::DecoderReload, 0, u"QV Decode setup parameters have changed. Do you wish to reload?"},
    {Id::RtuReload, 0, u"QV Rtu setup parameters have changed. Do you wish to reload?"},
    {Id::LinkReload, 0, u"QV Pelor setup parameters have changed. Do you wish to reload?"},
    {Id::DdsReload, 0, u"QV DDS setup parameters have changed. Do you wish to reload?"},
    {Id::SensorDecodeReload, 0,
     u"Sensor Decode parameters have changed. Do you wish to reload?"},
    {Id::ConnectPrompt, 0, u"QV Setup is not running.  Would you like to..."},
    {Id::GeneralNotLoaded, 0,
     u"The General Setup could not be read from QV Setup, so it is not saved over the server's "
     u"copy. Refresh and try again."},
    {Id::ReloadDeferred, 0,
     u"The setup was changed at QV Setup. The explorer reloads when the open page is saved or "
     u"left."},
}};

// Runs at compile time. Entry i must carry Id i. A missing or swapped entry fails the build, and
// so does a short initializer list, because the padded trailing entries keep id 0 at an index
// above 0.
constexpr bool inIdOrder() {
    for (size_t i = 0; i < kEntries.size(); ++i)
        if (size_t(kEntries[i].id) != i)
            return false;
    return true;
}
static_assert(inIdOrder(), "catalogue entries must follow the order of msg::Id");

// Indexes without a bounds check. `id` must be a real entry below Count_, so the Count_ that
// ByNumber returns for "none" must not be passed back here.
const Entry& entry(Id id) {
    return kEntries[size_t(id)];
}

} // namespace

int Number(Id id) {
    return entry(id).number;
}

// A numbered entry takes its text from the catalogue. For example, Text(Id::ServerNotRunning) is
// Message(5). A notice converts its UTF-16 literal instead.
QString Text(Id id) {
    const Entry& e = entry(id);
    if (e.number != 0)
        return qv::Message(e.number);
    return QString::fromUtf16(e.text);
}

// Plain concatenation with no separator, so any space or colon must already end the catalogue
// text. Text(StationDetailsFailed, "North") is the text of 902 followed directly by "North".
QString Text(Id id, const QString& arg) {
    return Text(id) + arg;
}

// Linear search in table order. Number 0 never matches, so ByNumber(0) gives Count_ rather than
// the first notice. ByNumber(903) gives MuxPortDetailsFailed, and ByNumber(3) gives Count_.
Id ByNumber(int number) {
    for (const Entry& e : kEntries)
        if (e.number == number && number != 0)
            return e.id;
    return Id::Count_;
}

} // namespace qv::msg
