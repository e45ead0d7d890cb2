/*
 * Implements a data store server that keeps no data: most operations report success and clear
 * their output arguments. Its own work is to classify data-type names, decide in ShouldStore
 * whether a value is kept, and look up sensor and station settings through the setup server.
 * Answers from the setup server are cached by lower-cased key under m_cacheMutex, while
 * m_callMutex serializes the server calls themselves. Setup events clear the caches and advance a
 * generation counter, so an answer fetched before a refresh is not cached after it. Connect must
 * run before ShouldStore, because it copies the selection lists that ShouldStore searches.
 */
#include "storage/GenServer.h"

#include "util/FormatText.h"

#include <QMutexLocker>

#include <limits>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Only A to Z are lowered, so "ÄB" becomes "Äb". It is used to build the cache keys.
QString asciiLower(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

struct SourceName {
    const char16_t* name;
    const char16_t* letter;
    DataClass cls;
};

// Each source appears with and without a leading $. The first entry whose name matches through
// KeyEquals wins.
constexpr SourceName kSources[] = {
    {u"$GOESTIMED", u"S", DataClass::Timetagged},  {u"GOESTIMED", u"S", DataClass::Timetagged},
    {u"$GOESRANDOM", u"R", DataClass::Realtime},   {u"GOESRANDOM", u"R", DataClass::Realtime},
    {u"$INTLTIMED", u"S", DataClass::Timetagged},  {u"INTLTIMED", u"S", DataClass::Timetagged},
    {u"$INTLRANDOM", u"R", DataClass::Realtime},   {u"INTLRANDOM", u"R", DataClass::Realtime},
    {u"$ARGOS", u"S", DataClass::Timetagged},      {u"$REALTIME", u"C", DataClass::Realtime},
    {u"$CURRENT", u"C", DataClass::Realtime},      {u"RTURT", u"C", DataClass::Realtime},
    {u"$TIMETAG", u"T", DataClass::Timetagged},    {u"RTUTT", u"T", DataClass::Timetagged},
    {u"$ALARM", u"A", DataClass::Realtime},
};

const SourceName* findSource(const QString& dataType) {
    for (const SourceName& s : kSources)
        if (KeyEquals(QStringView(dataType), QStringView(s.name)))
            return &s;
    return nullptr;
}

const QString kError = u"ERROR"_s;

// A duration setting in seconds; nullopt when the text does not read.
std::optional<qint32> readDuration(const QString& text) {
    qint32 v = 0;
    // Surrounding spaces are trimmed before "%t" reads the text.
    if (!ScanText(text.trimmed(), "%t", {&v}))
        return std::nullopt;
    return v;
}

} // namespace

TGenServer::TGenServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup)
    : m_group(group), m_setup(setup) {}

TGenServer::~TGenServer() = default;

// ---- Non-virtual helpers ----------------------------------------------------

QString TGenServer::DataTypeLetter(const QString& dataType) {
    // "X" maps to itself, and names not in kSources give "?".
    if (dataType == u"X"_s)
        return u"X"_s;
    if (const SourceName* s = findSource(dataType))
        return QString::fromUtf16(s->letter);
    return u"?"_s;
}

DataClass TGenServer::ClassifyDataType(const QString& dataType) {
    // Names not in kSources are Neither, so ShouldStore never selects them through the "*" entry.
    if (const SourceName* s = findSource(dataType))
        return s->cls;
    return DataClass::Neither;
}

void TGenServer::RoundTimeTag(qint32 seconds, QString& timeTag) {
    // Zero means no rounding, and returning here also avoids a modulo by zero.
    if (seconds == 0)
        return;
    qint32 t = 0;
    if (!ScanText(timeTag, "%j", {&t}))
        return;
    // A positive value rounds down and a negative one rounds up to a multiple of its magnitude.
    // Widening to 64 bits keeps the negation of the smallest qint32 in range.
    const qint64 m = seconds < 0 ? -qint64(seconds) : qint64(seconds);
    // The double modulo keeps r non-negative for negative tags. For t=1000 and seconds=300, r=100
    // and u=900. For seconds=-300, u becomes 1200.
    const qint64 r = ((qint64(t) % m) + m) % m;
    qint64 u = qint64(t) - r; // down
    if (seconds < 0 && r != 0)
        u += m; // up to the next multiple
    // A result below zero or above the qint32 range leaves the tag unchanged. For example, t=-100
    // with m=300 gives r=200 and u=-300.
    if (u < 0 || u > std::numeric_limits<qint32>::max())
        return;
    timeTag = FormatText("%j", {qint32(u)});
}

