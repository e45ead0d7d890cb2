/*
 * Turns each page and template broadcast into a call on the data store group list, and adapts it
 * for the import. Every call goes through run(), which holds the optional recursive lock and
 * refuses while the groups are loading. The actual work is a lambda that fills a log text and an
 * error text. A sensor rename is done per server by moveSensor. Decoding lines are given store
 * line numbers by StoreLine. StoreBroadcastAdapter turns each result into a Status and keeps
 * non-fatal error texts as warnings.
 */
#include "explorer/DataStoreBroadcast.h"

#include "setup/Record.h"
#include "storage/StoreFactory.h"
#include "util/FormatText.h"

#include <QMutexLocker>

#include <optional>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Splits a sensor list with the "%P" scan format. The position counts from 1 up to size(). A scan
// that does not move the position ends the loop, so a tail it cannot read stops the split instead
// of repeating.
QStringList splitSensors(const QString& list) {
    QStringList out;
    int pos = 1;
    while (pos <= list.size()) {
        QString item;
        const int before = pos;
        ScanText(list, pos, "%P", {&item});
        if (pos <= before)
            break;
        out << item.trimmed();
    }
    return out;
}

// The counterpart of splitSensors: each item goes back through the same "%P" format.
QString joinSensors(const QStringList& items) {
    QString out;
    for (const QString& s : items)
        FormatText(out, "%P", {s});
    return out;
}

// Copies one server's rows of a sensor to its new name, then removes the old
// rows. Copy before delete: a failure half way leaves both names stored,
// never neither.
bool moveSensor(TGenServer& s, const QString& station, const QString& oldName,
                const QString& newName, QString& log, QString& err) {
    // The sensor row; a server that holds none has nothing to move.
    TSensorSetup rec;
    // A failed load with no error text means this server holds no such sensor, which counts as a
    // success. A failed load with a text fails the move.
    if (!s.LoadSensorSetup(station, oldName, err, rec))
        return err.isEmpty();
    // A loaded row whose name is blank is treated the same way: nothing to move.
    if (rec.SensorName.trimmed().isEmpty())
        return true;
    rec.SensorName = newName;
    QString l;
    // The intermediate log texts in `l` are dropped; only the final rename line below becomes
    // `log`.
    if (!s.SaveSensorSetup(rec, l, err))
        return false;

    // Its decoding lines, topic by topic, under the same numbers.
    QStringList topics;
    if (!s.GetDecodeTopics(station, oldName, err, topics))
        return false;
    for (const QString& topic : std::as_const(topics)) {
        QStringList nums;
        if (!s.GetDecodeSeqNums(station, oldName, err, nums, topic))
            return false;
        for (const QString& n : std::as_const(nums)) {
            TSensorDecodeSetup line;
            // Each decoding line is read by topic and number. A refusal without a reason still
            // fails the move, with its own text naming the line.
            if (!s.LoadSensorDecodeSetup(station, oldName, err, line, topic, n.toInt())) {
                if (err.isEmpty())
                    err = FormatText("Unable to read decoding line %p of \"%p.%p\"",
                                     {n, station, oldName});
                return false;
            }
            // The copy keeps the topic and number and takes the new sensor name, so the old and
            // new lines match one to one.
            line.Station = station;
            line.Sensor = newName;
            line.SeqNum = n.toInt();
            if (!s.SaveSensorDecodeSetup(line, topic, l, err))
                return false;
        }
    }

    // Its place in the logging orders.
    QStringList ids;
    if (!s.GetRecordIdList(station, ids, err))
        return false;
    for (const QString& id : std::as_const(ids)) {
        QString sensors;
        // A logging order whose sensors cannot be read without a reason is skipped. Only a refusal
        // with a text stops the move.
        if (!s.GetRecordIdSensors(station, id, err, sensors)) {
            if (!err.isEmpty())
                return false;
            continue;
        }
        QStringList items = splitSensors(sensors);
        bool changed = false;
        for (QString& item : items) {
            // Names are matched with KeyEquals, as in renameSensor, and every match in the order
            // is replaced.
            if (KeyEquals(item, oldName)) {
                item = newName;
                changed = true;
            }
        }
        // Only orders that named the old sensor are written back.
        if (changed && !s.SaveRecordIdSensors(station, id, l, err, joinSensors(items)))
            return false;
    }

    // The old rows (the sensor and its decoding lines) go last.
    if (!s.DeleteSensorSetup(station, oldName, l, err))
        return false;
    // Set only after every step succeeded, including the delete.
    log = FormatText("Renamed Sensor Setup \"%p.%p\" to \"%p\"", {station, oldName, newName});
    return true;
}

} // namespace

