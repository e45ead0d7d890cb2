// The setup as a settings document: SetupStore::ToIni and SetupStore::LoadIni.
//
// Layout of the document:
//   [QVSetupLogin]            User, AccessCode (as SetLogin received it)
//   [General] [RTUServer] [DataServer] [Decoder] [MUX] [DDS] [Link]
//   [Station:st]              one per station
//   [Sensor:st:se]            one per sensor
//   [topic:st:key]            one per decoding scheme
//   [Port:name]               one per port (the key-path view also answers
//                             to the bare name)
//   [PollGroup:n] [DataStoreGroup:n]
//   every other section as written (index sections, LOGINFO:st, ...)
// A record section holds the fields that differ from the record's defaults
// (built for its name and the home directory), plus the fields whose default
// is the current time, so a field never changes by being saved and loaded.

#include "setup/Names.h"
#include "setup/SetupStoreData.h"
#include "util/DateTime.h"

#include <algorithm>

namespace qv {

namespace {

template <class R>
bool FieldDiffers(const R& a, const R& b, const FieldMember<R>& m) {
    return std::visit([&](auto mp) { return !(a.*mp == b.*mp); }, m);
}

// Fields whose default is "now": found once per type from a fresh default.
template <class R, class MakeDefault>
std::vector<bool> NowFields(MakeDefault make) {
    const qint32 before = NowSeconds();
    const R def = make();
    const qint32 after = NowSeconds();
    std::vector<bool> out;
    for (const auto& f : R::fields()) {
        bool now = false;
        if (auto mp = std::get_if<qint32 R::*>(&f.member))
            now = def.**mp != 0 && def.**mp >= before && def.**mp <= after;
        out.push_back(now);
    }
    return out;
}

template <class R>
IniSection RecordSection(const QString& name, const R& rec, const R& def,
                         const std::vector<bool>& nowFields) {
    IniSection sec;
    sec.name = name;
    const auto& fields = R::fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (nowFields[i] || FieldDiffers(rec, def, fields[i].member))
            sec.entries.append(
                IniEntry{QString::fromLatin1(fields[i].key), FieldText(rec, int(i))});
    }
    return sec;
}

// Folded key -> field index, for every key and alias of a record.
template <class R>
const QHash<QString, int>& FieldIndexMap() {
    static const QHash<QString, int> map = [] {
        QHash<QString, int> m;
        const auto& fields = R::fields();
        for (size_t i = 0; i < fields.size(); ++i) {
            m.insert(FoldKey(QString::fromLatin1(fields[i].key)), int(i));
            if (fields[i].alias)
                m.insert(FoldKey(QString::fromLatin1(fields[i].alias)), int(i));
        }
        return m;
    }();
    return map;
}

template <class R>
Status ApplySection(R& rec, const IniSection& sec) {
    const auto& fields = R::fields();
    const auto& map = FieldIndexMap<R>();
    size_t cursor = 0;
    for (const IniEntry& e : sec.entries) {
        // Files this store wrote list the keys in field order: look ahead
        // first, and by name only when that fails.
        int index = -1;
        for (size_t j = cursor; j < fields.size(); ++j) {
            if (e.key == QLatin1StringView(fields[j].key)) {
                index = int(j);
                cursor = j + 1;
                break;
            }
        }
        if (index < 0) {
            auto it = map.constFind(FoldKey(e.key));
            if (it == map.constEnd())
                return Error{
                    QStringLiteral("Section [%1]: unknown key \"%2\"").arg(sec.name, e.key)};
            index = *it;
        }
        if (!SetFieldText(rec, index, e.value))
            return Error{QStringLiteral("Section [%1]: \"%2\" is not a valid value for %3")
                             .arg(sec.name, e.value, e.key)};
    }
    return {};
}

template <class T>
QList<const T*> SortedByName(const QHash<QString, T>& h) {
    QList<std::pair<QString, const T*>> v;
    v.reserve(h.size());
    for (auto it = h.cbegin(); it != h.cend(); ++it)
        v.append({it.key(), &it.value()});
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<const T*> out;
    out.reserve(v.size());
    for (const auto& p : v)
        out.append(p.second);
    return out;
}

} // namespace