void TGenServer::AppendLine(QString& text, const QString& line) {
    // CRLF goes only between lines, never before the first or after the last.
    if (!text.isEmpty())
        text += u"\r\n"_s;
    text += line;
}

// ---- Setup look-ups ---------------------------------------------------------

void TGenServer::OnSetupEvent(const SetupEvent& event) {
    // Only reload, replace and change events clear the caches. Other events leave them as they
    // are.
    switch (SetupEventId(event.dispId)) {
    case SetupEventId::SetupReloaded:
    case SetupEventId::SetupReplaced:
    case SetupEventId::SetupChanged:
        RefreshSetup();
        break;
    default:
        break;
    }
}

void TGenServer::RefreshSetup() {
    QMutexLocker lock(&m_cacheMutex);
    // Both caches are cleared, and the generation is raised so that look-ups still in flight do
    // not insert answers from the old setup.
    m_cache.clear();
    m_ruleCache.clear();
    ++m_generation;
}

quint64 TGenServer::setupGeneration() {
    QMutexLocker lock(&m_cacheMutex);
    return m_generation;
}

QString TGenServer::LookupValue(const QString& keyPath, bool* failed) {
    if (failed)
        *failed = false;
    // Only the cache key is lower-cased; the server receives keyPath as given.
    const QString key = asciiLower(keyPath);
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_cacheMutex);
        if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
            return *it;
        generation = m_generation;
    }
    // Without a setup server the result is kError, with failed left false. storeRule therefore
    // caches the rule it built from its starting values.
    if (!m_setup)
        return kError;
    Result<QString> r = Error{};
    {
        // The server call holds m_callMutex rather than m_cacheMutex, so cache hits in other
        // threads are not held up by a slow call.
        QMutexLocker call(&m_callMutex);
        r = m_setup->GetValue(keyPath);
    }
    if (!r.ok()) {
        if (failed)
            *failed = true;
        return kError; // not cached: the next look-up asks again
    }
    QMutexLocker lock(&m_cacheMutex);
    // The answer is cached only if no refresh happened since the cache miss. Otherwise it is
    // returned but not cached.
    if (generation == m_generation)
        m_cache.insert(key, *r);
    return *r;
}

TGenServer::StoreRule TGenServer::storeRule(const QString& station, const QString& sensor) {
    QString key;
    key.reserve(station.size() + sensor.size() + 1);
    key += station;
    key += u':';
    key += sensor;
    // Station and sensor join as "station:sensor" in lower case, so "A1" and "a1" share a rule.
    key = asciiLower(key);
    {
        QMutexLocker lock(&m_cacheMutex);
        if (auto it = m_ruleCache.constFind(key); it != m_ruleCache.constEnd())
            return *it;
    }
    const QString prefix = u"Sensor:"_s + station + u':' + sensor + u',';
    bool failedAny = false;
    // A setting that answers kError is treated as absent, and a failed server call marks the whole
    // rule as not cacheable.
    auto read = [&](const char* name) -> std::optional<QString> {
        bool failed = false;
        const QString answer = LookupValue(prefix + QLatin1StringView(name), &failed);
        failedAny = failedAny || failed;
        if (answer == kError)
            return std::nullopt;
        return answer;
    };
    quint64 generation = 0;
    {
        QMutexLocker lock(&m_cacheMutex);
        // The generation is read before the three look-ups, so a refresh during them keeps this
        // rule out of the cache.
        generation = m_generation;
    }
    StoreRule rule;
    // The enable flag ("Enable" reaches the sensor's Enabled field).
    if (const auto text = read("Enable"))
        ScanText(text->trimmed(), "%b", {&rule.enabled});
    if (const auto text = read("RoundOffTime"))
        rule.roundOff = readDuration(*text);
    if (const auto text = read("DataStoreInterval"))
        rule.interval = readDuration(*text);
    // After any failed call the rule is returned uncached, so the next value asks the server
    // again.
    if (!failedAny) {
        QMutexLocker lock(&m_cacheMutex);
        if (generation == m_generation)
            m_ruleCache.insert(key, rule);
    }
    return rule;
}