template <class F>
BroadcastResult GroupBroadcast::run(F&& f) {
    // With no lock given, nothing is held.
    std::optional<QMutexLocker<QRecursiveMutex>> locker;
    if (m_lock)
        locker.emplace(m_lock);
    BroadcastResult r;
    if (m_groups.Loading()) {
        // Only a re-entered call on the loading thread gets here.
        r.ok = false;
        r.err = u"The data store groups are being loaded: nothing was stored. Try again."_s;
        return r;
    }
    // `err` can hold a text even when `ok` is true (other groups' failures).
    // StoreBroadcastAdapter::answer keeps such texts as warnings.
    r.ok = f(r.log, r.err);
    return r;
}

// Example with sensor "TEMP": key "TEMP" gives 1 and key "temp-2" gives 3. Key "TEMP-0", "TEMP-x",
// "TEMP-" or "OTHER" falls back to SeqNum + 1, so "OTHER" with SeqNum 4 gives 5. A blank sensor
// name always uses SeqNum + 1.
int GroupBroadcast::StoreLine(const TSensorDecodeSetup& rec, const QString& sensor) {
    const QString name = sensor.trimmed();
    const QString key = rec.Sensor.trimmed();
    if (!name.isEmpty()) {
        if (KeyEquals(key, name))
            return 1;
        const QString prefix = name + u'-';
        if (key.size() > prefix.size() && KeyEquals(key.left(prefix.size()), prefix)) {
            bool ok = false;
            const int n = key.mid(prefix.size()).toInt(&ok);
            if (ok && n >= 1)
                return n + 1;
        }
    }
    return rec.SeqNum + 1;
}

BroadcastResult GroupBroadcast::saveStation(const TStationSetup& rec) {
    return run([&](QString& log, QString& err) { return m_groups.SaveStationSetup(rec, log, err); });
}

BroadcastResult GroupBroadcast::setTemplateFlag(const QString& station, int flag) {
    return run([&](QString& log, QString& err) { return m_groups.SetTemplateFlag(station, flag, log, err); });
}

BroadcastResult GroupBroadcast::resetTemplateFlag(const QString& station) {
    return run([&](QString& log, QString& err) { return m_groups.ResetTemplateFlag(station, log, err); });
}

BroadcastResult GroupBroadcast::detachTemplate(const QString& station, const QString& templ) {
    return run([&](QString& log, QString& err) { return m_groups.DetachTemplate(station, templ, log, err); });
}

BroadcastResult GroupBroadcast::copyTemplate(const QString& station, const QString& sensor,
                                             const QString& templ) {
    return run([&](QString& log, QString& err) {
        return m_groups.CopyTemplate(station, sensor, templ, log, err);
    });
}

BroadcastResult GroupBroadcast::propagateTemplateSensor(const QString& templ, const QString& sensor,
                                                        int mode, QStringList& followers) {
    // Cleared before run, so a call refused during loading leaves the list empty.
    followers.clear();
    return run([&](QString& log, QString& err) {
        return m_groups.PropagateTemplateSensor(templ, sensor, mode, followers, log, err);
    });
}

BroadcastResult GroupBroadcast::savePollGroup(const TPollGroupSetup& rec) {
    return run([&](QString& log, QString& err) { return m_groups.SavePollGroupSetup(rec, log, err); });
}

BroadcastResult GroupBroadcast::deletePollGroup(const QString& group) {
    return run([&](QString& log, QString& err) { return m_groups.DeletePollGroupSetup(group, log, err); });
}

BroadcastResult GroupBroadcast::deleteStation(const QString& station) {
    return run(
        [&](QString& log, QString& err) { return m_groups.DeleteStationSetup(station, log, err); });
}

BroadcastResult GroupBroadcast::saveLoggingOrder(const QString& station, const QString& loggingId,
                                                 const QString& sensors) {
    return run([&](QString& log, QString& err) {
        return m_groups.SaveRecordIdSensors(station, loggingId, sensors, log, err);
    });
}

BroadcastResult GroupBroadcast::deleteLoggingId(const QString& station,
                                                const QString& loggingId) {
    return run([&](QString& log, QString& err) {
        return m_groups.DeleteRecordId(station, loggingId, log, err);
    });
}

BroadcastResult GroupBroadcast::saveSensor(const TSensorSetup& rec) {
    return run([&](QString& log, QString& err) { return m_groups.SaveSensorSetup(rec, log, err); });
}

// Even the no-op path goes through run, so it is still refused while the groups load.
BroadcastResult GroupBroadcast::renameSensor(const QString& station, const QString& oldName,
                                             const QString& newName) {
    // The stores keep names upper-cased: a change of case moves nothing.
    if (KeyEquals(oldName.trimmed(), newName.trimmed()))
        return run([](QString&, QString&) { return true; });
    // The save of the sensor that follows says it when the primary
    // database is not connected; the rename does not say it twice.
    return run([&](QString& log, QString& err) {
        return m_groups.Broadcast(true, false, [&](TGenServer& s, bool, QString& l, QString& e) {
            // Runs once per server the group list hands over; each server copies and then deletes
            // its own rows.
            return moveSensor(s, station, oldName, newName, l, e);
        }, log, err);
    });
}

