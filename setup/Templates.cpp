/*
 * Builds and takes apart the text references that tie station, sensor and decoding-scheme records
 * to a template, and uses them to find a template's followers and to copy a template sensor onto
 * each of them. Both the follower look-up and the pass-on first try the in-process setup store and
 * the link, which answer in one step; any other server is read record by record. A pass-on reads
 * the template sensor and its scheme chain per source once (ReadTemplateSensor), then plans one
 * batch of puts, key writes and deletes per follower (PlanFollower). It applies those batches as
 * one store batch, as one batch per follower, or entry by entry (ApplyByCalls), and Note records
 * each follower whose sensor list grew.
 */
#include "setup/Templates.h"

#include "setup/Params.h"
#include "setup/Record.h"
#include "setup/SetupBatch.h"
#include "setup/SetupLink.h"
#include "setup/SetupServer.h"
#include "setup/SetupStore.h"
#include "setup/SetupStoreData.h"

namespace qv {

// Built on the first call as a function-local static. Its order is the index order of
// TemplateSensor::chains, so ReadTemplateSensor and PlanFollower pair chains with sources by
// position.
const QStringList& TemplateSources() {
    static const QStringList sources{QStringLiteral("GOESTIMED"), QStringLiteral("GOESRANDOM"),
                                     QStringLiteral("INTLTIMED"), QStringLiteral("INTLRANDOM")};
    return sources;
}

QString StationTemplateRef(const QString& templ) {
    // Only the template is trimmed, so " T1 " gives "STATION:T1".
    return QStringLiteral("STATION:") + templ.trimmed();
}

QString SensorTemplateRef(const QString& templ, const QString& sensor) {
    // The sensor part is kept as given: template " T1", sensor "AT" gives "SENSOR:T1:AT".
    return QStringLiteral("SENSOR:") + templ.trimmed() + QLatin1Char(':') + sensor;
}

QString SchemeTemplateRef(const QString& source, const QString& templ, const QString& key) {
    // Source and key are not trimmed, only the template is.
    return source + QLatin1Char(':') + templ.trimmed() + QLatin1Char(':') + key;
}

QString TemplateOfStationRef(const QString& ref) {
    // Everything after the first colon, so "STATION:T1" gives "T1". A reference without a colon, a
    // bare name included, gives an empty result.
    const qsizetype c = ref.indexOf(QLatin1Char(':'));
    return c < 0 ? QString() : ref.mid(c + 1).trimmed();
}

// The text between the first and second colon: "SENSOR:T1:AT" gives "T1", and so does a scheme
// reference "SRC:T1:K". With fewer than two colons the result is empty.
QString TemplateOfSensorRef(const QString& ref) {
    const qsizetype a = ref.indexOf(QLatin1Char(':'));
    if (a < 0)
        return QString();
    const qsizetype b = ref.indexOf(QLatin1Char(':'), a + 1);
    if (b < 0)
        return QString();
    return ref.mid(a + 1, b - a - 1).trimmed();
}

// Everything after the second colon, trimmed: "SRC:ST9:K2" gives "K2". Further colons stay part of
// the key.
QString NextSchemeKey(const QString& more) {
    const qsizetype a = more.indexOf(QLatin1Char(':'));
    if (a < 0)
        return QString();
    const qsizetype b = more.indexOf(QLatin1Char(':'), a + 1);
    if (b < 0)
        return QString();
    return more.mid(b + 1).trimmed();
}

// Keeps the source (the text before the first colon) and the next key, and puts the new station
// between them: "SRC:T1:K2" with station "ST9" gives "SRC:ST9:K2". With no next key the result is
// empty, so the last scheme of a copied chain still ends the chain.
QString RelinkScheme(const QString& more, const QString& station) {
    const QString next = NextSchemeKey(more);
    if (next.isEmpty())
        return QString();
    return more.left(more.indexOf(QLatin1Char(':'))) + QLatin1Char(':') + station +
           QLatin1Char(':') + next;
}

} // namespace qv

// ---- The follower look-up, read record by record ----