std::optional<QString> TGenServer::SensorSetting(const QString& station, const QString& sensor,
                                                 const char* name) {
    // Only the raw value is cached, by LookupValue. A server failure and a missing setting both
    // come back as nullopt.
    const QString answer =
        LookupValue(u"Sensor:"_s + station + u':' + sensor + u',' + QLatin1StringView(name));
    if (answer == kError)
        return std::nullopt;
    return answer;
}

void TGenServer::TakeSelectionLists() {
    // The lists come from the group setup copied at construction and are taken only on Connect.
    m_realtimeList = m_group.RealtimeSensors;
    m_timetagList = m_group.TimetagSensors;
}

// ---- Operations -------------------------------------------------------------

bool TGenServer::IsConnected() { return true; }
void TGenServer::SetOutputName(const QString&) {}
// The paused flag is recorded here and nothing else in this class reads it.
void TGenServer::SetPaused(bool paused) { m_paused = paused; }
void TGenServer::Initialize() {}

bool TGenServer::Connect(const QString&, QString& err) {
    TakeSelectionLists();
    err.clear();
    return true;
}

bool TGenServer::ShouldStore(const QString& dataType, const QString& station,
                             const QString& sensor, QString& timeTag) {
    // An empty station or sensor is never stored.
    if (station.isEmpty() || sensor.isEmpty())
        return false;
    const DataClass cls = ClassifyDataType(dataType);
    const QString star = u"*"_s;
    // A "*" entry selects every sensor of the matching class. An explicit "station.sensor" entry
    // counts in either list, whatever the data type's class. A positive ListIndex means the item
    // is present.
    bool selected = (cls == DataClass::Realtime && ListIndex(star, m_realtimeList) > 0) ||
                    (cls == DataClass::Timetagged && ListIndex(star, m_timetagList) > 0);
    if (!selected) {
        const QString item = FormatText("%p.%p", {station, sensor});
        selected = ListIndex(item, m_realtimeList) > 0 || ListIndex(item, m_timetagList) > 0;
    }
    if (!selected)
        return false;

    const StoreRule rule = storeRule(station, sensor);
    if (!rule.enabled)
        return false;

    // Round-off: any failure leaves the time tag as it came.
    if (rule.roundOff && *rule.roundOff != 0)
        RoundTimeTag(*rule.roundOff, timeTag);

    // Storage interval. An interval that reads as zero, or does not read,
    // means none: a value is never lost to a setting we cannot interpret.
    const auto& interval = rule.interval;
    if (!interval || *interval == 0)
        return true;
    qint32 t = 0;
    if (!ScanText(timeTag, "%j", {&t}))
        return true; // the store itself reports a time tag it cannot read
    // A value is kept only on an interval boundary: with an interval of 900, t=1800 is stored and
    // t=1850 is not.
    return qint64(t) % qint64(*interval) == 0;
}

// Store operations from here on report success without writing anything. CreateStore reports 1.
int TGenServer::CreateStore(const QString&, const QString&, bool) { return 1; }
bool TGenServer::Reconnect(QString&) { return true; }
bool TGenServer::Disconnect() { return true; }
bool TGenServer::DeleteStore(const QString&, int) { return true; }
bool TGenServer::StoreExists(const QString&) { return true; }

bool TGenServer::ReadValue(const QString&, const QString&, QString&, QString&, QString&, bool,
                           const QString&, const QString&) {
    return true;
}

bool TGenServer::StoreValue(const QString&, const QString&, QString&, QString&, bool,
                            const QString&, const QString&, const QString&) {
    return true;
}

bool TGenServer::StoreAlarmFlag(const QString&, const QString&, QString&, QString&, bool,
                                const QString&, const QString&, const QString&) {
    return true;
}

bool TGenServer::StoreGoesQuality(const QString&, const QString&, QString&, QString&,
                                  const QString&, const QString&) {
    return true;
}

bool TGenServer::StoreRtuQuality(const QString&, QString&, QString&, const QString&,
                                 const QString&) {
    return true;
}

bool TGenServer::StoreBatteryVoltage(const QString&, const QString&, QString&, QString&,
                                     const QString&, const QString&) {
    return true;
}

bool TGenServer::Reserved(int, int, const QString&, const QString&) { return true; }
bool TGenServer::UpdateLastUpdate(const QString&, qint32, QString&, QString&) { return true; }

