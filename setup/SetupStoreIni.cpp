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

#include "setup/IniDuplicates.h"
#include "setup/IniStream.h"
#include "setup/Names.h"
#include "setup/SetupStoreData.h"
#include "util/DateTime.h"

#include <algorithm>
#include <string_view>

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

// The keys of a record's fields, made once.
template <class R>
const std::vector<QString>& FieldKeys() {
    static const std::vector<QString> keys = [] {
        std::vector<QString> k;
        for (const auto& f : R::fields())
            k.push_back(QString::fromLatin1(f.key));
        return k;
    }();
    return keys;
}

template <class R>
IniSection RecordSection(const QString& name, const R& rec, const R& def,
                         const std::vector<bool>& nowFields) {
    IniSection sec;
    sec.name = name;
    const auto& fields = R::fields();
    const auto& keys = FieldKeys<R>();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (nowFields[i] || FieldDiffers(rec, def, fields[i].member))
            sec.entries.append(IniEntry{keys[i], FieldText(rec, int(i))});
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

// Finds the field a key names. Files this store wrote list the keys in
// field order: look ahead from `cursor` first, and by name only when that
// fails. -1 for a key that is no field of the record.
template <class R>
int FieldOfKey(QStringView key, size_t& cursor) {
    const auto& fields = R::fields();
    for (size_t j = cursor; j < fields.size(); ++j) {
        if (key == QLatin1StringView(fields[j].key)) {
            cursor = j + 1;
            return int(j);
        }
    }
    const auto& map = FieldIndexMap<R>();
    auto it = map.constFind(FoldKey(key));
    return it == map.constEnd() ? -1 : *it;
}

Error UnknownKey(const QString& section, QStringView key) {
    return Error{QStringLiteral("Section [%1]: unknown key \"%2\"").arg(section, key)};
}

Error BadValue(const QString& section, QStringView key, QStringView value) {
    return Error{QStringLiteral("Section [%1]: \"%2\" is not a valid value for %3")
                     .arg(section, value, key)};
}

// Applies one entry to a whole record.
template <class R>
Status ApplyEntry(R& rec, const QString& section, size_t& cursor, QStringView key,
                  QStringView value) {
    const int index = FieldOfKey<R>(key, cursor);
    if (index < 0)
        return UnknownKey(section, key);
    if (!SetFieldText(rec, index, value.toString()))
        return BadValue(section, key, value);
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

namespace {

// Where the setup is written: a document, or the text itself.
struct DocumentSink {
    IniDocument& doc;
    void section(const QString& name) { doc.sections.append(IniSection{name, {}}); }
    void entry(const QString& key, const QString& value) {
        doc.sections.last().entries.append(IniEntry{key, value});
    }
    void section(const QString& name, const QList<IniEntry>& entries) {
        doc.sections.append(IniSection{name, entries});
    }
};

struct TextSink {
    IniWriter& w;
    void section(const QString& name) { w.section(name); }
    void entry(const QString& key, const QString& value) { w.entry(key, value); }
    void section(const QString& name, const QList<IniEntry>& entries) {
        w.section(name);
        for (const IniEntry& e : entries)
            w.entry(e.key, e.value);
    }
};

template <class Sink, class R>
void WriteRecord(Sink& out, const QString& name, const R& rec, const R& def,
                 const std::vector<bool>& nowFields) {
    out.section(name);
    const auto& fields = R::fields();
    const auto& keys = FieldKeys<R>();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (nowFields[i] || FieldDiffers(rec, def, fields[i].member))
            out.entry(keys[i], FieldText(rec, int(i)));
    }
}

} // namespace

template <class Sink>
void SetupStore::writeIni(Sink& out) const {
    const Data& s = *d;
    const QString& home = s.homeDir;

    out.section(QStringLiteral("QVSetupLogin"));
    out.entry(QStringLiteral("User"), s.loginUser);
    out.entry(QStringLiteral("AccessCode"), s.loginCode);

    auto single = [&](const char* name, const auto& rec, auto make) {
        using R = std::remove_cvref_t<decltype(rec)>;
        static const std::vector<bool> now = NowFields<R>(make);
        WriteRecord(out, QString::fromLatin1(name), rec, make(), now);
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
    // A station's defaults differ from the next station's in its name alone
    // (the time fields are always written): one default record serves every
    // station, named for each in turn, rather than one made per station.
    static const bool nameOnly = [] {
        const TStationSetup a = DefaultStation(QStringLiteral("x"));
        const TStationSetup b = DefaultStation(QStringLiteral("y"));
        const auto& fields = TStationSetup::fields();
        for (size_t i = 0; i < fields.size(); ++i)
            if (!stationNow[i] && std::string_view(fields[i].key) != "StationId" &&
                FieldDiffers(a, b, fields[i].member))
                return false;
        return true;
    }();
    TStationSetup stationDefault = DefaultStation(QString());
    for (const auto* st : SortedByName(s.stations)) {
        if (nameOnly)
            stationDefault.StationId = st->name;
        else
            DefaultStation(stationDefault, st->name);
        WriteRecord(out, QStringLiteral("Station:") + st->name, st->rec, stationDefault,
                    stationNow);
    }

    // Sensors are held as their changed fields already: no default record
    // is built per sensor to compare against.
    const auto& sensorKeys = FieldKeys<TSensorSetup>();
    for (const auto* bucket : SortedByName(s.sensors)) {
        for (const SensorItem& se : *bucket) {
            out.section(QStringLiteral("Sensor:") + se.station + u':' + se.name);
            se.fields.forEachChanged(
                [&](int i, const QString& text) { out.entry(sensorKeys[size_t(i)], text); });
        }
    }

    static const auto schemeNow = NowFields<TSensorDecodeSetup>(
        [] { return DefaultSensorDecode(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("y")); });
    TSensorDecodeSetup schemeDefault;
    for (const auto* bucket : SortedByName(s.schemes)) {
        for (const SchemeItem& sc : *bucket) {
            DefaultSensorDecode(schemeDefault, sc.topic, sc.station, sc.key);
            WriteRecord(out, sc.topic + u':' + sc.station + u':' + sc.key, sc.rec, schemeDefault,
                        schemeNow);
        }
    }

    static const auto portNow =
        NowFields<TComSetup>([] { return DefaultComPort(QStringLiteral("x")); });
    for (const auto* p : SortedByName(s.ports))
        WriteRecord(out, QStringLiteral("Port:") + p->name, p->rec, DefaultComPort(p->name),
                    portNow);

    const auto pollNow = NowFields<TPollGroupSetup>(
        [&] { return DefaultPollGroup(QStringLiteral("1"), s.general.SystemName); });
    for (const auto* p : SortedByName(s.pollGroups))
        WriteRecord(out, QStringLiteral("PollGroup:") + p->name, p->rec,
                    DefaultPollGroup(p->name, s.general.SystemName), pollNow);

    const auto storeNow = NowFields<TDataStoreGroupSetup>(
        [&] { return DefaultDataStoreGroup(QStringLiteral("1"), home); });
    for (const auto* p : SortedByName(s.storeGroups))
        WriteRecord(out, QStringLiteral("DataStoreGroup:") + p->name, p->rec,
                    DefaultDataStoreGroup(p->name, home), storeNow);

    for (const auto* f : SortedByName(s.free))
        out.section(f->name, f->entries);
}

IniDocument SetupStore::ToIni() const {
    std::lock_guard g(m_mutex);
    const Data& s = *d;
    IniDocument doc;
    qsizetype total = 8 + s.stations.size() + s.ports.size() + s.pollGroups.size() +
                      s.storeGroups.size() + s.free.size();
    for (const auto& b : s.sensors)
        total += b.size();
    for (const auto& b : s.schemes)
        total += b.size();
    doc.sections.reserve(total);
    DocumentSink sink{doc};
    writeIni(sink);
    return doc;
}

void SetupStore::WriteIni(IniWriter& out) const {
    std::lock_guard g(m_mutex);
    TextSink sink{out};
    writeIni(sink);
}

// Builds a fresh setup from a settings text as it is read: each section
// goes straight into its record, with no document in between.
class SetupStore::Loader : public IniReader {
public:
    explicit Loader(Data& n) : n(n) {}

    Status section(const QString& name) override {
        if (dups)
            dups->section(name);
        if (cur == Target::Sensor)
            sensor->fields.squeeze();
        cur = Target::None;
        cursor = 0;
        secName = name;
        SectionRef r = n.classify(name);
        // A bare name is never a port here: ports are written as "Port:" +
        // name, so no section depends on what was loaded before it.
        if (r.kind == SectionKind::Port && !name.contains(u':'))
            r = SectionRef{};
        switch (r.kind) {
        case SectionKind::General: cur = Target::General; break;
        case SectionKind::RtuServer: cur = Target::Rtu; break;
        case SectionKind::DataServer: cur = Target::DataServer; break;
        case SectionKind::Decoder: cur = Target::Decoder; break;
        case SectionKind::Mux: cur = Target::Mux; break;
        case SectionKind::Dds: cur = Target::Dds; break;
        case SectionKind::Link: cur = Target::Link; break;
        case SectionKind::Reserved:
            if (KeyEquals(name, "QVSetupLogin")) {
                cur = Target::Login;
            } else {
                reserved.sections.append(IniSection{name, {}});
                cur = Target::Reserved;
            }
            break;
        case SectionKind::Station: {
            if (Status st = CheckStationName(r.a); !st)
                return Error{QStringLiteral("Section [%1]: %2").arg(name, st.error())};
            const QString k = FoldKey(r.a);
            auto it = n.stations.find(k);
            if (it == n.stations.end())
                it = n.stations.insert(k, Named<TStationSetup>{shared(r.a), DefaultStation(r.a)});
            station = &it->rec;
            cur = Target::Station;
            break;
        }
        case SectionKind::Sensor: {
            // A file lists the sensors of a station together: the bucket
            // and the station's name are looked up once for them all.
            if (!sensorBucket || r.a != lastStation) {
                lastStation = shared(r.a);
                const QString key = FoldKey(r.a);
                sensorBucket = &n.sensors[key];
                // A saved file has each station before its sensors: the
                // station's sensor list says how many are to come.
                if (sensorBucket->isEmpty()) {
                    auto st = n.stations.constFind(key);
                    if (st != n.stations.cend() && !st->rec.SensorList.isEmpty())
                        sensorBucket->reserve(
                            std::min<qsizetype>(st->rec.SensorList.count(u',') + 1, 256));
                }
            }
            const QString sensorName = shared(r.b);
            sensor = &sensorBucket->findOrAdd(FoldKey(sensorName), [&] {
                return SensorItem{lastStation, sensorName, {}};
            });
            cur = Target::Sensor;
            break;
        }
        case SectionKind::Scheme: {
            auto& bucket = n.schemes[FoldKey(r.b)];
            scheme = &bucket.findOrAdd(FoldKey(r.a) + u':' + FoldKey(r.c), [&] {
                return SchemeItem{r.a, r.b, r.c, DefaultSensorDecode(r.a, r.b, r.c)};
            }).rec;
            cur = Target::Scheme;
            break;
        }
        case SectionKind::Port: {
            const QString k = FoldKey(r.a);
            auto it = n.ports.find(k);
            if (it == n.ports.end())
                it = n.ports.insert(k, Named<TComSetup>{r.a, DefaultComPort(r.a)});
            port = &it->rec;
            cur = Target::Port;
            break;
        }
        case SectionKind::PollGroup:
        case SectionKind::StoreGroup:
            // Poll group defaults need the system name, which a later
            // [General] may still set: these few wait for the end.
            late.append({r.kind, r.a, IniSection{name, {}}});
            cur = Target::Late;
            break;
        case SectionKind::Index:
        case SectionKind::Free: {
            FreeSection& f = n.free[FoldKey(name)];
            if (f.name.isEmpty())
                f.name = r.kind == SectionKind::Index ? r.a : name;
            free = &f;
            cur = Target::Free;
            break;
        }
        }
        return {};
    }

    Status entry(QStringView key, QStringView value) override {
        if (dups)
            dups->entry(key);
        switch (cur) {
        case Target::None: return {};
        case Target::General: return ApplyEntry(n.general, secName, cursor, key, value);
        case Target::Rtu: return ApplyEntry(n.rtu, secName, cursor, key, value);
        case Target::DataServer: return ApplyEntry(n.dataServer, secName, cursor, key, value);
        case Target::Decoder: return ApplyEntry(n.decoder, secName, cursor, key, value);
        case Target::Mux: return ApplyEntry(n.mux, secName, cursor, key, value);
        case Target::Dds: return ApplyEntry(n.dds, secName, cursor, key, value);
        case Target::Link: return ApplyEntry(n.link, secName, cursor, key, value);
        case Target::Station: {
            const int index = FieldOfKey<TStationSetup>(key, cursor);
            if (index < 0)
                return UnknownKey(secName, key);
            if (!SetFieldText(*station, index, fieldValue<TStationSetup>(index, value)))
                return BadValue(secName, key, value);
            return {};
        }
        case Target::Scheme: return ApplyEntry(*scheme, secName, cursor, key, value);
        case Target::Port: return ApplyEntry(*port, secName, cursor, key, value);
        case Target::Sensor: {
            const int index = FieldOfKey<TSensorSetup>(key, cursor);
            if (index < 0)
                return UnknownKey(secName, key);
            if (!sensor->fields.setText(index, fieldValue<TSensorSetup>(index, value), sensor->station,
                                        sensor->name))
                return BadValue(secName, key, value);
            return {};
        }
        case Target::Login:
            if (KeyEquals(key, "User"))
                n.loginUser = value.toString();
            else if (KeyEquals(key, "AccessCode"))
                n.loginCode = value.toString();
            return {};
        case Target::Reserved:
            reserved.sections.last().entries.append(IniEntry{key.toString(), value.toString()});
            return {};
        case Target::Late:
            late.last().sec.entries.append(IniEntry{key.toString(), value.toString()});
            return {};
        case Target::Free:
            free->set(key.toString(), shared(value.toString()));
            return {};
        }
        return {};
    }

    Status finish() {
        if (cur == Target::Sensor)
            sensor->fields.squeeze();
        cur = Target::None;
        for (const LateSection& l : std::as_const(late)) {
            size_t at = 0;
            auto apply = [&](auto& rec) -> Status {
                for (const IniEntry& e : l.sec.entries)
                    if (Status st = ApplyEntry(rec, l.sec.name, at, e.key, e.value); !st)
                        return st;
                return {};
            };
            const QString k = FoldKey(l.name);
            if (l.kind == SectionKind::PollGroup) {
                auto it = n.pollGroups.find(k);
                if (it == n.pollGroups.end())
                    it = n.pollGroups.insert(
                        k, Named<TPollGroupSetup>{l.name, DefaultPollGroup(l.name, n.general.SystemName)});
                if (Status st = apply(it->rec); !st)
                    return st;
            } else {
                auto it = n.storeGroups.find(k);
                if (it == n.storeGroups.end())
                    it = n.storeGroups.insert(
                        k, Named<TDataStoreGroupSetup>{l.name, DefaultDataStoreGroup(l.name, n.homeDir)});
                if (Status st = apply(it->rec); !st)
                    return st;
            }
        }
        for (auto& b : n.sensors)
            b.squeeze();
        for (auto& b : n.schemes)
            b.squeeze();
        // The settings file in use is the one being served, not the one the
        // file names (it may have been copied).
        n.pinIniFileName();
        return {};
    }

    // The settings file's own sections other than the login, as read.
    IniDocument reserved;
    // Sees every name read, when the caller asks what the file repeats.
    DuplicateFinder* dups = nullptr;

private:
    // Names and values recur across thousands of sensors and stations
    // (units, data tables, equations, sensor lists, the station names of the
    // ID sections): they are held once.
    // The text of an entry for field `index`: held once when the field keeps
    // it as text (a number's text is read and dropped).
    template <class R>
    QString fieldValue(int index, QStringView value) {
        const bool text =
            std::holds_alternative<QString R::*>(R::fields()[size_t(index)].member);
        return text ? shared(value.toString()) : value.toString();
    }

    QString shared(const QString& s) {
        if (s.size() > 256)
            return s;
        auto it = pool.constFind(s);
        if (it != pool.constEnd())
            return *it;
        pool.insert(s);
        return s;
    }

    enum class Target {
        None, General, Rtu, DataServer, Decoder, Mux, Dds, Link, Login, Reserved,
        Station, Sensor, Scheme, Port, Late, Free,
    };
    struct LateSection {
        SectionKind kind;
        QString name;
        IniSection sec;
    };

    Data& n;
    Target cur = Target::None;
    QString secName;
    size_t cursor = 0;
    TStationSetup* station = nullptr;
    SensorItem* sensor = nullptr;
    TSensorDecodeSetup* scheme = nullptr;
    TComSetup* port = nullptr;
    FreeSection* free = nullptr;
    QString lastStation;
    Bucket<SensorItem>* sensorBucket = nullptr;
    QList<LateSection> late;
    QSet<QString> pool;
};

std::unique_ptr<SetupStore::Data> SetupStore::freshData() const {
    auto fresh = std::make_unique<Data>();
    fresh->homeDir = d->homeDir;
    fresh->reset();
    fresh->iniFileName = d->iniFileName;
    return fresh;
}

Status SetupStore::LoadIni(const IniDocument& doc) {
    std::lock_guard g(m_mutex);
    auto fresh = freshData();
    Loader loader(*fresh);
    for (const IniSection& sec : doc.sections) {
        if (Status st = loader.section(sec.name); !st)
            return st;
        for (const IniEntry& e : sec.entries)
            if (Status st = loader.entry(e.key, e.value); !st)
                return st;
    }
    if (Status st = loader.finish(); !st)
        return st;
    d = std::move(fresh);
    return {};
}

Status SetupStore::loadWith(const std::function<Status(IniReader&)>& read,
                            const ReservedCheck& accept, QStringList* duplicates) {
    std::lock_guard g(m_mutex);
    auto fresh = freshData();
    Loader loader(*fresh);
    DuplicateFinder finder;
    if (duplicates)
        loader.dups = &finder;
    if (Status st = read(loader); !st)
        return st;
    if (Status st = loader.finish(); !st)
        return st;
    if (accept) {
        if (Status st = accept(loader.reserved); !st)
            return st;
    }
    d = std::move(fresh);
    if (duplicates)
        *duplicates = finder.take();
    return {};
}

Status SetupStore::LoadIniText(const QByteArray& text, const ReservedCheck& accept,
                               QStringList* duplicates) {
    return loadWith([&](IniReader& r) { return ReadIni(text, r); }, accept, duplicates);
}

Status SetupStore::LoadIniFile(const QString& path, const ReservedCheck& accept,
                               QStringList* duplicates) {
    return loadWith([&](IniReader& r) { return ReadIniFile(path, r); }, accept, duplicates);
}

} // namespace qv