IniDocument SetupStore::ToIni() const {
    std::lock_guard g(m_mutex);
    const Data& s = *d;
    const QString& home = s.homeDir;
    IniDocument doc;
    qsizetype total = 8 + s.stations.size() + s.ports.size() + s.pollGroups.size() +
                      s.storeGroups.size() + s.free.size();
    for (const auto& b : s.sensors)
        total += b.size();
    for (const auto& b : s.schemes)
        total += b.size();
    doc.sections.reserve(total);

    doc.sections.append(IniSection{QStringLiteral("QVSetupLogin"),
                                   {IniEntry{QStringLiteral("User"), s.loginUser},
                                    IniEntry{QStringLiteral("AccessCode"), s.loginCode}}});

    auto single = [&](const char* name, const auto& rec, auto make) {
        using R = std::remove_cvref_t<decltype(rec)>;
        static const std::vector<bool> now = NowFields<R>(make);
        doc.sections.append(RecordSection(QString::fromLatin1(name), rec, make(), now));
    };
    single("General", s.general, [&] { return DefaultGeneral(home); });
    single("RTUServer", s.rtu, [&] { return DefaultRtuServer(home); });
    single("DataServer", s.dataServer, [&] { return DefaultDataServer(); });
    single("Decoder", s.decoder, [&] { return DefaultDecoder(home); });
    single("MUX", s.mux, [&] { return DefaultMux(QString(), home); });
    single("DDS", s.dds, [&] { return DefaultDds(); });
    single("Link", s.link, [&] { return DefaultLink(home); });

    static const auto stationNow =
        NowFields<TStationSetup>([] { return DefaultStation(QStringLiteral("x")); });
    for (const auto* st : SortedByName(s.stations))
        doc.sections.append(RecordSection(QStringLiteral("Station:") + st->name, st->rec,
                                          DefaultStation(st->name), stationNow));

    static const auto sensorNow =
        NowFields<TSensorSetup>([] { return DefaultSensor(QStringLiteral("x"), QStringLiteral("y")); });
    for (const auto* bucket : SortedByName(s.sensors)) {
        for (const auto* se : SortedByName(*bucket))
            doc.sections.append(RecordSection(QStringLiteral("Sensor:") + se->station + u':' +
                                                  se->name,
                                              se->rec, DefaultSensor(se->station, se->name),
                                              sensorNow));
    }

    static const auto schemeNow = NowFields<TSensorDecodeSetup>(
        [] { return DefaultSensorDecode(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("y")); });
    for (const auto* bucket : SortedByName(s.schemes)) {
        for (const auto* sc : SortedByName(*bucket))
            doc.sections.append(RecordSection(sc->topic + u':' + sc->station + u':' + sc->key,
                                              sc->rec,
                                              DefaultSensorDecode(sc->topic, sc->station, sc->key),
                                              schemeNow));
    }

    static const auto portNow =
        NowFields<TComSetup>([] { return DefaultComPort(QStringLiteral("x")); });
    for (const auto* p : SortedByName(s.ports))
        doc.sections.append(RecordSection(QStringLiteral("Port:") + p->name, p->rec,
                                          DefaultComPort(p->name), portNow));

    const auto pollNow = NowFields<TPollGroupSetup>(
        [&] { return DefaultPollGroup(QStringLiteral("1"), s.general.SystemName); });
    for (const auto* p : SortedByName(s.pollGroups))
        doc.sections.append(RecordSection(QStringLiteral("PollGroup:") + p->name, p->rec,
                                          DefaultPollGroup(p->name, s.general.SystemName),
                                          pollNow));

    const auto storeNow = NowFields<TDataStoreGroupSetup>(
        [&] { return DefaultDataStoreGroup(QStringLiteral("1"), home); });
    for (const auto* p : SortedByName(s.storeGroups))
        doc.sections.append(RecordSection(QStringLiteral("DataStoreGroup:") + p->name, p->rec,
                                          DefaultDataStoreGroup(p->name, home), storeNow));

    for (const auto* f : SortedByName(s.free))
        doc.sections.append(IniSection{f->name, f->entries});
    return doc;
}