bool TGenServer::UpdateLastValue(const QString&, const QString&, bool, const QString&,
                                 const QString&) {
    return true;
}

bool TGenServer::UpdateLastPoll(const QString&, qint32, QString&, QString&) { return true; }

bool TGenServer::StoreRoute(const QString&, const QString&, QString&, QString&, const QString&) {
    return true;
}

bool TGenServer::StoreLogMessage(const QString&, qint32, QString&, QString&, const QString&) {
    return true;
}

// List queries return empty lists with success.
bool TGenServer::GetStoreList(bool, QStringList& list) {
    list.clear();
    return true;
}

bool TGenServer::GetSensorList(const QString&, bool, QStringList& list) {
    list.clear();
    return true;
}

bool TGenServer::ReadStoreData(const QString&, const QString&, QString& text1, QString& text2,
                               StoreDataBuffer&) {
    text1.clear();
    text2.clear();
    return true;
}

bool TGenServer::WriteStoreData(const QString&, const QString&, QString& text1, QString& text2,
                                StoreDataBuffer&) {
    text1.clear();
    text2.clear();
    return true;
}

bool TGenServer::ArchiveStoreStart(const QString&, const QString&) { return true; }
bool TGenServer::MoveStoreStart(const QString&, const QString&) { return true; }

void TGenServer::GetSensorInfoList(const QString&, QStringList&, QString& text) { text.clear(); }

bool TGenServer::GetStoreInfo(const QString&, bool, QString& text) {
    text.clear();
    return true;
}

bool TGenServer::SaveStoreLayout(const QString&, const QString&) { return true; }

int TGenServer::GetRightDigits(const QString& station, const QString& sensor) {
    // Any answer that is not an integer, kError included, gives 2 digits.
    const QString answer = LookupValue(u"Sensor:"_s + station + u':' + sensor + u",RightDigits"_s);
    bool ok = false;
    const int digits = answer.trimmed().toInt(&ok);
    return ok ? digits : 2;
}

bool TGenServer::IsStationEnabled(const QString& station) {
    // Only an answer that KeyEquals matches with "YES" counts as enabled, so kError and a missing
    // setup give false.
    return KeyEquals(LookupValue(u"STATION:"_s + station + u",Enabled"_s).trimmed(), "YES");
}

bool TGenServer::IsSensorEnabled(const QString& station, const QString& sensor) {
    // Uses the same rule as stations, applied to the sensor's Enabled setting.
    return KeyEquals(
        LookupValue(u"Sensor:"_s + station + u':' + sensor + u",Enabled"_s).trimmed(), "YES");
}

void TGenServer::GetDataTable(const QString&, const QString&, QString& table, bool) {
    table.clear();
}

bool TGenServer::StoreCurrentValue(const QString&, const QString&, QString&, QString&, bool,
                                   const QString&) {
    return true;
}

bool TGenServer::StoreDataLine(const QString&, const QString&, QString&, QString&, bool,
                               const QString&) {
    return true;
}

bool TGenServer::StoreQualifiedLine(const QString&, const QString&, QString&, QString&, bool,
                                    bool, const QString&) {
    return true;
}

bool TGenServer::PurgeOldData(QString&, QString&) { return true; }

void TGenServer::GetRatingTable(const QString&, const QString&, QString& table) { table.clear(); }
// Calibration and numeric queries answer zero for every station and sensor.
float TGenServer::GetShift(const QString&, const QString&) { return 0; }
float TGenServer::GetOffset(const QString&, const QString&) { return 0; }
float TGenServer::GetElevation(const QString&) { return 0; }
float TGenServer::GetStationCoefficient(const QString&, int) { return 0; }
float TGenServer::GetSensorCoefficient(const QString&, const QString&, int) { return 0; }
float TGenServer::GetStationNumber(const QString&, int) { return 0; }
float TGenServer::GetSensorNumber(const QString&, const QString&, int) { return 0; }
// Every sensor is reported active, and the text argument is left untouched.
bool TGenServer::IsSensorActive(const QString&, const QString&, QString&) { return true; }

// Setup load, save and delete calls clear their log and error text and report success. They do not
// touch the setup records passed in.
bool TGenServer::LoadStationSetup(const QString&, TStationSetup&, QString& err) {
    err.clear();
    return true;
}

bool TGenServer::SaveStationSetup(const TStationSetup&, QString& log, QString& err) {
    log.clear();
    err.clear();
    return true;
}