namespace qv {

// The store and the link answer in one step. For any other server, each station listed under
// General,Stations is read in turn and kept when the template part of its reference matches.
Result<QStringList> GetTemplateFollowers(IQVSetupCom& server, const QString& templ) {
    if (auto* link = dynamic_cast<SetupLink*>(&server))
        return link->GetTemplateFollowers(templ);
    if (auto* store = dynamic_cast<SetupStore*>(&server))
        return store->GetTemplateFollowers(templ);
    // A "STATION:"-prefixed argument is reduced to the bare template name, with case ignored, so
    // both forms compare alike.
    QString t = templ.trimmed();
    if (t.startsWith(QLatin1String("STATION:"), Qt::CaseInsensitive))
        t = TemplateOfStationRef(t);
    const Result<QString> list = server.GetValue(QStringLiteral("General,Stations"));
    if (!list)
        return Error{list.error()};
    QStringList out;
    // An empty template name, or "ERROR" for the station list, gives an empty list rather than an
    // error.
    if (t.isEmpty() || *list == QLatin1String("ERROR"))
        return out;
    // A station whose record cannot be read is skipped silently. A name listed twice in
    // General,Stations is kept once, compared with case ignored.
    for (const QString& name : SplitList(*list)) {
        TStationSetup rec;
        if (ReadStationSetup(server, rec, name) &&
            KeyEquals(TemplateOfStationRef(rec.TemplateName), t) && !out.contains(name, Qt::CaseInsensitive))
            out << name;
    }
    return out;
}

} // namespace qv

// ---- Passing a template sensor on ----

