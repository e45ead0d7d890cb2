/*
 * Keeps the whole setup in one Data object behind m_mutex and serves the setup server's operations
 * on it. Each operation runs its body through run(); a changing operation first validates its
 * input, then calls commit(), which writes the change (version, operation number, arguments, time)
 * to the change sink and only then applies it, queuing events in m_pending. Once the outermost
 * run() has released the lock, deliver() passes the queued events to the event sink. ApplyChange
 * replays a recorded change through dispatch() with m_replaying set, so it is neither recorded
 * again nor announced. ApplyBatch runs many entries on a saved copy and keeps all or none, and the
 * control operations call their handler outside the lock.
 */
#include "setup/SetupStore.h"

#include "setup/IndexTables.h"
#include "setup/SetupBatch.h"
#include "setup/Names.h"
#include "setup/SetupStoreData.h"
#include "setup/Templates.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/QVEncrypt.h"

#include <QDataStream>
#include <QDir>

namespace qv {

namespace {

// The client id of the operation running on this thread, set and restored by CallerScope; being
// per thread, clients served on different threads each tag their own events.
thread_local QString t_caller;
thread_local bool t_hasCaller = false;

// First byte of every recorded change; ApplyChange refuses any other value, so a change to the
// recorded layout needs a new number here.
constexpr quint8 kChangeVersion = 1;

// The id put first in every event built by event(); "0" when no CallerScope is active on this
// thread, the same id ShutdownApplications uses for the server itself.
QString senderId() {
    return t_hasCaller ? t_caller : QStringLiteral("0");
}

Error notFound(const QString& what, const QString& name) {
    return Error{QStringLiteral("%1 \"%2\" does not exist").arg(what, name)};
}

// Returned before commit(), so a record that FromArray rejects leaves the store unchanged and
// nothing is recorded.
Error badRecord(const char* record) {
    return Error{QStringLiteral("The %1 record is missing elements or holds an element of the "
                                "wrong type; nothing was stored")
                     .arg(QLatin1StringView(record))};
}

// The desktop lists the channel and demodulator tables as "-CHANNEL,*" and
// "-DEMOD,*": those names stand for the sections "Channel" and "DEMOD".
QString TableSection(const QString& section) {
    // KeyEquals is the case-insensitive key comparison, so "-channel" maps to "Channel" as well;
    // any other section, with or without a leading dash, comes back unchanged.
    if (section.startsWith(u'-')) {
        if (KeyEquals(QStringView(section).mid(1), u"CHANNEL"))
            return QStringLiteral("Channel");
        if (KeyEquals(QStringView(section).mid(1), u"DEMOD"))
            return QStringLiteral("DEMOD");
    }
    return section;
}

// Only the section part before the first comma is mapped. Example: "-DEMOD,Freq" has its comma at
// 6, section "-DEMOD" maps to "DEMOD", giving "DEMOD,Freq"; "-CHANNEL" alone gives "Channel".
QString TablePath(const QString& keyPath) {
    const qsizetype comma = keyPath.indexOf(u',');
    const QString section = comma < 0 ? keyPath : keyPath.left(comma);
    const QString mapped = TableSection(section);
    // Unmapped sections return the caller's text itself, with no rebuilt string.
    if (mapped == section)
        return keyPath;
    return comma < 0 ? mapped : mapped + keyPath.mid(comma);
}

// Puts the current thread's caller before the extra arguments, so args[0] is always the sender's
// id as SetupEvent requires.
SetupEvent event(SetupEventId id, QStringList more = {}) {
    SetupEvent e;
    e.dispId = int(id);
    e.args = QStringList{senderId()} + more;
    return e;
}

// Strips a case-insensitive prefix ("Station:") from a request; the text as
// it stands when it does not carry the prefix.
QString stripPrefix(const QString& request, QLatin1StringView prefix) {
    // The size check keeps a request shorter than the prefix as it stands. Example:
    // "station:North" gives "North", and "North" gives "North".
    if (request.size() >= prefix.size() &&
        KeyEquals(QStringView(request).left(prefix.size()), QString(prefix)))
        return request.mid(prefix.size());
    return request;
}

// Accepts only a number in [lo, hi] written in its plain decimal form: the round trip through
// QString::number rejects "07" or "+7", because 7 prints back as "7".
bool isGroupNumber(const QString& name, int lo, int hi) {
    bool ok = false;
    const int n = name.toInt(&ok);
    return ok && n >= lo && n <= hi && QString::number(n) == name;
}


// The access code behind a SetLogin argument: the sealed form a desktop
// sends, or a plain code of digits as it stands.
QString plainAccessCode(const QString& code) {
    // An empty stored code reads back as empty.
    if (code.isEmpty())
        return QString();
    const QByteArray sealed = TXEncrypt::FromText(code);
    // Only text that decodes to exactly the sealed size is tried as a sealed code; when Open fails
    // the text falls through to the digit test below.
    if (sealed.size() == TXEncrypt::kSealedSize) {
        QString text;
        if (TXEncrypt().Open(sealed, text))
            return text;
    }
    // Anything that is neither an openable sealed code nor all digits yields an empty code.
    for (QChar c : code) {
        if (c < u'0' || c > u'9')
            return QString();
    }
    return code;
}

} // namespace

// ---------------------------------------------------------------------------
// Names

Status CheckItemName(const QString& kind, const QString& name) {
    // Rules for a new name of any kind: not blank, no leading or trailing blank, no comma or colon
    // (they split "Section,Key" paths, lists and prefixes such as "Station:"), and no control
    // character (codes below 32 and 127). The empty Status at the end means success.
    if (name.trimmed().isEmpty())
        return Error{QStringLiteral("The %1 name is empty").arg(kind)};
    if (name != name.trimmed())
        return Error{QStringLiteral("The %1 name \"%2\" begins or ends with a blank").arg(kind, name)};
    for (QChar c : name) {
        if (c == u',' || c == u':')
            return Error{QStringLiteral("The %1 name \"%2\" holds \"%3\", which separates the "
                                        "parts of a key path or a list")
                             .arg(kind, name, QString(c))};
        if (c.unicode() < 32 || c.unicode() == 127)
            return Error{QStringLiteral("The %1 name \"%2\" holds a control character")
                             .arg(kind, name.toHtmlEscaped())};
    }
    return {};
}

// A template as the operations take it: its name, or a station's
// reference to it ("STATION:" + name).
static QString TemplateArg(const QString& templ) {
    // The "STATION:" prefix is matched without regard to case after trimming; any other text is
    // only trimmed.
    const QString t = templ.trimmed();
    if (t.startsWith(QLatin1String("STATION:"), Qt::CaseInsensitive))
        return TemplateOfStationRef(t);
    return t;
}

// True when key is the sensor's own name or that name followed by "-" and one or more digits.
// Example for sensor "WS": "ws" and "WS-2" belong; "WS-" is too short (the +2 demands at least one
// digit), and "WS-2a" and "WSX" fail.
bool SchemeKeyBelongsTo(const QString& key, const QString& sensor) {
    if (KeyEquals(key, sensor))
        return true;
    if (key.size() < sensor.size() + 2 || !KeyEquals(QStringView(key).left(sensor.size()), sensor))
        return false;
    if (key.at(sensor.size()) != u'-')
        return false;
    for (qsizetype i = sensor.size() + 1; i < key.size(); ++i) {
        if (key.at(i) < u'0' || key.at(i) > u'9')
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Caller scope

SetupStore::CallerScope::CallerScope(const QString& clientId)
    : m_previous(t_hasCaller ? t_caller : QString()) {
    // The previous caller is kept so scopes nest: an inner scope restores the outer id when it
    // ends, and the outermost restores "no caller".
    m_hadPrevious = t_hasCaller;
    t_caller = clientId;
    t_hasCaller = true;
}

SetupStore::CallerScope::~CallerScope() {
    t_caller = m_previous;
    t_hasCaller = m_hadPrevious;
}

// The id that events raised now on this thread will carry, "0" outside any CallerScope.
QString SetupStore::currentCaller() {
    return senderId();
}

// ---------------------------------------------------------------------------
// Construction and hooks

SetupStore::SetupStore(const QString& homeDir) : d(std::make_unique<Data>()) {
    // An empty home directory means the process's current directory; the trailing slash is added
    // so file paths can be made by appending a name.
    QString home = homeDir.isEmpty() ? QDir::currentPath() : homeDir;
    if (!home.endsWith(u'/'))
        home += u'/';
    d->homeDir = home;
    d->reset();
}

SetupStore::~SetupStore() = default;

void SetupStore::setEventSink(EventSink sink) {
    // The sinks and handlers are swapped under the same lock under which deliver(), commit() and
    // control() read them.
    std::lock_guard g(m_mutex);
    m_eventSink = std::move(sink);
}

void SetupStore::setChangeSink(ChangeSink sink) {
    std::lock_guard g(m_mutex);
    m_changeSink = std::move(sink);
}

void SetupStore::setSaveHandler(SaveHandler handler) {
    std::lock_guard g(m_mutex);
    m_saveHandler = std::move(handler);
}

void SetupStore::setControlHandler(ControlHandler handler) {
    std::lock_guard g(m_mutex);
    m_controlHandler = std::move(handler);
}

QString SetupStore::homeDir() const {
    std::lock_guard g(m_mutex);
    return d->homeDir;
}

void SetupStore::setIniFileName(const QString& path) {
    std::lock_guard g(m_mutex);
    // Kept in two places: the store's own field and the general record's IniFileName.
    d->iniFileName = path;
    d->general.IniFileName = path;
}

int SetupStore::stationCount() const {
    std::lock_guard g(m_mutex);
    return int(d->stations.size());
}

int SetupStore::sensorCount() const {
    std::lock_guard g(m_mutex);
    // Sums every station's sensor list; stations without sensors add nothing.
    qsizetype n = 0;
    for (const auto& s : d->sensors)
        n += s.size();
    return int(n);
}

void SetupStore::Clear() {
    std::lock_guard g(m_mutex);
    // reset() clears the ini file name too, so it is saved first and written back to both places.
    const QString ini = d->iniFileName;
    d->reset();
    d->iniFileName = ini;
    d->general.IniFileName = ini;
}

// ---------------------------------------------------------------------------
// Changes: journal, apply, events

Status SetupStore::commit(SetupOp op, const QVariantList& args, const Mutation& apply) {
    // The change is recorded before it is applied: if the sink refuses it, apply never runs and
    // the store stays as it was. During a replay, or with no sink set, the change is only applied.
    if (!m_replaying && m_changeSink) {
        QByteArray change;
        QDataStream out(&change, QIODevice::WriteOnly);
        // The fixed stream version must match the one ApplyChange and ApplyBatch use, or recorded
        // changes would not read back.
        out.setVersion(QDataStream::Qt_6_0);
        // The time goes with the change, so defaults that take "now" (a record
        // created by a single key) come back the same when it is replayed.
        out << kChangeVersion << qint32(op) << args << qint32(NowSeconds());
        Status s = m_changeSink(change);
        if (!s)
            return Error{QStringLiteral("The change could not be recorded: %1").arg(s.error())};
    }
    // The mutation appends its events to m_pending; run() hands them out later.
    apply(m_pending);
    return {};
}

void SetupStore::deliver(const QList<SetupEvent>& events) {
    // The sink is copied under the lock and called after it is released, so a sink that calls back
    // into the store is not held up on m_mutex. Replayed operations reach run() from ApplyChange,
    // which does not raise m_depth itself, so their events are swapped out by that nested run and
    // dropped here.
    EventSink sink;
    {
        std::lock_guard g(m_mutex);
        if (m_replaying)
            return;
        sink = m_eventSink;
    }
    if (!sink)
        return;
    for (const SetupEvent& e : events)
        sink(e);
}

// Runs one operation under the lock; events it raised go out afterwards,
// once the outermost operation has let go of the lock.
template <class F>
auto SetupStore::run(F&& body) -> decltype(body()) {
    // m_depth counts the operations nested on the thread holding the lock (ApplyBatch calling
    // WriteKey, a batch entry calling dispatch). Only the outermost one takes the queued events: a
    // batch at depth 1 with a WriteKey inside at depth 2 delivers nothing until the batch itself
    // returns to 0.
    QList<SetupEvent> events;
    auto result = [&] {
        std::lock_guard g(m_mutex);
        ++m_depth;
        auto r = body();
        if (--m_depth == 0)
            events.swap(m_pending);
        return r;
    }();
    // The lock_guard lived only inside the lambda, so events go out with the store unlocked.
    if (!events.isEmpty())
        deliver(events);
    return result;
}

Status SetupStore::ApplyChange(const QByteArray& change) {
    // A change written without the trailing time is still accepted; only a bad header or a
    // different version is refused.
    QDataStream in(change);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0;
    qint32 op = -1;
    QVariantList args;
    in >> version >> op >> args;
    if (in.status() != QDataStream::Ok || version != kChangeVersion)
        return Error{QStringLiteral("A recorded change cannot be read")};
    qint32 when = 0;
    // The time is optional; when present it feeds d->replayTime so defaults that take "now" get
    // the recorded time instead.
    const bool hasTime = !in.atEnd();
    if (hasTime)
        in >> when;
    std::lock_guard g(m_mutex);
    // With m_replaying set, commit() does not record the change again and deliver() drops its
    // events; the operation's own checks still run and can refuse it.
    m_replaying = true;
    if (hasTime && in.status() == QDataStream::Ok)
        d->replayTime = when;
    Status s = dispatch(SetupOp(op), args);
    // Cleared right after the one operation so later live operations use the real clock again.
    d->replayTime.reset();
    m_replaying = false;
    // Events left over from the replay are discarded, so nothing raised during it is delivered
    // later.
    m_pending.clear();
    return s;
}

Status SetupStore::dispatch(SetupOp op, const QVariantList& a) {
    // Missing arguments turn into an empty string or a null QVariant rather than an error; a
    // WriteKey change with only two arguments writes an empty value.
    auto s = [&](int i) { return i < a.size() ? a.at(i).toString() : QString(); };
    auto v = [&](int i) { return i < a.size() ? a.at(i) : QVariant(); };
    // A recorded batch is rebuilt from its arguments and run as a whole through ApplyBatch.
    if (qint32(op) == kApplyBatchOp) {
        auto b = BatchFromArgs(a);
        if (!b)
            return Error{b.error()};
        return ApplyBatch(*b);
    }
    // Only operations that change the setup are listed; reads, summaries and control operations
    // fall to the default and are refused.
    switch (op) {
    case SetupOp::PutGeneralSetup: return PutGeneralSetup(v(0));
    case SetupOp::PutRTUServerSetup: return PutRTUServerSetup(v(0));
    case SetupOp::PutStationSetup: return PutStationSetup(s(0), v(1));
    case SetupOp::PutSensorSetup: return PutSensorSetup(s(0), s(1), v(2));
    case SetupOp::PutComSetup: return PutComSetup(s(0), v(1));
    case SetupOp::PutDecoderSetup: return PutDecoderSetup(v(0));
    case SetupOp::PutMuxSetup: return PutMuxSetup(s(0), v(1));
    case SetupOp::PutSensorDecodeSetup: return PutSensorDecodeSetup(s(0), s(1), s(2), v(3));
    case SetupOp::DeleteKey: return DeleteKey(s(0), s(1));
    case SetupOp::WriteKey: return WriteKey(s(0), s(1), s(2));
    case SetupOp::SetValue: return SetValue(s(0), s(1));
    case SetupOp::PutPollGroupSetup: return PutPollGroupSetup(s(0), v(1));
    case SetupOp::PutDataServerSetup: return PutDataServerSetup(v(0));
    case SetupOp::DeleteStation: return DeleteStation(s(0));
    case SetupOp::DeleteSensor: return DeleteSensor(s(0), s(1));
    case SetupOp::DeleteComPort: return DeleteComPort(s(0));
    case SetupOp::UnassignTemplate: return UnassignTemplate(s(0), s(1));
    case SetupOp::RenameComPort: return RenameComPort(s(0), s(1));
    case SetupOp::SetLogin: return SetLogin(s(0), s(1), s(2));
    case SetupOp::PutDataStoreGroupSetup: return PutDataStoreGroupSetup(s(0), v(1));
    case SetupOp::AssignTemplate: return AssignTemplate(s(0), s(1));
    case SetupOp::PutDDSSetup: return PutDDSSetup(v(0));
    case SetupOp::PutLinkSetup: return PutLinkSetup(v(0));
    case SetupOp::RenameStation: return RenameStation(s(0), s(1));
    default:
        return Error{QStringLiteral("Operation %1 is not a recorded change").arg(int(op))};
    }
}

// ---------------------------------------------------------------------------
// Application records

namespace {
template <class R>
Result<QVariant> toVariant(const R& rec) {
    // The record's fields in the order of its field table, wrapped as a QVariantList inside a
    // QVariant.
    return QVariant(ToArray(rec));
}
} // namespace

Result<QVariant> SetupStore::GetGeneralSetup() {
    return run([&] { return toVariant(d->general); });
}
Result<QVariant> SetupStore::GetRTUServerSetup() {
    return run([&] { return toVariant(d->rtu); });
}
Result<QVariant> SetupStore::GetDataServerSetup() {
    return run([&] { return toVariant(d->dataServer); });
}
Result<QVariant> SetupStore::GetDecoderSetup() {
    return run([&] { return toVariant(d->decoder); });
}
// The mux name is ignored: there is one mux record whatever name is asked for.
Result<QVariant> SetupStore::GetMuxSetup(const QString&) {
    return run([&] { return toVariant(d->mux); });
}
Result<QVariant> SetupStore::GetDDSSetup() {
    return run([&] { return toVariant(d->dds); });
}
Result<QVariant> SetupStore::GetLinkSetup() {
    return run([&] { return toVariant(d->link); });
}

template <class R>
Status SetupStore::putSingleton(SetupOp op, const char* what, R& target, const QVariant& rec,
                                QVariantList args, SetupEventId ev) {
    // Parsing starts from a copy of the stored record and writes back only after FromArray accepts
    // it and commit() succeeds, so a rejected record leaves target untouched.
    return run([&]() -> Status {
        R r = target;
        if (!FromArray(rec, r))
            return badRecord(what);
        return commit(op, args, [&](QList<SetupEvent>& events) {
            target = r;
            d->pinIniFileName();
            events << event(ev);
        });
    });
}

// The general setup has no event of its own and raises Notice.
Status SetupStore::PutGeneralSetup(const QVariant& rec) {
    return putSingleton(SetupOp::PutGeneralSetup, "general setup", d->general, rec, {rec},
                        SetupEventId::Notice);
}
Status SetupStore::PutRTUServerSetup(const QVariant& rec) {
    return putSingleton(SetupOp::PutRTUServerSetup, "RTU server setup", d->rtu, rec, {rec},
                        SetupEventId::RtuChanged);
}
Status SetupStore::PutDataServerSetup(const QVariant& rec) {
    return putSingleton(SetupOp::PutDataServerSetup, "data server setup", d->dataServer, rec,
                        {rec}, SetupEventId::Notice);
}
Status SetupStore::PutDecoderSetup(const QVariant& rec) {
    return putSingleton(SetupOp::PutDecoderSetup, "decoder setup", d->decoder, rec, {rec},
                        SetupEventId::DecoderChanged);
}
// The mux name goes into the recorded arguments so a replay calls this with the same two values,
// though only the single d->mux record is written.
Status SetupStore::PutMuxSetup(const QString& mux, const QVariant& rec) {
    return putSingleton(SetupOp::PutMuxSetup, "mux setup", d->mux, rec, {mux, rec},
                        SetupEventId::MuxChanged);
}
Status SetupStore::PutDDSSetup(const QVariant& rec) {
    return putSingleton(SetupOp::PutDDSSetup, "DDS setup", d->dds, rec, {rec},
                        SetupEventId::DdsChanged);
}
Status SetupStore::PutLinkSetup(const QVariant& rec) {
    return putSingleton(SetupOp::PutLinkSetup, "link server setup", d->link, rec, {rec},
                        SetupEventId::LinkChanged);
}

// ---------------------------------------------------------------------------
// Stations, sensors, decoding schemes

Result<QVariant> SetupStore::GetStationSetup(const QString& station) {
    return run([&]() -> Result<QVariant> {
        // An unknown station is not an error: it reads as a null QVariant, the form of a record
        // that does not exist.
        const auto* s = d->station(station);
        return s ? QVariant(ToArray(s->rec)) : QVariant();
    });
}

Status SetupStore::PutStationSetup(const QString& station, const QVariant& rec) {
    return run([&]() -> Status {
        // The record is parsed over the station's defaults, not over a stored record, so a Put
        // always replaces the whole record.
        TStationSetup r = DefaultStation(station);
        if (!FromArray(rec, r))
            return badRecord("station");
        // Name rules apply only to a new station; a station already stored can be written again
        // even if its name would fail the checks.
        if (!d->station(station)) {
            if (Status s = CheckStationName(station); !s)
                return s;
        }
        return commit(SetupOp::PutStationSetup, {station, rec}, [&](QList<SetupEvent>& events) {
            d->putStation(station, r);
            events << event(SetupEventId::Notice);
        });
    });
}

Result<QVariant> SetupStore::GetSensorSetup(const QString& station, const QString& sensor) {
    return run([&]() -> Result<QVariant> {
        // An unknown sensor or station reads as a null QVariant.
        const auto* s = d->sensor(station, sensor);
        return s ? QVariant(ToArray(s->rec())) : QVariant();
    });
}

Status SetupStore::PutSensorSetup(const QString& station, const QString& sensor,
                                  const QVariant& rec) {
    return run([&]() -> Status {
        TSensorSetup r = DefaultSensor(station, sensor);
        if (!FromArray(rec, r))
            return badRecord("sensor");
        // For a new sensor, besides the two name checks, the store looks for a clash with existing
        // decoding scheme keys.
        if (!d->sensor(station, sensor)) {
            if (Status s = CheckStationName(station); !s)
                return s;
            if (Status s = CheckSensorName(sensor); !s)
                return s;
            if (Status s = d->checkSchemeKeyClash(station, sensor); !s)
                return s;
        }
        return commit(SetupOp::PutSensorSetup, {station, sensor, rec},
                      [&](QList<SetupEvent>& events) {
                          d->putSensor(station, sensor, r);
                          events << event(SetupEventId::Notice);
                      });
    });
}

Result<QVariant> SetupStore::GetSensorDecodeSetup(const QString& topic, const QString& station,
                                                  const QString& sensorKey) {
    return run([&]() -> Result<QVariant> {
        const auto* s = d->scheme(topic, station, sensorKey);
        return s ? QVariant(ToArray(s->rec)) : QVariant();
    });
}

Status SetupStore::PutSensorDecodeSetup(const QString& topic, const QString& station,
                                        const QString& sensorKey, const QVariant& rec) {
    return run([&]() -> Status {
        TSensorDecodeSetup r = DefaultSensorDecode(topic, station, sensorKey);
        if (!FromArray(rec, r))
            return badRecord("sensor decoding scheme");
        // Only a new scheme has its three names checked; topic and sensor key go through the
        // general CheckItemName rules.
        if (!d->scheme(topic, station, sensorKey)) {
            if (Status s = CheckItemName(QStringLiteral("topic"), topic); !s)
                return s;
            if (Status s = CheckStationName(station); !s)
                return s;
            if (Status s = CheckItemName(QStringLiteral("sensor key"), sensorKey); !s)
                return s;
        }
        return commit(SetupOp::PutSensorDecodeSetup, {topic, station, sensorKey, rec},
                      [&](QList<SetupEvent>& events) {
                          d->putScheme(topic, station, sensorKey, r);
                          // The event carries the scheme's three keys after the sender id, in the
                          // order SensorDecodeChanged lists them.
                          events << event(SetupEventId::SensorDecodeChanged,
                                          {topic, station, sensorKey});
                      });
    });
}

Status SetupStore::DeleteStation(const QString& station) {
    // There is no existence check: the delete is recorded and Notice raised whatever
    // d->deleteStation finds.
    return run([&]() -> Status {
        return commit(SetupOp::DeleteStation, {station}, [&](QList<SetupEvent>& events) {
            d->deleteStation(station);
            events << event(SetupEventId::Notice);
        });
    });
}

Status SetupStore::DeleteSensor(const QString& station, const QString& sensor) {
    // As with stations, no existence check is made before the delete is recorded.
    return run([&]() -> Status {
        return commit(SetupOp::DeleteSensor, {station, sensor}, [&](QList<SetupEvent>& events) {
            d->deleteSensor(station, sensor);
            events << event(SetupEventId::Notice);
        });
    });
}

Status SetupStore::RenameStation(const QString& oldName, const QString& newName) {
    return run([&]() -> Status {
        if (!d->station(oldName))
            return notFound(QStringLiteral("Station"), oldName);
        if (Status s = CheckStationName(newName); !s)
            return s;
        // A rename that changes only letter case ("north" to "North") names the same station and
        // passes; any other existing name is refused.
        if (!KeyEquals(oldName, newName) && d->station(newName))
            return Error{QStringLiteral("Station \"%1\" already exists").arg(newName)};
        return commit(SetupOp::RenameStation, {oldName, newName},
                      [&](QList<SetupEvent>& events) {
                          d->renameStation(oldName, newName);
                          events << event(SetupEventId::Notice);
                      });
    });
}

Status SetupStore::AssignTemplate(const QString& station, const QString& templ) {
    return run([&]() -> Status {
        if (!d->station(station))
            return notFound(QStringLiteral("Station"), station);
        // The template may be given as a name or as "STATION:" + name; the recorded arguments keep
        // the text as given, and a replay resolves it again.
        const QString t = TemplateArg(templ);
        if (!d->station(t))
            return notFound(QStringLiteral("Template station"), t);
        // Compared after resolving, so "STATION:" + the station's own name is refused as well.
        if (KeyEquals(station, t))
            return Error{QStringLiteral("Station \"%1\" cannot follow itself").arg(station)};
        return commit(SetupOp::AssignTemplate, {station, templ}, [&](QList<SetupEvent>& events) {
            d->assignTemplate(station, t);
            events << event(SetupEventId::Notice);
        });
    });
}

Status SetupStore::UnassignTemplate(const QString& station, const QString& templ) {
    return run([&]() -> Status {
        if (!d->station(station))
            return notFound(QStringLiteral("Station"), station);
        return commit(SetupOp::UnassignTemplate, {station, templ},
                      [&](QList<SetupEvent>& events) {
                          // The template text is handed on as given, without the TemplateArg
                          // resolution that AssignTemplate uses.
                          d->unassignTemplate(station, templ);
                          events << event(SetupEventId::Notice);
                      });
    });
}

Result<QStringList> SetupStore::GetTemplateFollowers(const QString& templ) {
    // The template is resolved the same way as in AssignTemplate before its followers are looked
    // up.
    return run([&]() -> Result<QStringList> { return d->templateFollowers(TemplateArg(templ)); });
}

// ---------------------------------------------------------------------------
// Ports and groups

Result<QVariant> SetupStore::GetComSetup(const QString& port) {
    return run([&]() -> Result<QVariant> {
        // An unknown port reads as a null QVariant.
        const auto* p = d->port(port);
        return p ? QVariant(ToArray(p->rec)) : QVariant();
    });
}

Status SetupStore::PutComSetup(const QString& port, const QVariant& rec) {
    return run([&]() -> Status {
        TComSetup r = DefaultComPort(port);
        if (!FromArray(rec, r))
            return badRecord("port");
        // A new port name passes two checks: CheckPortName on the text itself, then
        // d->checkPortName against the ports already stored.
        if (!d->port(port)) {
            if (Status s = CheckPortName(port); !s)
                return s;
            if (Status s = d->checkPortName(port); !s)
                return s;
        }
        return commit(SetupOp::PutComSetup, {port, rec}, [&](QList<SetupEvent>& events) {
            d->putPort(port, r);
            events << event(SetupEventId::Notice);
        });
    });
}

Status SetupStore::DeleteComPort(const QString& port) {
    // No existence check: the delete is recorded and Notice raised for any name.
    return run([&]() -> Status {
        return commit(SetupOp::DeleteComPort, {port}, [&](QList<SetupEvent>& events) {
            d->deletePort(port);
            events << event(SetupEventId::Notice);
        });
    });
}

Status SetupStore::RenameComPort(const QString& oldName, const QString& newName) {
    return run([&]() -> Status {
        if (!d->port(oldName))
            return notFound(QStringLiteral("Port"), oldName);
        if (Status s = CheckPortName(newName); !s)
            return s;
        // A rename that changes only letter case skips both the clash check and the store's port
        // name check.
        if (!KeyEquals(oldName, newName)) {
            if (d->port(newName))
                return Error{QStringLiteral("Port \"%1\" already exists").arg(newName)};
            if (Status s = d->checkPortName(newName); !s)
                return s;
        }
        return commit(SetupOp::RenameComPort, {oldName, newName},
                      [&](QList<SetupEvent>& events) {
                          d->renamePort(oldName, newName);
                          events << event(SetupEventId::Notice);
                      });
    });
}

Result<QVariant> SetupStore::GetPollGroupSetup(const QString& group) {
    return run([&]() -> Result<QVariant> {
        const auto* p = d->pollGroup(group);
        return p ? QVariant(ToArray(p->rec)) : QVariant();
    });
}

Status SetupStore::PutPollGroupSetup(const QString& group, const QVariant& rec) {
    return run([&]() -> Status {
        // A new group's defaults take the general setup's SystemName as it stands at this call.
        TPollGroupSetup r = DefaultPollGroup(group, d->general.SystemName);
        if (!FromArray(rec, r))
            return badRecord("poll group");
        if (!d->pollGroup(group)) {
            if (Status s = CheckPollGroupName(group); !s)
                return s;
        }
        return commit(SetupOp::PutPollGroupSetup, {group, rec}, [&](QList<SetupEvent>& events) {
            d->putPollGroup(group, r);
            events << event(SetupEventId::Notice);
        });
    });
}

Result<QVariant> SetupStore::GetDataStoreGroupSetup(const QString& group) {
    return run([&]() -> Result<QVariant> {
        const auto* p = d->storeGroup(group);
        return p ? QVariant(ToArray(p->rec)) : QVariant();
    });
}

Status SetupStore::PutDataStoreGroupSetup(const QString& group, const QVariant& rec) {
    return run([&]() -> Status {
        // A new data store group's defaults are built from the store's home directory.
        TDataStoreGroupSetup r = DefaultDataStoreGroup(group, d->homeDir);
        if (!FromArray(rec, r))
            return badRecord("data store group");
        if (!d->storeGroup(group)) {
            if (Status s = CheckDataStoreGroupName(group); !s)
                return s;
        }
        return commit(SetupOp::PutDataStoreGroupSetup, {group, rec},
                      [&](QList<SetupEvent>& events) {
                          d->putStoreGroup(group, r);
                          events << event(SetupEventId::Notice);
                      });
    });
}

// ---------------------------------------------------------------------------
// Summary rows

Result<QVariant> SetupStore::GetStationSummary(const QString& request) {
    return run([&]() -> Result<QVariant> {
        // The "Station:" prefix is optional. An unknown station gives a null row, except "New
        // Station", which gets a row built from default values without storing anything.
        const QString name = stripPrefix(request, QLatin1StringView("Station:"));
        if (const auto* s = d->station(name))
            return QVariant(d->stationRow(s->name, s->rec));
        if (KeyEquals(name, QStringLiteral("New Station")))
            return QVariant(d->stationRow(name, DefaultStation(name)));
        return QVariant();
    });
}

Result<QVariant> SetupStore::GetComPortSummary(const QString& port) {
    return run([&]() -> Result<QVariant> {
        // "New COM" gets a row from a default port record when no port of that name is stored;
        // other unknown ports give null.
        if (const auto* p = d->port(port))
            return QVariant(d->portRow(p->name, p->rec));
        if (KeyEquals(port, QStringLiteral("New COM")))
            return QVariant(d->portRow(port, DefaultComPort(port)));
        return QVariant();
    });
}

Result<QVariant> SetupStore::GetMuxPortSummary(const QString&) {
    // The mux name is ignored; the single mux row is always returned.
    return run([&]() -> Result<QVariant> { return QVariant(d->muxRow()); });
}

Result<QVariant> SetupStore::GetPollGroupSummary(const QString& request) {
    return run([&]() -> Result<QVariant> {
        const QString name = stripPrefix(request, QLatin1StringView("PollGroup:"));
        if (const auto* p = d->pollGroup(name))
            return QVariant(d->pollGroupRow(p->name, p->rec));
        // An unstored group named 1 to 99 gets a default row. Example: "PollGroup:7" strips to "7"
        // and gets one; "PollGroup:07" gives null.
        if (isGroupNumber(name, 1, 99))
            return QVariant(d->pollGroupRow(name, DefaultPollGroup(name, d->general.SystemName)));
        return QVariant();
    });
}

Result<QVariant> SetupStore::GetDataStoreGroupSummary(const QString& request) {
    return run([&]() -> Result<QVariant> {
        const QString name = stripPrefix(request, QLatin1StringView("DataStoreGroup:"));
        if (const auto* p = d->storeGroup(name))
            return QVariant(d->storeGroupRow(p->name, p->rec));
        // The same for data store groups, only for the plain numbers 1 to 5.
        if (isGroupNumber(name, 1, 5))
            return QVariant(d->storeGroupRow(name, DefaultDataStoreGroup(name, d->homeDir)));
        return QVariant();
    });
}

Result<QList<StationOverview>> SetupStore::GetStationOverview() {
    return run([&]() -> Result<QList<StationOverview>> {
        // Stations come out in the order of the general record's station list. A listed station
        // without a record gets only its name, an empty sensor list and a null summary.
        const QStringList names = SplitList(d->general.Stations);
        QList<StationOverview> out;
        out.reserve(names.size());
        // Stations made alike list the same sensors: a sensor list equal to
        // the last one read is handed out again, and every sensor name is
        // made once.
        SharedTexts shared;
        QString lastList;
        QStringList lastSensors;
        for (const QString& name : names) {
            StationOverview o;
            o.name = name;
            if (const auto* s = d->station(name)) {
                // Only the previous station's list is compared: for stations A, B, A with B
                // different, A's list is split again the second time.
                if (s->rec.SensorList != lastList) {
                    lastList = s->rec.SensorList;
                    lastSensors = SplitList(lastList, shared);
                }
                o.sensors = lastSensors;
                o.summary = QVariant(d->stationRow(s->name, s->rec));
            }
            out << std::move(o);
        }
        return out;
    });
}

// ---------------------------------------------------------------------------
// Key-path view

Result<QString> SetupStore::GetValue(const QString& path) {
    // The table name mapping happens before the lock. The text is split at the first comma only,
    // so "Section,Key,More" asks for key "Key,More".
    const QString keyPath = TablePath(path);
    return run([&]() -> Result<QString> {
        const qsizetype comma = keyPath.indexOf(u',');
        // A path without a key is answered with the text "ERROR" as a successful result, the form
        // GetValue uses for a value that cannot be read.
        if (comma < 0)
            return QStringLiteral("ERROR");
        return d->readValue(keyPath.left(comma), keyPath.mid(comma + 1));
    });
}

Result<bool> SetupStore::KeyExists(const QString& path) {
    const QString keyPath = TablePath(path);
    return run([&]() -> Result<bool> {
        const qsizetype comma = keyPath.indexOf(u',');
        // Without a comma the path names a section, and only the section's existence is checked.
        if (comma < 0)
            return d->sectionExists(keyPath);
        return d->keyExists(keyPath.left(comma), keyPath.mid(comma + 1));
    });
}

namespace {
// Writes to the mux, decoder, RTU server, DDS and link sections raise their own change events; a
// scheme section raises SensorDecodeChanged with the three parts of its reference; every other
// section raises Notice.
SetupEvent eventForSection(SectionKind kind, const SectionRef& ref) {
    switch (kind) {
    case SectionKind::Mux: return event(SetupEventId::MuxChanged);
    case SectionKind::Decoder: return event(SetupEventId::DecoderChanged);
    case SectionKind::RtuServer: return event(SetupEventId::RtuChanged);
    case SectionKind::Dds: return event(SetupEventId::DdsChanged);
    case SectionKind::Link: return event(SetupEventId::LinkChanged);
    case SectionKind::Scheme:
        return event(SetupEventId::SensorDecodeChanged, {ref.a, ref.b, ref.c});
    default: return event(SetupEventId::Notice);
    }
}
} // namespace

Status SetupStore::SetValue(const QString& path, const QString& value) {
    // The mapped path is what gets recorded, so a replay never needs the "-CHANNEL" or "-DEMOD"
    // names.
    const QString keyPath = TablePath(path);
    return run([&]() -> Status {
        const qsizetype comma = keyPath.indexOf(u',');
        if (comma < 0)
            return Error{QStringLiteral("\"%1\" names no key (the form is Section,Key)").arg(keyPath)};
        const QString section = keyPath.left(comma);
        const QString key = keyPath.mid(comma + 1);
        // The write is checked before commit(), so a refused value is neither recorded nor
        // applied.
        if (Status s = d->checkWrite(section, key, value); !s)
            return s;
        return commit(SetupOp::SetValue, {keyPath, value}, [&](QList<SetupEvent>& events) {
            // The section is classified before the write, and the event is chosen from that
            // classification.
            const SectionRef ref = d->classify(section);
            d->writeValue(section, key, value);
            events << eventForSection(ref.kind, ref);
        });
    });
}

Status SetupStore::WriteKey(const QString& sectionName, const QString& key, const QString& value) {
    // Maps "-CHANNEL" or "-DEMOD" to the section name before the lock; the mapped name is the one
    // recorded.
    const QString section = TableSection(sectionName);
    return run([&]() -> Status {
        if (Status s = d->checkWrite(section, key, value); !s)
            return s;
        return commit(SetupOp::WriteKey, {section, key, value}, [&](QList<SetupEvent>& events) {
            const SectionRef ref = d->classify(section);
            d->writeValue(section, key, value);
            events << eventForSection(ref.kind, ref);
        });
    });
}

Status SetupStore::DeleteKey(const QString& sectionName, const QString& key) {
    const QString section = TableSection(sectionName);
    return run([&]() -> Status {
        // checkDelete refuses before anything is recorded, just as checkWrite does for writes.
        if (Status s = d->checkDelete(section, key); !s)
            return s;
        return commit(SetupOp::DeleteKey, {section, key}, [&](QList<SetupEvent>& events) {
            const SectionRef ref = d->classify(section);
            d->deleteValue(section, key);
            events << eventForSection(ref.kind, ref);
        });
    });
}

// ---------------------------------------------------------------------------
// Batches

Status SetupStore::ApplyBatch(const SetupBatch& batch) {
    return run([&]() -> Status {
        // The entries run as plain operations on a copy kept aside: a refused
        // entry puts the copy back, so nothing of the batch stays.
        const Data saved = *d;
        // Marks where this batch's events begin in m_pending, so they can be cut off on failure or
        // merged on success; events queued before the batch are left alone.
        const qsizetype firstEvent = m_pending.size();
        // Kept so a batch that is itself being replayed stays in replay mode after its entries.
        const bool wasReplaying = m_replaying;
        m_replaying = true; // the entries are not recorded one by one
        Status st;
        // The loop stops at the first refused entry, since st is then false.
        for (qsizetype i = 0; i < batch.entries.size() && st; ++i) {
            const SetupBatchEntry& e = batch.entries.at(i);
            switch (e.kind) {
            case SetupBatchEntry::Kind::DeleteKey: st = DeleteKey(e.section, e.key); break;
            case SetupBatchEntry::Kind::WriteKey: st = WriteKey(e.section, e.key, e.value); break;
            case SetupBatchEntry::Kind::PutRecord:
                // Only operations IsBatchPut accepts may run as record entries; any other
                // operation number refuses the entry.
                st = IsBatchPut(e.op)
                         ? dispatch(e.op, e.args)
                         : Status(Error{QStringLiteral("operation %1 is no record put").arg(int(e.op))});
                break;
            }
            // Wraps the reason with its 1-based position: the third entry of five refused gives
            // "Entry 3 of 5 was refused: ...".
            if (!st)
                st = Error{QStringLiteral("Entry %1 of %2 was refused: %3")
                               .arg(i + 1)
                               .arg(batch.entries.size())
                               .arg(st.error())};
        }
        m_replaying = wasReplaying;
        // The whole batch is recorded once, after every entry has succeeded, as one change under
        // kApplyBatchOp; its replay comes back through dispatch, BatchFromArgs and here. If
        // recording fails the batch is undone like a refused entry.
        if (st && !m_replaying && m_changeSink) {
            QByteArray change;
            QDataStream out(&change, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_0);
            out << kChangeVersion << kApplyBatchOp << BatchToArgs(batch) << qint32(NowSeconds());
            if (Status s = m_changeSink(change); !s)
                st = Error{QStringLiteral("The change could not be recorded: %1").arg(s.error())};
        }
        // Puts back the copy taken before the first entry and drops every event the batch queued.
        if (!st) {
            *d = saved;
            m_pending.resize(firstEvent);
            return st;
        }
        // Each event once, in the order first raised.
        QList<SetupEvent> events = m_pending.mid(firstEvent);
        m_pending.resize(firstEvent);
        for (const SetupEvent& ev : events) {
            bool seen = false;
            for (qsizetype k = firstEvent; k < m_pending.size() && !seen; ++k)
                seen = m_pending[k].dispId == ev.dispId && m_pending[k].args == ev.args;
            if (!seen)
                m_pending.append(ev);
        }
        return {};
    });
}

// ---------------------------------------------------------------------------
// Login and system control

Status SetupStore::SetLogin(const QString& clientId, const QString& user,
                            const QString& accessCode) {
    return run([&]() -> Status {
        // No checks are made; the change is recorded and applied as given.
        return commit(SetupOp::SetLogin, {clientId, user, accessCode},
                      [&](QList<SetupEvent>& events) {
                          // An empty user is stored as "NONE", the text GetLogin reports when
                          // nobody is logged in.
                          d->loginUser = user.isEmpty() ? QStringLiteral("NONE") : user;
                          d->loginCode = accessCode;
                          SetupEvent e;
                          e.dispId = int(SetupEventId::Login);
                          // This event is built by hand: its first argument is the clientId passed
                          // in, not the thread's caller, and the access code goes out exactly as
                          // received.
                          e.args = QStringList{clientId, user, accessCode};
                          events << e;
                      });
    });
}

Result<LoginInfo> SetupStore::GetLogin() {
    return run([&]() -> Result<LoginInfo> {
        LoginInfo info;
        info.user = d->loginUser;
        // The stored code is turned into plain text at read time; a stored code that neither opens
        // nor is all digits reads back as empty.
        info.accessCode = plainAccessCode(d->loginCode);
        return info;
    });
}

Status SetupStore::SaveSettings() {
    return run([&]() -> Status {
        // With no save handler set the call succeeds and raises no event.
        if (!m_saveHandler)
            return Status();
        // Saving is not recorded through commit(): it writes out the setup but does not change it.
        // The handler runs with the lock held.
        Status s = m_saveHandler();
        if (s) {
            SetupEvent e = event(SetupEventId::Notice);
            m_pending << e;
        }
        return s;
    });
}

Status SetupStore::control(SetupOp op, const QString& clientId, SetupEventId ev,
                           const QString& sender, QString* text) {
    // The handler starts and stops programs: it runs without the store's lock
    // so other clients are served meanwhile (and it may read the setup).
    ControlHandler handler;
    {
        std::lock_guard g(m_mutex);
        // Only the handler is taken under the lock; the lock is released before the handler is
        // called.
        handler = m_controlHandler;
    }
    if (handler) {
        Result<QString> r = handler(op, clientId);
        // A failing handler returns before any event is queued.
        if (!r)
            return Error{r.error()};
        if (text)
            *text = r.value();
    }
    // The event is queued even when no handler is set; run() then delivers it. The sender is the
    // one the caller chose, not the thread's caller.
    return run([&]() -> Status {
        SetupEvent e;
        e.dispId = int(ev);
        e.args = QStringList{sender};
        m_pending << e;
        return Status();
    });
}

Status SetupStore::NotifySetupChanged(const QString& clientId) {
    // The event's sender is the clientId argument, not the thread's current caller.
    return control(SetupOp::NotifySetupChanged, clientId, SetupEventId::SetupChanged, clientId);
}

Status SetupStore::ReInitialize(const QString& clientId) {
    return control(SetupOp::ReInitialize, clientId, SetupEventId::SetupReloaded, clientId);
}

Status SetupStore::ShutdownApplications(const QString& clientId) {
    // The applications exit on event 3; desktops ignore it from the server
    // itself ("0"), so one operator's shutdown never closes another's desktop.
    return control(SetupOp::ShutdownApplications, clientId, SetupEventId::Exit,
                   QStringLiteral("0"));
}

Result<QString> SetupStore::StartupApplications(const QString& clientId) {
    // With no control handler, text stays empty, which reads as success.
    QString text;
    Status s = control(SetupOp::StartupApplications, clientId, SetupEventId::Notice, clientId,
                       &text);
    if (!s)
        return Error{s.error()};
    return text;
}

} // namespace qv
