/*
 * Sends every station with its logging IDs and sensors, then every poll group, from the setup
 * server to each enabled data store group, recording each refusal instead of stopping. SaveAllRun
 * reads one station into a list of deferred save operations before sendStation pushes them, inside
 * a batch where the store takes one; send handles poll groups one record at a time. A setup-server
 * error is thrown as LinkLost and ends the run, while a lost primary store returns early with an
 * abort reason. SaveAllWorker runs this on its own thread with a link and groups it loads there,
 * and reports progress and the result through signals.
 */
#include "explorer/SaveAll.h"

#include "explorer/ExplorerTree.h"
#include "setup/Params.h"
#include "setup/Record.h"
#include "storage/DataStoreGroups.h"
#include "storage/GenServer.h"
#include "storage/StoreBatch.h"
#include "util/FormatText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <exception>
#include <utility>

namespace qv {

namespace {

// Thrown by the read helpers in run() on a setup-server error and caught only at the outer level,
// so the whole run stops, whereas other exceptions skip just one station or poll group.
struct LinkLost {
    QString why;
};

// The literal ERROR reply reads as an empty list; otherwise entries are trimmed and blank ones
// dropped.
QStringList Items(const QString& list) {
    QStringList out;
    if (list == QLatin1String("ERROR"))
        return out;
    for (const QString& s : SplitCommaList(list))
        if (!s.trimmed().isEmpty())
            out.append(s.trimmed());
    return out;
}

// A group without a name is reported as 0 in failure entries.
QString GroupName(const TDataStoreGroupItem& item) {
    return item.Setup.Name.isEmpty() ? QStringLiteral("0") : item.Setup.Name;
}

} // namespace

QString SaveAllRun::Question() {
    return QStringLiteral("Are you sure you would like to save all stations and sensors \r\nto the database?  Changes may take time");
}

QString SaveAllRun::CompletedText() { return QStringLiteral("Save all into DB is completed!"); }

QString SaveAllRun::StationStatus(const QString& station) {
    return QStringLiteral("Saving the configurations of Station ") + station + QStringLiteral(" into DB ...");
}

// The failed count is the number of failure entries, one per refused record per store group, so a
// sensor refused by two groups counts 2.
QString SaveAllResult::countsLine() const {
    return QStringLiteral("sent %1 stations, %2 record ids, %3 sensors, %4 poll groups; %5 failed")
        .arg(stations)
        .arg(recordIds)
        .arg(sensors)
        .arg(pollGroups)
        .arg(failures.size());
}

// An abort reason wins over cancellation, which wins over plain failures, in choosing the wording.
QString SaveAllResult::summary() const {
    if (complete())
        return SaveAllRun::CompletedText();
    QString text = QStringLiteral("Save all into DB ");
    if (!abortReason.isEmpty())
        text += QStringLiteral("stopped: ") + abortReason + QStringLiteral(" (");
    else if (cancelled)
        text += QStringLiteral("was cancelled (");
    else
        text += QStringLiteral("ended with failures (");
    return text + countsLine() + QLatin1Char(')');
}

// Only a primary group that has a server which reports itself disconnected counts as lost; a
// primary that merely refused a record lets the run go on.
bool SaveAllRun::primaryLost(SaveAllResult& r) {
    for (int i = 0; i < m_groups.Count(); ++i) {
        TDataStoreGroupItem& item = m_groups.Item(i);
        if (item.Server && m_groups.IsPrimary(item.Setup) && !item.Server->IsConnected()) {
            r.abortReason = FormatText("the connection to the primary data store \"%p\" was lost",
                                       {m_groups.PrimaryDatabase});
            return true;
        }
    }
    return false;
}

namespace {

// Closes a batch that is still open when its scope ends (a failure, an
// exception): nothing of it is committed.
class BatchScope {
public:
    // Ends the batch at most once: commit and rollback both take the pointer out with
    // std::exchange before calling EndBatch.
    explicit BatchScope(IStoreBatch* batch) : m_batch(batch) {}
    ~BatchScope() { rollback(); }
    // After commit the destructor's rollback does nothing, whether the commit succeeded or failed;
    // with no batch left, commit returns false.
    bool commit(QString& err) {
        IStoreBatch* b = std::exchange(m_batch, nullptr);
        return b && b->EndBatch(true, err);
    }
    void rollback() {
        // The error text of an abandoned batch is dropped.
        if (IStoreBatch* b = std::exchange(m_batch, nullptr)) {
            QString ignored;
            b->EndBatch(false, ignored);
        }
    }

private:
    IStoreBatch* m_batch;
};

} // namespace

bool SaveAllRun::sendStation(QList<StationItem>& items, SaveAllResult& r) {
    for (int i = 0; i < m_groups.Count(); ++i) {
        TDataStoreGroupItem& group = m_groups.Item(i);
        if (!group.Server || !group.Setup.Enabled)
            continue;
        TGenServer& server = *group.Server;
        // A store that takes a batch gets the station in one unit of work.
        // Should any save in it fail, or the commit, the batch is rolled
        // back and the station sent again record by record, so each
        // failure is listed as it would be without the batch.
        IStoreBatch* batch = dynamic_cast<IStoreBatch*>(&server);
        QString err;
        // A store that is not a batch, or whose BeginBatch fails, goes straight to the
        // record-by-record loop.
        if (batch && batch->BeginBatch(err)) {
            BatchScope scope(batch);
            bool all = true;
            for (StationItem& item : items) {
                QString log, e;
                // The first refusal stops the batch, so later items are not tried in it; leaving
                // the block rolls it back before the fallback resends everything.
                if (!item.op(server, log, e)) {
                    all = false;
                    break;
                }
            }
            // The fallback is skipped only when every item succeeded and the commit did too.
            if (all && scope.commit(err))
                continue;
        }
        for (StationItem& item : items) {
            QString log, e;
            if (!item.op(server, log, e)) {
                r.failures.append({item.kind, item.name, GroupName(group),
                                   e.isEmpty() ? QStringLiteral("the store refused it") : e});
                // failed stays set across groups, so an item refused by any group is left out of
                // run()'s counts even when other groups stored it.
                item.failed = true;
                // A refusal by the primary triggers a connection check; if the primary is gone,
                // the run stops and later groups and stations stay unsent.
                if (m_groups.IsPrimary(group.Setup) && primaryLost(r))
                    return false;
            }
        }
    }
    return true;
}

// Unlike sendStation, every group is tried before the primary is checked, so the remaining groups
// still get this record; failed tells the caller whether any group refused it.
template <class Op>
bool SaveAllRun::send(const QString& kind, const QString& name, Op&& op, SaveAllResult& r, bool& failed) {
    bool primaryFailed = false;
    for (int i = 0; i < m_groups.Count(); ++i) {
        TDataStoreGroupItem& item = m_groups.Item(i);
        if (!item.Server || !item.Setup.Enabled)
            continue;
        QString log, err;
        if (!op(*item.Server, log, err)) {
            r.failures.append({kind, name, GroupName(item), err.isEmpty() ? QStringLiteral("the store refused it") : err});
            failed = true;
            if (m_groups.IsPrimary(item.Setup))
                primaryFailed = true;
        }
    }
    return !(primaryFailed && primaryLost(r));
}

SaveAllResult SaveAllRun::run() {
    SaveAllResult r;
    // Both helpers turn a setup-server error into LinkLost, which reaches the outer catch and
    // becomes the abort reason.
    auto read = [&](Result<QVariant> v) -> QVariant {
        if (!v.ok())
            throw LinkLost{v.error()};
        return *v;
    };
    auto value = [&](const QString& path) -> QString {
        const Result<QString> v = m_setup.GetValue(path);
        if (!v.ok())
            throw LinkLost{v.error()};
        return *v;
    };
    try {
        // When a primary is configured but HasPrimary is false, nothing is read or sent.
        if (!m_groups.PrimaryDatabase.trimmed().isEmpty() && !m_groups.HasPrimary()) {
            r.abortReason = FormatText("the primary data store \"%p\" is not connected%p; nothing was sent",
                                       {m_groups.PrimaryDatabase,
                                        m_groups.DefaultGroupError().isEmpty()
                                            ? QString()
                                            : QStringLiteral(" (") + m_groups.DefaultGroupError() + QLatin1Char(')')});
            return r;
        }
        const QStringList stations = Items(value(QStringLiteral("General,Stations")));
        r.totalStations = int(stations.size());
        int done = 0;
        for (const QString& st : stations) {
            // Checked once per station before it is read, so a station already being sent always
            // finishes.
            if (cancelled && cancelled()) {
                r.cancelled = true;
                break;
            }
            // Everything of the station is read first, then sent.
            QList<StationItem> items;
            try {
                // Starting from the default record means a null reply still sends a complete
                // station record; FromArray fills it from the reply.
                TStationSetup station = DefaultStation(st);
                const QVariant rec = read(m_setup.GetStationSetup(st));
                if (!rec.isNull())
                    FromArray(rec, station);
                items.append({QStringLiteral("station"), st,
                               [station](TGenServer& s, QString& l, QString& e) {
                                   return s.SaveStationSetup(station, l, e);
                               }});
                // The logging IDs and their sensor lists.
                const QString ids = value(QStringLiteral("LOGINFO:") + st + QStringLiteral(",*"));
                for (const QString& id : Items(ids)) {
                    QString sensors = value(QStringLiteral("LOGINFO:") + st + QLatin1Char(',') + id);
                    // An ERROR reply for a logging ID's sensor list is sent as an empty list, not
                    // as the text ERROR.
                    if (sensors == QLatin1String("ERROR"))
                        sensors.clear();
                    items.append({QStringLiteral("recordid"), st + QLatin1Char('/') + id,
                                  [st, id, sensors](TGenServer& s, QString& l, QString& e) {
                                      return s.SaveRecordIdSensors(st, id, l, e, sensors);
                                  }});
                }
                // The sensors (an unknown one sends its default record).
                for (const QString& se : Items(station.SensorList)) {
                    // Sensors come from the station record as read, so a listed sensor with no
                    // setup on the server sends its default record.
                    TSensorSetup sensor = DefaultSensor(st, se);
                    const QVariant srec = read(m_setup.GetSensorSetup(st, se));
                    if (!srec.isNull())
                        FromArray(srec, sensor);
                    items.append({QStringLiteral("sensor"), st + QLatin1Char('.') + se,
                                  [sensor](TGenServer& s, QString& l, QString& e) {
                                      return s.SaveSensorSetup(sensor, l, e);
                                  }});
                }
                // False means the primary was lost; r already holds the abort reason and the
                // counts of earlier stations.
                if (!sendStation(items, r))
                    return r;
                // Each item that no group refused is counted once, however many groups stored it.
                for (const StationItem& item : std::as_const(items)) {
                    if (item.failed)
                        continue;
                    if (item.kind == QLatin1String("station"))
                        ++r.stations;
                    else if (item.kind == QLatin1String("recordid"))
                        ++r.recordIds;
                    else
                        ++r.sensors;
                }
            } catch (const LinkLost&) {
                // A lost setup-server link propagates to the outer catch and ends the run.
                throw;
            } catch (const std::exception& e) {
                // One station is skipped, not the rest.
                r.failures.append({QStringLiteral("station"), st, QString(), QString::fromLocal8Bit(e.what())});
            }
            // done also counts a station skipped by an exception, so progress still reaches
            // totalStations.
            ++done;
            if (progress)
                progress({done, r.totalStations, StationStatus(st)});
        }
        // A cancelled run sends no poll groups.
        if (r.cancelled)
            return r;
        // The poll groups.
        if (progress)
            progress({done, r.totalStations, QStringLiteral("Saving the poll groups into DB ...")});
        for (const QString& name : Items(value(QStringLiteral("RTUServer,PollGroups")))) {
            try {
                TPollGroupSetup group;
                DefaultPollGroup(group, name, QString());
                const QVariant rec = read(m_setup.GetPollGroupSetup(name));
                if (!rec.isNull())
                    FromArray(rec, group);
                bool failed = false;
                // The lambda captures group by reference and is used only within this call.
                if (!send(QStringLiteral("pollgroup"), name,
                          [&](TGenServer& s, QString& l, QString& e) { return s.SavePollGroupSetup(group, l, e); }, r,
                          failed))
                    return r;
                if (!failed)
                    ++r.pollGroups;
            } catch (const LinkLost&) {
                throw;
            } catch (const std::exception& e) {
                r.failures.append({QStringLiteral("pollgroup"), name, QString(), QString::fromLocal8Bit(e.what())});
            }
        }
    } catch (const LinkLost& lost) {
        r.abortReason = QStringLiteral("the setup server link failed: ") + lost.why;
    }
    return r;
}

QByteArray SaveAllJson(const SaveAllResult& r) {
    QJsonObject o;
    o[QStringLiteral("stations")] = r.stations;
    o[QStringLiteral("recordIds")] = r.recordIds;
    o[QStringLiteral("sensors")] = r.sensors;
    o[QStringLiteral("pollGroups")] = r.pollGroups;
    o[QStringLiteral("cancelled")] = r.cancelled;
    o[QStringLiteral("complete")] = r.complete();
    // aborted is JSON null when there was no abort reason.
    o[QStringLiteral("aborted")] = r.abortReason.isEmpty() ? QJsonValue() : QJsonValue(r.abortReason);
    QJsonArray failures;
    for (const SaveAllFailure& f : r.failures) {
        QJsonObject x;
        x[QStringLiteral("kind")] = f.kind;
        x[QStringLiteral("name")] = f.name;
        x[QStringLiteral("group")] = f.group;
        x[QStringLiteral("error")] = f.error;
        failures.append(x);
    }
    o[QStringLiteral("failures")] = failures;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// ---- The worker ------------------------------------------------------------

struct SaveAllWorker::Thread : QThread {
    SaveAllWorker* owner = nullptr;
    // Runs on the worker thread and creates its own link, groups and run here; it shares only the
    // cancel flag, the callbacks and m_result with the owner.
    void run() override {
        SaveAllResult r;
        QString err;
        std::unique_ptr<IQVSetupCom> link = owner->m_openLink ? owner->m_openLink(err) : nullptr;
        if (!link) {
            r.abortReason = QStringLiteral("no setup server link for the run: ") + err;
        } else {
            TDataStoreGroups groups;
            QStringList errors;
            // A missing loader or a failed load aborts with the joined errors; after a successful
            // load, every error except Error 601 becomes a group failure and the run goes ahead.
            if (!owner->m_loadGroups || !owner->m_loadGroups(groups, *link, errors)) {
                r.abortReason = errors.isEmpty() ? QStringLiteral("the data store groups could not be loaded")
                                                 : errors.join(QStringLiteral("; "));
            } else {
                // Further groups that did not connect are failures of the run.
                for (const QString& e : std::as_const(errors))
                    if (!e.startsWith(QLatin1String("Error 601")))
                        r.failures.append({QStringLiteral("group"), QString(), QString(), e});
                SaveAllRun run(*link, groups);
                SaveAllWorker* w = owner;
                run.cancelled = [w] { return w->m_cancel.load(); };
                // progressed is emitted from the worker thread, so receivers in other threads get
                // it queued; this is why SaveAllProgress is registered as a metatype in the
                // constructor.
                run.progress = [w](const SaveAllProgress& p) { emit w->progressed(p); };
                SaveAllResult got = run.run();
                // Load failures are listed ahead of the run's own failures.
                got.failures = r.failures + got.failures;
                r = got;
            }
            groups.Clear();
        }
        // Written before the thread ends; the finished handler reads it on the owner's thread only
        // after QThread::finished.
        owner->m_result = r;
    }
};

SaveAllWorker::SaveAllWorker(LinkFactory openLink, GroupLoader loadGroups, QObject* parent)
    : QObject(parent), m_openLink(std::move(openLink)), m_loadGroups(std::move(loadGroups)) {
    qRegisterMetaType<SaveAllProgress>();
    qRegisterMetaType<SaveAllResult>();
}

SaveAllWorker::~SaveAllWorker() {
    if (m_thread) {
        // Waits with no timeout, and the run checks the flag only between stations, so destruction
        // can block until the current station is sent.
        m_cancel = true;
        m_thread->wait();
    }
}

void SaveAllWorker::start() {
    // A second start while running is ignored; otherwise a new Thread replaces the old one and the
    // cancel flag is reset.
    if (m_running)
        return;
    m_running = true;
    m_cancel = false;
    m_thread = std::make_unique<Thread>();
    m_thread->owner = this;
    // Runs in this object's thread when the worker ends, clearing m_running before finished
    // carries the result.
    connect(m_thread.get(), &QThread::finished, this, [this] {
        m_running = false;
        emit finished(m_result);
    });
    m_thread->start();
}

// With no thread started this counts as finished; otherwise true when the thread ended within ms.
bool SaveAllWorker::wait(int ms) {
    if (!m_thread)
        return true;
    return m_thread->wait(QDeadlineTimer(ms));
}

} // namespace qv