namespace qv {

namespace {

// Linear search with KeyEquals, the same comparison used for templates and keys elsewhere here.
bool HasName(const QStringList& names, const QString& name) {
    for (const QString& n : names) {
        if (KeyEquals(n, name))
            return true;
    }
    return false;
}

// A comma list value as the server answers it: "ERROR" (no such value) and
// an empty text both hold nothing.
QStringList ListValue(IQVSetupCom& server, const QString& keyPath) {
    // A failed read counts the same as "ERROR": the list is empty and the error is not passed on.
    const Result<QString> v = server.GetValue(keyPath);
    if (!v.ok() || v.value() == QLatin1String("ERROR"))
        return {};
    QStringList out;
    // Entries that are blank after trimming are dropped; the others are kept untrimmed.
    for (const QString& s : SplitList(v.value())) {
        if (!s.trimmed().isEmpty())
            out << s;
    }
    return out;
}

// One source's chain of `station` from key `first`, in order: it ends at a
// missing scheme, a key seen before or kMaxChainLength schemes.
QList<TSensorDecodeSetup> Chain(IQVSetupCom& server, const QString& source, const QString& station,
                                const QString& first) {
    QList<TSensorDecodeSetup> out;
    QStringList seen;
    QString key = first;
    // The seen list keeps a loop from running forever: a chain A → B → A yields A and B and then
    // stops.
    while (!key.isEmpty() && out.size() < kMaxChainLength && !HasName(seen, key)) {
        seen << key;
        TSensorDecodeSetup s;
        if (!ReadSensorDecodeSetup(server, s, source, station, key))
            break;
        // The scheme is stored under the key it was read by, which PlanFollower uses as the
        // scheme's key when it copies and compares.
        s.Sensor = key;
        out << s;
        key = NextSchemeKey(s.More);
    }
    return out;
}

// What the template holds of the sensor, read once for every follower.
struct TemplateSensor {
    // The template name, bare (no "STATION:" prefix).
    QString templ;
    // The template's own sensor record, with SensorName filled in when it was blank.
    TSensorSetup sensor;
    QList<QList<TSensorDecodeSetup>> chains; // one per source, TemplateSources() order
};

// The changes that pass the sensor on to one follower (empty: skipped).
struct FollowerStep {
    // Every change for this follower. An empty batch means the follower is left alone.
    SetupBatch batch;
    // True only when the sensor name was appended to the follower's Sensors list; then list holds
    // the new joined list that Note reports.
    bool listChanged = false;
    QString list;
};

// Reads the follower's current sensor and chains before planning. Every write is collected in the
// batch and nothing is applied here, so callers decide how the batch goes to the server.
Result<FollowerStep> PlanFollower(IQVSetupCom& server, const TemplateSensor& t, const QString& x) {
    FollowerStep step;
    const QString name = t.sensor.SensorName;
    TSensorSetup mine;
    // A sensor of that name that exists and whose reference names another template (or none, as a
    // station's own sensor has) stops the plan. A sensor that cannot be read is treated as missing
    // and gets created.
    if (ReadSensorSetup(server, mine, x, name) && !KeyEquals(TemplateOfSensorRef(mine.TemplateName), t.templ))
        return step; // the station's own sensor, or another template's copy
    // The template's record is copied with only the station and the reference changed, so the
    // follower's copy points back to this template and sensor.
    TSensorSetup rec = t.sensor;
    rec.StationId = x;
    rec.TemplateName = SensorTemplateRef(t.templ, name);
    const Result<QVariant> array = BuildRecordArray(rec);
    if (!array)
        return Error{array.error()};
    step.batch.put(SetupOp::PutSensorSetup, {QVariant(x), QVariant(name), array.value()});
    // The name is added to the follower's Sensors key only when it is not already there, so
    // repeating a pass-on does not list the sensor twice.
    QStringList list = ListValue(server, KeyPath(section::Station(x), QString(), QString(), QStringLiteral("Sensors")));
    if (!HasName(list, name)) {
        list << name;
        step.listChanged = true;
        step.list = JoinList(list);
        step.batch.writeKey(section::Station(x), QStringLiteral("Sensors"), step.list);
    }
    // For each source, the template's chain is written under the follower and the follower's older
    // chain is read to find what must go.
    for (qsizetype i = 0; i < TemplateSources().size(); ++i) {
        const QString& source = TemplateSources().at(i);
        // The follower's chain as it is: what the template no longer holds goes.
        const QList<TSensorDecodeSetup> before = Chain(server, source, x, name);
        QStringList keys;
        for (TSensorDecodeSetup s : t.chains.at(i)) {
            const QString key = s.Sensor;
            keys << key;
            s.Station = x;
            // The More link is rebuilt for the follower's station, so the copied chain links to
            // the follower's own schemes and not to the template's.
            s.More = RelinkScheme(s.More, x);
            s.TemplateName = SchemeTemplateRef(source, t.templ, key);
            const Result<QVariant> a = BuildRecordArray(s);
            if (!a)
                return Error{a.error()};
            step.batch.put(SetupOp::PutSensorDecodeSetup, {QVariant(s.Topic), QVariant(x), QVariant(key), a.value()});
        }
        // An old scheme is deleted only when the template's chain no longer has its key and it was
        // copied from this template. Schemes of the station's own, or from another template, stay.
        for (const TSensorDecodeSetup& old : before) {
            if (!HasName(keys, old.Sensor) && KeyEquals(TemplateOfSensorRef(old.TemplateName), t.templ))
                step.batch.deleteKey(section::SensorDecode(old.Topic.isEmpty() ? source : old.Topic, x, old.Sensor),
                                     QStringLiteral("*"));
        }
    }
    return step;
}

// False when the template has no such sensor (nothing to pass on).
bool ReadTemplateSensor(IQVSetupCom& server, const QString& templ, const QString& sensor, TemplateSensor& t) {
    // Accepts a bare name or a "STATION:" reference, like GetTemplateFollowers.
    t.templ = templ.trimmed();
    if (t.templ.startsWith(QLatin1String("STATION:"), Qt::CaseInsensitive))
        t.templ = TemplateOfStationRef(t.templ);
    // False also when the sensor record cannot be read, so the callers return an empty result and
    // pass nothing on.
    if (!ReadSensorSetup(server, t.sensor, t.templ, sensor))
        return false;
    if (t.sensor.SensorName.trimmed().isEmpty())
        t.sensor.SensorName = sensor;
    // One chain per source, in TemplateSources() order, each starting at the sensor's name as its
    // first key.
    for (const QString& source : TemplateSources())
        t.chains << Chain(server, source, t.templ, t.sensor.SensorName);
    return true;
}

// Each change of a batch as the call of its own.
Status ApplyByCalls(IQVSetupCom& server, const SetupBatch& batch) {
    // Entries are applied in batch order and the first failure stops the loop. Entries before it
    // stay applied.
    for (const SetupBatchEntry& e : batch.entries) {
        Status st;
        switch (e.kind) {
        case SetupBatchEntry::Kind::DeleteKey: st = server.DeleteKey(e.section, e.key); break;
        case SetupBatchEntry::Kind::WriteKey: st = server.WriteKey(e.section, e.key, e.value); break;
        case SetupBatchEntry::Kind::PutRecord: {
            const QVariantList& a = e.args;
            // Only the two record puts that PlanFollower creates are understood, each with its
            // exact argument count; anything else ends with an error.
            if (e.op == SetupOp::PutSensorSetup && a.size() == 3)
                st = server.PutSensorSetup(a.at(0).toString(), a.at(1).toString(), a.at(2));
            else if (e.op == SetupOp::PutSensorDecodeSetup && a.size() == 4)
                st = server.PutSensorDecodeSetup(a.at(0).toString(), a.at(1).toString(), a.at(2).toString(),
                                                 a.at(3));
            else
                st = Error{QStringLiteral("operation %1 is not part of a pass-on").arg(int(e.op))};
            break;
        }
        }
        if (!st)
            return st;
    }
    return {};
}

// Only followers whose sensor list grew are reported, with their new list at the same position in
// lists as the station in stations.
void Note(TemplatePassOn& out, const QString& x, const FollowerStep& step) {
    if (!step.listChanged)
        return;
    out.stations << x;
    out.lists << step.list;
}

// The setup store in this process: every follower in one change; should
// the store refuse the whole, each follower as a change of its own.
Result<TemplatePassOn> PassOnInStore(SetupStore& store, const QString& templ, const QString& sensor) {
    // Planning errors go to out.failed per follower and the others go on. Followers with empty
    // batches take no part.
    TemplatePassOn out;
    TemplateSensor t;
    if (!ReadTemplateSensor(store, templ, sensor, t))
        return out;
    const Result<QStringList> followers = store.GetTemplateFollowers(t.templ);
    if (!followers)
        return Error{followers.error()};
    QList<QPair<QString, FollowerStep>> steps;
    SetupBatch all;
    for (const QString& x : followers.value()) {
        Result<FollowerStep> step = PlanFollower(store, t, x);
        if (!step) {
            out.failed << x + QStringLiteral(": ") + step.error();
            continue;
        }
        if (step->batch.isEmpty())
            continue;
        all.entries << step->batch.entries;
        steps.append({x, std::move(step.value())});
    }
    if (all.isEmpty())
        return out;
    // When the combined batch is refused, its error is not returned; each follower's own batch is
    // tried instead, and only those errors are reported.
    if (store.ApplyBatch(all).ok()) {
        for (const auto& [x, step] : steps)
            Note(out, x, step);
        return out;
    }
    for (const auto& [x, step] : steps) {
        if (Status st = store.ApplyBatch(step.batch); !st)
            out.failed << x + QStringLiteral(": ") + st.error();
        else
            Note(out, x, step);
    }
    return out;
}

} // namespace

Result<TemplatePassOn> PassOnTemplateSensor(IQVSetupCom& server, const QString& templ, const QString& sensor,
                                            bool& oneStep) {
    // Set to true first, so it is false only when the server is neither the store nor the link.
    oneStep = true;
    if (auto* store = dynamic_cast<SetupStore*>(&server))
        return PassOnInStore(*store, templ, sensor);
    auto* link = dynamic_cast<SetupLink*>(&server);
    if (!link) {
        oneStep = false;
        return Error{QStringLiteral("The setup server cannot pass a template sensor on in one step")};
    }
    const Result<QVariantList> r = link->call(kPassOnTemplateSensorOp, {QVariant(templ), QVariant(sensor)});
    if (!r)
        return Error{r.error()};
    // The type must be exactly QStringList; a QVariant holding another list type fails the check.
    const auto isList = [](const QVariant& v) { return v.metaType().id() == QMetaType::QStringList; };
    // The answer must be three string lists, and the first two must have the same length, since
    // each station pairs with its list by position.
    if (r->size() != 3 || !isList(r->at(0)) || !isList(r->at(1)) || !isList(r->at(2)) ||
        r->at(0).toStringList().size() != r->at(1).toStringList().size())
        return Error{QStringLiteral("PassOnTemplateSensor: unexpected answer from the setup server")};
    TemplatePassOn out;
    out.stations = r->at(0).toStringList();
    out.lists = r->at(1).toStringList();
    out.failed = r->at(2).toStringList();
    return out;
}

// The three lists in the order PassOnTemplateSensor reads them back: stations, lists, failed.
QVariantList PassOnAnswer(const TemplatePassOn& p) {
    return {QVariant(p.stations), QVariant(p.lists), QVariant(p.failed)};
}

// Works on any server. Each follower is planned and applied on its own, so a failed follower may
// be left with part of its changes applied.
Result<TemplatePassOn> PassOnTemplateSensorByCalls(IQVSetupCom& server, const QString& templ,
                                                   const QString& sensor) {
    TemplatePassOn out;
    TemplateSensor t;
    if (!ReadTemplateSensor(server, templ, sensor, t))
        return out;
    const Result<QStringList> followers = GetTemplateFollowers(server, t.templ);
    if (!followers)
        return Error{followers.error()};
    for (const QString& x : followers.value()) {
        Result<FollowerStep> step = PlanFollower(server, t, x);
        // A planning error and an apply error both go to failed with the station's name in front.
        Status st = step ? ApplyByCalls(server, step->batch) : Status(Error{step.error()});
        if (!st)
            out.failed << x + QStringLiteral(": ") + st.error();
        else
            Note(out, x, *step);
    }
    return out;
}

} // namespace qv