BroadcastResult GroupBroadcast::deleteSensor(const QString& station, const QString& sensor) {
    return run([&](QString& log, QString& err) {
        return m_groups.DeleteSensorSetup(station, sensor, log, err);
    });
}

BroadcastResult GroupBroadcast::saveDecodeScheme(const TSensorDecodeSetup& rec,
                                                 const QString& sensor) {
    // The page's record is left untouched. A copy carries the store line number and, when a sensor
    // is given, the trimmed sensor name as the key the lines are kept under.
    TSensorDecodeSetup line = rec;
    line.SeqNum = StoreLine(rec, sensor);
    if (!sensor.trimmed().isEmpty())
        line.Sensor = sensor.trimmed();
    return run([&](QString& log, QString& err) {
        // The topic comes from the original record.
        return m_groups.SaveSensorDecodeSetup(line, rec.Topic, log, err);
    });
}

BroadcastResult GroupBroadcast::deleteDecodeScheme(const QString& topic, const QString& station,
                                                   int seqNum, const QString& sensor) {
    const int line = seqNum + 1;
    return run([&](QString& log, QString& err) {
        return m_groups.Broadcast(true, true, [&](TGenServer& s, bool, QString& l, QString& e) {
            // A server that refuses with no text, and whose highest line for the topic is below
            // `line`, is counted as already rid of it.
            if (s.DeleteSensorDecodeSetup(station, sensor, l, e, line, topic))
                return true;
            // Refused without a reason: the store has no such line.
            return e.isEmpty() && s.GetMaxDecodeSeqNum(station, sensor, topic) < line;
        }, log, err);
    });
}

BroadcastResult GroupBroadcast::refreshDecodeSchemes(const QString& station,
                                                     const QString& sensor) {
    return run([&](QString& log, QString& err) {
        // Only lists topics and line numbers; nothing is kept. Success means every server could
        // list the sensor's lines.
        return m_groups.Broadcast(false, false, [&](TGenServer& s, bool, QString&, QString& e) {
            QStringList topics;
            if (!s.GetDecodeTopics(station, sensor, e, topics))
                return false;
            for (const QString& topic : std::as_const(topics)) {
                QStringList nums;
                if (!s.GetDecodeSeqNums(station, sensor, e, nums, topic))
                    return false;
            }
            return true;
        }, log, err);
    });
}

// ---- The import's seam -------------------------------------------------------

Status StoreBroadcastAdapter::answer(const BroadcastResult& r) {
    // A failure without a text still gets a message, so the caller never shows an empty error.
    if (!r.ok)
        return Error{r.err.isEmpty() ? u"The data stores refused the change."_s : r.err};
    // A success that carries a text is a partial failure, kept for takeWarnings.
    if (!r.err.isEmpty())
        m_warnings << r.err;
    return {};
}

QStringList StoreBroadcastAdapter::takeWarnings() {
    QStringList out;
    // Swapping hands over the gathered texts and leaves the member empty in one step.
    out.swap(m_warnings);
    return out;
}

Status StoreBroadcastAdapter::BroadcastStation(const TStationSetup& rec) {
    return answer(m_target.saveStation(rec));
}

Status StoreBroadcastAdapter::BroadcastSensor(const TSensorSetup& rec) {
    return answer(m_target.saveSensor(rec));
}

Status StoreBroadcastAdapter::BroadcastDeleteSensor(const QString& station,
                                                    const QString& sensor) {
    return answer(m_target.deleteSensor(station, sensor));
}

Status StoreBroadcastAdapter::BroadcastSensorDecode(const TSensorDecodeSetup& rec,
                                                    const QString& sensor) {
    return answer(m_target.saveDecodeScheme(rec, sensor));
}

Status StoreBroadcastAdapter::BroadcastLoggingOrder(const QString& station,
                                                    const QString& loggingId,
                                                    const QString& sensors) {
    return answer(m_target.saveLoggingOrder(station, loggingId, sensors));
}

// ---- Loading -----------------------------------------------------------------

bool LoadStoreGroups(TDataStoreGroups& groups, IQVSetupCom& setup, const QString& appName,
                     const QString& homeDir, QStringList& errors) {
    groups.LoadDataStoreGroups(
        setup,
        [&setup](const TDataStoreGroupSetup& g, QString& err) {
            // Each group's server is built by the store factory with access to the same setup
            // connection.
            return MakeDataServer(g, &setup, err);
        },
        appName, homeDir, errors);
    // Every text in `errors` is checked, including any the caller put there before the call.
    for (const QString& e : std::as_const(errors))
        if (e.startsWith(QLatin1String("Error 601")))
            return false;
    return true;
}

} // namespace qv