bool TGenServer::DeleteStationSetup(const QString&, QString& log, QString& err) {
    log.clear();
    err.clear();
    return true;
}

bool TGenServer::LoadSensorSetup(const QString&, const QString&, QString& err, TSensorSetup&) {
    err.clear();
    return true;
}

bool TGenServer::SaveSensorSetup(const TSensorSetup&, QString& log, QString& err) {
    log.clear();
    err.clear();
    return true;
}

bool TGenServer::DeleteSensorSetup(const QString&, const QString&, QString& log, QString& err) {
    log.clear();
    err.clear();
    return true;
}

bool TGenServer::GetPollGroupList(bool, QStringList& list) {
    list.clear();
    return true;
}

bool TGenServer::LoadPollGroupSetup(const QString&, TPollGroupSetup&, QString& err) {
    err.clear();
    return true;
}

bool TGenServer::SavePollGroupSetup(const TPollGroupSetup&, QString& log, QString& err) {
    log.clear();
    err.clear();
    return true;
}

bool TGenServer::DeletePollGroupSetup(const QString&, QString& log, QString& err) {
    log.clear();
    err.clear();
    return true;
}

bool TGenServer::LoadSensorDecodeSetup(const QString&, const QString&, QString& err,
                                       TSensorDecodeSetup&, const QString&, int) {
    err.clear();
    return true;
}

bool TGenServer::SaveSensorDecodeSetup(const TSensorDecodeSetup&, const QString&, QString& log,
                                       QString& err) {
    log.clear();
    err.clear();
    return true;
}

bool TGenServer::DeleteSensorDecodeSetup(const QString&, const QString&, QString& log,
                                         QString& err, int, const QString&) {
    log.clear();
    err.clear();
    return true;
}

// No decode sequence numbers exist here, so the maximum is 0.
int TGenServer::GetMaxDecodeSeqNum(const QString&, const QString&, const QString&) { return 0; }

bool TGenServer::GetDecodeTopics(const QString&, const QString&, QString& err, QStringList&) {
    err.clear();
    return true;
}

bool TGenServer::GetRecordIdList(const QString&, QStringList&, QString& err) {
    err.clear();
    return true;
}

bool TGenServer::GetRecordIdSensors(const QString&, const QString&, QString& err, QString&) {
    err.clear();
    return true;
}

bool TGenServer::SaveRecordIdSensors(const QString&, const QString&, QString& log, QString& err,
                                     const QString&) {
    log.clear();
    err.clear();
    return true;
}

bool TGenServer::DeleteRecordId(const QString&, const QString&, QString& log, QString& err) {
    log.clear();
    err.clear();
    return true;
}

bool TGenServer::GetTemplateStations(int, QStringList& list) {
    list.clear();
    return true;
}

bool TGenServer::SetTemplateFlag(const QString&, int) { return true; }
bool TGenServer::ResetTemplateFlag(const QString&) { return true; }
bool TGenServer::DetachTemplate(const QString&, const QString&) { return true; }
bool TGenServer::ReleaseTemplate(const QString&) { return true; }
bool TGenServer::SaveTemplateStation(const TStationSetup&) { return true; }
bool TGenServer::SaveTemplateSensor(const TSensorSetup&) { return true; }

bool TGenServer::CopyTemplate(const QString&, const QString&, const QString&, QString& err, int) {
    err.clear();
    return true;
}

bool TGenServer::GetDecodeSeqNums(const QString&, const QString&, QString& err, QStringList&,
                                  const QString&) {
    err.clear();
    return true;
}

bool TGenServer::ClearDecodeTemplate(const QString&, const QString&, QString& err) {
    err.clear();
    return true;
}

bool TGenServer::DeleteTopicDecodeLines(const QString&, const QString&, QString& log,
                                        QString& err, const QString&) {
    log.clear();
    err.clear();
    return true;
}

bool TGenServer::PropagateTemplateSensor(const QString&, const QString&, QString& err, bool, int,
                                         QStringList&) {
    err.clear();
    return true;
}

bool TGenServer::RemoveTemplateDecodeLine(const QString&, const QString&, const QString&, int,
                                          QString& err, QStringList&) {
    err.clear();
    return true;
}

// The version check always passes.
bool TGenServer::CheckVersion() { return true; }

} // namespace qv