Status SetupStore::LoadIni(const IniDocument& doc) {
    std::lock_guard g(m_mutex);
    auto fresh = std::make_unique<Data>();
    fresh->homeDir = d->homeDir;
    fresh->reset();
    fresh->iniFileName = d->iniFileName;
    Data& n = *fresh;

    // Ports are written as "Port:" + name, so no section depends on what was
    // loaded before it: classify each once.
    std::vector<SectionRef> kinds;
    kinds.reserve(size_t(doc.sections.size()));
    qsizetype stationCount = 0;
    for (const IniSection& sec : doc.sections) {
        kinds.push_back(n.classify(sec.name));
        if (kinds.back().kind == SectionKind::Station)
            ++stationCount;
    }
    n.stations.reserve(stationCount);
    n.sensors.reserve(stationCount);

    // The application records first: poll group defaults need the system name.
    for (qsizetype i = 0; i < doc.sections.size(); ++i) {
        const IniSection& sec = doc.sections.at(i);
        const SectionRef& r = kinds[size_t(i)];
        Status st;
        switch (r.kind) {
        case SectionKind::General: st = ApplySection(n.general, sec); break;
        case SectionKind::RtuServer: st = ApplySection(n.rtu, sec); break;
        case SectionKind::DataServer: st = ApplySection(n.dataServer, sec); break;
        case SectionKind::Decoder: st = ApplySection(n.decoder, sec); break;
        case SectionKind::Mux: st = ApplySection(n.mux, sec); break;
        case SectionKind::Dds: st = ApplySection(n.dds, sec); break;
        case SectionKind::Link: st = ApplySection(n.link, sec); break;
        default: break;
        }
        if (!st)
            return st;
    }

    QString lastStation;
    QHash<QString, SensorItem>* sensorBucket = nullptr;
    for (qsizetype i = 0; i < doc.sections.size(); ++i) {
        const IniSection& sec = doc.sections.at(i);
        const SectionRef& r = kinds[size_t(i)];
        switch (r.kind) {
        case SectionKind::Reserved:
            if (KeyEquals(sec.name, "QVSetupLogin")) {
                for (const IniEntry& e : sec.entries) {
                    if (KeyEquals(e.key, "User"))
                        n.loginUser = e.value;
                    else if (KeyEquals(e.key, "AccessCode"))
                        n.loginCode = e.value;
                }
            }
            break;
        case SectionKind::Station: {
            if (Status st = CheckStationName(r.a); !st)
                return Error{QStringLiteral("Section [%1]: %2").arg(sec.name, st.error())};
            const QString k = FoldKey(r.a);
            auto it = n.stations.find(k);
            if (it == n.stations.end())
                it = n.stations.insert(k, Named<TStationSetup>{r.a, DefaultStation(r.a)});
            if (Status st = ApplySection(it->rec, sec); !st)
                return st;
            break;
        }
        case SectionKind::Sensor: {
            // A file lists the sensors of a station together.
            if (!sensorBucket || r.a != lastStation) {
                sensorBucket = &n.sensors[FoldKey(r.a)];
                lastStation = r.a;
            }
            SensorItem& item = (*sensorBucket)[FoldKey(r.b)]; // one look-up
            if (item.name.isEmpty()) {
                item.station = r.a;
                item.name = r.b;
                DefaultSensor(item.rec, r.a, r.b);
            }
            if (Status st = ApplySection(item.rec, sec); !st)
                return st;
            break;
        }
        case SectionKind::Scheme: {
            auto& bucket = n.schemes[FoldKey(r.b)];
            const QString k = FoldKey(r.a) + u':' + FoldKey(r.c);
            auto it = bucket.find(k);
            if (it == bucket.end())
                it = bucket.insert(k, SchemeItem{r.a, r.b, r.c, DefaultSensorDecode(r.a, r.b, r.c)});
            if (Status st = ApplySection(it->rec, sec); !st)
                return st;
            break;
        }
        case SectionKind::Port: {
            const QString k = FoldKey(r.a);
            auto it = n.ports.find(k);
            if (it == n.ports.end())
                it = n.ports.insert(k, Named<TComSetup>{r.a, DefaultComPort(r.a)});
            if (Status st = ApplySection(it->rec, sec); !st)
                return st;
            break;
        }
        case SectionKind::PollGroup: {
            const QString k = FoldKey(r.a);
            auto it = n.pollGroups.find(k);
            if (it == n.pollGroups.end())
                it = n.pollGroups.insert(
                    k, Named<TPollGroupSetup>{r.a, DefaultPollGroup(r.a, n.general.SystemName)});
            if (Status st = ApplySection(it->rec, sec); !st)
                return st;
            break;
        }
        case SectionKind::StoreGroup: {
            const QString k = FoldKey(r.a);
            auto it = n.storeGroups.find(k);
            if (it == n.storeGroups.end())
                it = n.storeGroups.insert(
                    k, Named<TDataStoreGroupSetup>{r.a, DefaultDataStoreGroup(r.a, n.homeDir)});
            if (Status st = ApplySection(it->rec, sec); !st)
                return st;
            break;
        }
        case SectionKind::Index:
        case SectionKind::Free: {
            FreeSection& f = n.free[FoldKey(sec.name)];
            if (f.name.isEmpty())
                f.name = r.kind == SectionKind::Index ? r.a : sec.name;
            for (const IniEntry& e : sec.entries)
                f.set(e.key, e.value);
            break;
        }
        default: break;
        }
    }
    // The settings file in use is the one being served, not the one the file
    // names (it may have been copied).
    n.pinIniFileName();
    d = std::move(fresh);
    return {};
}

} // namespace qv
