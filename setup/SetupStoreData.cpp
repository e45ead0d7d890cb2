/*
 * Holds the setup's state behind SetupStore and keeps its cross references consistent. Records
 * live in hashes keyed by ASCII-folded names (FoldKey), sensors and decoding schemes in
 * per-station buckets, and index and free sections as FreeSection entries. Each put, delete and
 * rename also updates what names the item: the general station list, sensor lists, index claims,
 * template links and port lists. The key-path view runs through classify, which turns a section
 * name into a SectionRef; readValue, keyExists, checkWrite/writeValue and checkDelete/deleteValue
 * switch on its kind. Writes rely on the matching check having passed, since writeValue and
 * SetField drop unknown keys and unparsable values without a word.
 */
#include "setup/Names.h"
#include "setup/SetupStoreData.h"

#include "setup/IndexTables.h"
#include "setup/Templates.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <algorithm>

namespace qv {

// ---------------------------------------------------------------------------
// Helpers

QString FoldKey(QStringView s) {
    // Folds only ASCII A-Z to lower case and leaves every other character as it is, so "Sta1" and
    // "STA1" both give "sta1" while non-ASCII letters keep their case. Every hash in the state is
    // keyed by this text.
    QString r = s.toString();
    for (QChar& c : r) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return r;
}

// Compares `text`, folded on the fly, with `folded` from position `at`, moving `at` past each
// match so a caller can match several pieces in turn. Answers -1 or 1 at the first difference, 1
// when `folded` runs out first, and 0 when all of `text` matched even if `folded` goes on: "Ab"
// against "abc" from 0 answers 0 and leaves at = 2.
int CompareFolded(QStringView text, QStringView folded, qsizetype& at) {
    for (const QChar ch : text) {
        char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (at >= folded.size())
            return 1;
        const char16_t f = folded[at].unicode();
        if (c != f)
            return c < f ? -1 : 1;
        ++at;
    }
    return 0;
}

namespace {

// Calls take(item) for each item of a comma list, in order.
template <class Take>
void WalkList(const QString& list, Take&& take) {
    // Leading blanks are skipped; a quoted item runs to its closing quote and keeps its blanks,
    // and whatever follows that quote up to the next comma is dropped; an unquoted item is
    // trimmed. Empty items are skipped, so ` a , "b,c"x ,,d` yields a, b,c and d. A quote that
    // never closes takes the rest of the text.
    const QStringView all(list);
    const qsizetype n = all.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && all[i] == u' ')
            ++i;
        QStringView item;
        if (i < n && (all[i] == u'"' || all[i] == u'\'')) {
            const QChar q = all[i++];
            const qsizetype from = i;
            while (i < n && all[i] != q)
                ++i;
            item = all.sliced(from, i - from);
            while (i < n && all[i] != u',')
                ++i;
        } else {
            const qsizetype from = i;
            while (i < n && all[i] != u',')
                ++i;
            item = all.sliced(from, i - from).trimmed();
        }
        if (!item.isEmpty())
            take(item);
        ++i; // the comma
    }
}

} // namespace

QStringList SplitList(const QString& list) {
    QStringList out;
    WalkList(list, [&](QStringView item) {
        // An item as long as the whole list is the list itself (no blanks, quotes or commas), so
        // the list string is appended and its text shared instead of a new string being made.
        out << (item.size() == list.size() ? list : item.toString());
    });
    return out;
}

// Gives one string per distinct text: a repeat returns the stored string. The key view points into
// the data of the stored value, which keeps that data alive as long as the entry stays in m_texts.
QString SharedTexts::text(QStringView t) {
    if (const auto it = m_texts.constFind(t); it != m_texts.cend())
        return it.value();
    const QString made = t.toString();
    m_texts.insert(QStringView(made), made);
    return made;
}

QStringList SplitList(const QString& list, SharedTexts& shared) {
    QStringList out;
    WalkList(list, [&](QStringView item) { out << shared.text(item); });
    return out;
}

// Items are separated by bare commas; an item holding a comma is wrapped in double quotes, or in
// single quotes when it also holds a double quote, so WalkList reads it back whole: {"a", "b,c"}
// gives a,"b,c". Empty items are written as nothing and vanish when the list is split again.
QString JoinList(const QStringList& items) {
    QString out;
    for (const QString& item : items) {
        if (!out.isEmpty())
            out += u',';
        if (item.contains(u','))
            out += (item.contains(u'"') ? u'\'' : u'"') + item +
                   (item.contains(u'"') ? u'\'' : u'"');
        else
            out += item;
    }
    return out;
}

namespace {

// Replaces (or with an empty `to`, removes) every item of a list equal to
// `from`. The list text is left as it was when no item matched.
bool ReplaceInList(QString& list, const QString& from, const QString& to) {
    // Matches with KeyEquals and walks from the end so removing an item does not shift the ones
    // still to visit. A changed list is rebuilt by JoinList, so blanks and quoting come out
    // normalised: ` A , b` with A removed becomes `b`.
    QStringList items = SplitList(list);
    bool changed = false;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        if (KeyEquals(items.at(i), from)) {
            if (to.isEmpty())
                items.removeAt(i);
            else
                items[i] = to;
            changed = true;
        }
    }
    if (changed)
        list = JoinList(items);
    return changed;
}

// The template a station's reference names; a bare name (no prefix) is
// taken as it stands.
QString StationTemplateOf(const QString& ref) {
    if (!ref.contains(QLatin1Char(':')))
        return ref.trimmed();
    return TemplateOfStationRef(ref);
}

// A template reference that names a renamed station: a bare name, or the
// template part of "STATION:t", "SENSOR:t:sensor", "source:t:key".
void RenameTemplateRef(QString& ref, const QString& was, const QString& now) {
    // A reference equal to `was` as a whole is replaced outright; otherwise only the second of two
    // or three colon-separated parts is compared, so "SENSOR:T1:temp" with T1 renamed to T2
    // becomes "SENSOR:T2:temp". References of four or more parts, and matches in the first or
    // third part, are left alone.
    if (KeyEquals(ref, was)) {
        ref = now;
        return;
    }
    QStringList parts = ref.split(u':');
    if (parts.size() >= 2 && parts.size() <= 3 && KeyEquals(parts[1].trimmed(), was)) {
        parts[1] = now;
        ref = parts.join(u':');
    }
}

void AddToList(QString& list, const QString& item) {
    QStringList items = SplitList(list);
    for (const QString& s : items) {
        if (KeyEquals(s, item))
            return;
    }
    items << item;
    list = JoinList(items);
}

template <class R>
QString FieldKeyList() {
    QStringList keys;
    for (const auto& f : R::fields())
        keys << QString::fromLatin1(f.key);
    return keys.join(u',');
}

template <class R>
QString ReadField(const R& rec, const QString& key) {
    if (key == u"*")
        return FieldKeyList<R>();
    const int i = FieldIndexByKey<R>(key);
    if (i < 0)
        return QStringLiteral("ERROR");
    return FieldText(rec, i);
}

template <class R>
bool HasField(const QString& key) {
    return key == u"*" || FieldIndexByKey<R>(key) >= 0;
}

// Parses the value into a copy of the record so the check leaves `rec` untouched; the two errors
// tell an unknown key apart from a value the field cannot take.
template <class R>
Status CheckField(const R& rec, const QString& section, const QString& key, const QString& value) {
    const int i = FieldIndexByKey<R>(key);
    if (i < 0)
        return Error{QStringLiteral("Section \"%1\" has no key \"%2\"").arg(section, key)};
    R copy = rec;
    if (!SetFieldText(copy, i, value))
        return Error{QStringLiteral("\"%1\" is not a valid value for %2,%3")
                         .arg(value, section, key)};
    return {};
}

// Unknown keys are ignored and SetFieldText's result is dropped, so a value that does not parse is
// lost silently; the errors for both cases come from CheckField in checkWrite.
template <class R>
void SetField(R& rec, const QString& key, const QString& value) {
    const int i = FieldIndexByKey<R>(key);
    if (i >= 0)
        SetFieldText(rec, i, value);
}

// Characters checkWrite refuses in free and index section keys; a comma would break the comma key
// list that "Section,*" answers.
bool IsBadKeyChar(QChar c) {
    return c.unicode() < 32 || c.unicode() == 127 || c == u'=' || c == u',';
}

// Out-of-range indexes, negative ones included, come back as the number itself: 7 in a three-name
// table gives "7".
QString TableName(const IndexTable& t, int index) {
    if (index >= 0 && size_t(index) < t.names.size())
        return QString::fromLatin1(t.names[size_t(index)]);
    return QString::number(index);
}

QString DateText(qint32 t) {
    return FormatText("%j", {t});
}

// Slot of a scheme inside its station's bucket; the station is left out because each bucket
// already belongs to one station. Topic "Dec" with key "Temp-1" gives "dec:temp-1".
QString SchemeSlot(const QString& topic, const QString& key) {
    return FoldKey(topic) + u':' + FoldKey(key);
}

} // namespace

template <class R>
void SetupStore::Data::stampReplayTime(R& rec) const {
    if (!replayTime)
        return;
    const qint32 now = NowSeconds();
    for (const auto& f : R::fields()) {
        if (auto mp = std::get_if<qint32 R::*>(&f.member)) {
            const qint32 v = rec.**mp;
            if (v != 0 && v >= now - 2 && v <= now + 2)
                rec.**mp = *replayTime;
        }
    }
}

template <class R>
R SetupStore::Data::timed(R rec) const {
    stampReplayTime(rec);
    return rec;
}

template <class R>
void SetupStore::Data::resetField(R& rec, R defaults, const QString& key) const {
    // Sets one field back to its default by writing the default's text, with the defaults stamped
    // first so a reset time field matches replay. An unknown key changes nothing.
    const int i = FieldIndexByKey<R>(key);
    if (i < 0)
        return;
    stampReplayTime(defaults);
    const QString text = FieldText(defaults, i);
    SetFieldText(rec, i, text);
}

// The five index sections, each with the station field whose value it indexes; an entry maps that
// ID to a station name.
const IndexKind kIndexKinds[5] = {
    {"UNITS", &TStationSetup::UnitId},   {"SATID", &TStationSetup::SatelliteId},
    {"SMSID", &TStationSetup::SmsId},    {"IMEIID", &TStationSetup::ImeiId},
    {"MBDEVID", &TStationSetup::MbDeviceId},
};

// ---------------------------------------------------------------------------
// FreeSection

const IniEntry* FreeSection::find(QStringView key) const {
    // pos maps each folded key to its position in entries, which keep the order of first writing
    // and each key's first spelling.
    auto it = pos.constFind(FoldKey(key));
    return it == pos.constEnd() ? nullptr : &entries.at(*it);
}

// An existing key keeps its first spelling and only takes the new value: set("Foo", "1") then
// set("FOO", "2") leaves Foo=2.
void FreeSection::set(const QString& key, const QString& value) {
    const QString k = FoldKey(key);
    auto it = pos.constFind(k);
    if (it != pos.constEnd()) {
        entries[*it].value = value;
        return;
    }
    pos.insert(k, entries.size());
    entries.append(IniEntry{key, value});
}

// After removing the entry at `at`, every position above it moves down by one so pos stays in step
// with entries; a removal costs a pass over all keys.
bool FreeSection::remove(QStringView key) {
    auto it = pos.find(FoldKey(key));
    if (it == pos.end())
        return false;
    const qsizetype at = *it;
    pos.erase(it);
    entries.removeAt(at);
    for (auto p = pos.begin(); p != pos.end(); ++p) {
        if (*p > at)
            --*p;
    }
    return true;
}

QString FreeSection::keyList() const {
    QStringList keys;
    keys.reserve(entries.size());
    for (const IniEntry& e : entries)
        keys << e.key;
    return JoinList(keys);
}

// ---------------------------------------------------------------------------
// State

void SetupStore::Data::reset() {
    // Singletons go back to their defaults (several built from homeDir) and every collection
    // empties, the station-list cache included, so addToStationList rebuilds it on next use.
    DefaultGeneral(general, homeDir);
    DefaultRtuServer(rtu, homeDir);
    DefaultDataServer(dataServer);
    DefaultDecoder(decoder, homeDir);
    DefaultMux(mux, QString(), homeDir);
    DefaultDds(dds);
    DefaultLink(link, homeDir);
    stations.clear();
    sensors.clear();
    schemes.clear();
    ports.clear();
    pollGroups.clear();
    storeGroups.clear();
    free.clear();
    stationListSet.clear();
    stationListText = QString();
    // First run: nobody logged in, and with no users the desktop works with
    // full rights.
    loginUser = QStringLiteral("NONE");
    loginCode = QStringLiteral("1000000000");
}

// Lookups fold the name first; the pointer points into the hash and is only good until that hash
// is next changed.
Named<TStationSetup>* SetupStore::Data::station(const QString& name) {
    auto it = stations.find(FoldKey(name));
    return it == stations.end() ? nullptr : &*it;
}

// Sensors sit in one bucket per folded station name, then by folded sensor name; a missing bucket
// or sensor gives null.
SensorItem* SetupStore::Data::sensor(const QString& st, const QString& name) {
    auto it = sensors.find(FoldKey(st));
    return it == sensors.end() ? nullptr : it->find(FoldKey(name));
}

SchemeItem* SetupStore::Data::scheme(const QString& topic, const QString& st, const QString& key) {
    auto it = schemes.find(FoldKey(st));
    return it == schemes.end() ? nullptr : it->find(SchemeSlot(topic, key));
}

Named<TComSetup>* SetupStore::Data::port(const QString& name) {
    auto it = ports.find(FoldKey(name));
    return it == ports.end() ? nullptr : &*it;
}

Named<TPollGroupSetup>* SetupStore::Data::pollGroup(const QString& name) {
    auto it = pollGroups.find(FoldKey(name));
    return it == pollGroups.end() ? nullptr : &*it;
}

Named<TDataStoreGroupSetup>* SetupStore::Data::storeGroup(const QString& name) {
    auto it = storeGroups.find(FoldKey(name));
    return it == storeGroups.end() ? nullptr : &*it;
}

FreeSection* SetupStore::Data::freeSection(const QString& name) {
    auto it = free.find(FoldKey(name));
    return it == free.end() ? nullptr : &*it;
}

// ---------------------------------------------------------------------------
// Index sections. An entry names the station that first claimed the ID and
// still has it. When that station drops the ID (changed, renamed away or
// deleted), the entry moves to another station that has the same ID, or
// goes when there is none.

void SetupStore::Data::indexId(const IndexKind& kind, const QString& id, const QString& st) {
    if (id.trimmed().isEmpty())
        return;
    const QString secName = QString::fromLatin1(kind.section);
    // A blank ID claims nothing; the index section is made on first use and named with the kind's
    // own spelling.
    FreeSection& sec = free[FoldKey(secName)];
    if (sec.name.isEmpty())
        sec.name = secName;
    const IniEntry* e = sec.find(id);
    // The first claimer keeps the ID: when the entry already names this station, or names another
    // station whose record still holds the ID, nothing changes. Only a missing entry or one left
    // by a station that dropped the ID is taken over. With 42=A in UNITS and A still holding 42, B
    // taking UnitId 42 leaves 42=A.
    if (e) {
        if (KeyEquals(e->value, st))
            return;
        if (const auto* holder = station(e->value); holder && KeyEquals(holder->rec.*kind.field, id))
            return;
    }
    sec.set(id, st);
}

void SetupStore::Data::unindexId(const IndexKind& kind, const QString& id, const QString& st) {
    if (id.trimmed().isEmpty())
        return;
    FreeSection* sec = freeSection(QString::fromLatin1(kind.section));
    if (!sec)
        return;
    const IniEntry* e = sec->find(id);
    // Only the station the entry names can release it; a station that never won the claim changes
    // nothing.
    if (!e || !KeyEquals(e->value, st))
        return;
    // The heir is the other station holding the same ID whose folded name sorts first, so hash
    // order does not matter: A drops 42, B and C still hold it, and 42 passes to B. With no heir
    // the key goes, and a section left empty goes with it.
    QString heir;
    for (const auto& s : std::as_const(stations)) {
        if (!KeyEquals(s.name, st) && KeyEquals(s.rec.*kind.field, id) &&
            (heir.isEmpty() || FoldKey(s.name) < FoldKey(heir)))
            heir = s.name;
    }
    if (!heir.isEmpty()) {
        sec->set(id, heir);
        return;
    }
    sec->remove(id);
    if (sec->entries.isEmpty())
        free.remove(FoldKey(sec->name));
}

// ---------------------------------------------------------------------------
// Changes

void SetupStore::Data::pinIniFileName() {
    // Keeps IniFileName at the file in use after any key-path write or field reset of the general
    // record; with no file name recorded the field stays as written.
    if (!iniFileName.isEmpty())
        general.IniFileName = iniFileName;
}

void SetupStore::Data::addToStationList(const QString& name) {
    // stationListSet caches the folded names of general.Stations and is trusted only while
    // stationListText shares the same data and length as that list; after any other change to
    // Stations it is rebuilt. Adding stations one by one then costs one hash lookup each instead
    // of a split of the whole list.
    if (!stationListText.isSharedWith(general.Stations) ||
        stationListText.size() != general.Stations.size()) {
        stationListSet.clear();
        for (const QString& s : SplitList(general.Stations))
            stationListSet.insert(FoldKey(s));
        stationListText = general.Stations;
    }
    const QString k = FoldKey(name);
    if (stationListSet.contains(k))
        return;
    stationListText = QString(); // let the append happen in place
    if (!general.Stations.isEmpty())
        general.Stations += u',';
    general.Stations += name;
    stationListSet.insert(k);
    stationListText = general.Stations;
}

void SetupStore::Data::putStation(const QString& name, const TStationSetup& rec) {
    // An existing station keeps its stored spelling and only takes the new record; a new one is
    // stored under the given spelling and appended to general.Stations.
    const QString k = FoldKey(name);
    auto it = stations.find(k);
    TStationSetup old;
    const bool existed = it != stations.end();
    if (existed) {
        old = it->rec;
        it->rec = rec;
    } else {
        stations.insert(k, Named<TStationSetup>{name, rec});
        addToStationList(name);
    }
    const QString& stored = stations[k].name;
    // Each index follows the record's IDs under the stored spelling: with UnitId going from 7 to
    // 8, the claim on 7 is released (to an heir or dropped) and 8 is claimed. An unchanged ID is
    // claimed again, which changes nothing.
    for (const IndexKind& kind : kIndexKinds) {
        const QString& before = existed ? old.*kind.field : QString();
        const QString& after = rec.*kind.field;
        if (!before.isEmpty() && !KeyEquals(before, after))
            unindexId(kind, before, stored);
        indexId(kind, after, stored);
    }
}

void SetupStore::Data::putSensor(const QString& st, const QString& name, const TSensorSetup& rec) {
    // operator[] makes the station's bucket when missing, so a sensor can be stored before its
    // station exists; it then sits in no SensorList.
    auto& bucket = sensors[FoldKey(st)];
    const QString k = FoldKey(name);
    // A known sensor only takes the new record; SensorList is touched only when the sensor is new.
    if (SensorItem* item = bucket.find(k)) {
        item->setRec(rec);
        return;
    }
    bucket.findOrAdd(k, [&] { return SensorItem{st, name, {}}; }).setRec(rec);
    if (auto* s = station(st))
        AddToList(s->rec.SensorList, name);
}

void SetupStore::Data::putScheme(const QString& topic, const QString& st, const QString& key,
                                 const TSensorDecodeSetup& rec) {
    // A new scheme keeps the topic, station and key spellings of its first put; later puts only
    // replace the record.
    auto& bucket = schemes[FoldKey(st)];
    const QString slot = SchemeSlot(topic, key);
    if (SchemeItem* item = bucket.find(slot))
        item->rec = rec;
    else
        bucket.findOrAdd(slot, [&] { return SchemeItem{topic, st, key, rec}; });
}

void SetupStore::Data::putPort(const QString& name, const TComSetup& rec) {
    const QString k = FoldKey(name);
    auto it = ports.find(k);
    if (it != ports.end()) {
        it->rec = rec;
        return;
    }
    // Keys written under the bare name before the port existed belong to a
    // free section of that name; the port's section replaces it.
    free.remove(k);
    ports.insert(k, Named<TComSetup>{name, rec});
}

void SetupStore::Data::putPollGroup(const QString& name, const TPollGroupSetup& rec) {
    auto it = pollGroups.find(FoldKey(name));
    if (it != pollGroups.end())
        it->rec = rec;
    else
        pollGroups.insert(FoldKey(name), Named<TPollGroupSetup>{name, rec});
}

void SetupStore::Data::putStoreGroup(const QString& name, const TDataStoreGroupSetup& rec) {
    auto it = storeGroups.find(FoldKey(name));
    if (it != storeGroups.end())
        it->rec = rec;
    else
        storeGroups.insert(FoldKey(name), Named<TDataStoreGroupSetup>{name, rec});
}

void SetupStore::Data::deleteStation(const QString& name) {
    // Cleanup runs even when no record exists, so sensors, schemes, the LOGINFO section and list
    // entries left under the name are removed all the same.
    const QString k = FoldKey(name);
    auto it = stations.find(k);
    if (it != stations.end()) {
        // The record is copied before erase so its IDs and stored spelling are still at hand for
        // unindexId.
        const Named<TStationSetup> gone = *it;
        stations.erase(it);
        for (const IndexKind& kind : kIndexKinds)
            unindexId(kind, gone.rec.*kind.field, gone.name);
    }
    sensors.remove(k);
    schemes.remove(k);
    free.remove(FoldKey(QStringLiteral("LOGINFO:") + name));
    ReplaceInList(general.Stations, name, QString());
    for (auto& g : pollGroups)
        ReplaceInList(g.rec.StationList, name, QString());
}

void SetupStore::Data::deleteSensor(const QString& st, const QString& name) {
    const QString k = FoldKey(st);
    if (auto it = sensors.find(k); it != sensors.end()) {
        it->remove(FoldKey(name));
        if (it->isEmpty())
            sensors.erase(it);
    }
    if (auto it = schemes.find(k); it != schemes.end()) {
        // Every scheme whose key belongs to the sensor goes, in every topic: for sensor T that is
        // T, T-1, T-2 and so on.
        it->removeIf([&](const SchemeItem& s) { return SchemeKeyBelongsTo(s.key, name); });
        if (it->isEmpty())
            schemes.erase(it);
    }
    // The sensor's name is also taken out of each value list in the station's LOGINFO section and
    // out of SensorList.
    if (FreeSection* log = freeSection(QStringLiteral("LOGINFO:") + st)) {
        for (IniEntry& e : log->entries)
            ReplaceInList(e.value, name, QString());
    }
    if (auto* s = station(st))
        ReplaceInList(s->rec.SensorList, name, QString());
}

QStringList SetupStore::Data::templateFollowers(const QString& templ) const {
    // Order: stations in general.Stations order (a repeated name counted once), then followers
    // missing from that list sorted by folded name. A blank template has no followers.
    QStringList out;
    if (templ.trimmed().isEmpty())
        return out;
    QSet<QString> listed;
    auto follows = [&](const Named<TStationSetup>& s) {
        return KeyEquals(StationTemplateOf(s.rec.TemplateName), templ.trimmed());
    };
    for (const QString& name : SplitList(general.Stations)) {
        const QString k = FoldKey(name);
        if (listed.contains(k))
            continue;
        listed.insert(k);
        auto it = stations.constFind(k);
        if (it != stations.constEnd() && follows(*it))
            out << it->name;
    }
    QStringList rest;
    for (auto it = stations.constBegin(); it != stations.constEnd(); ++it) {
        if (!listed.contains(it.key()) && follows(*it))
            rest << it->name;
    }
    std::sort(rest.begin(), rest.end(),
              [](const QString& a, const QString& b) { return FoldKey(a) < FoldKey(b); });
    return out + rest;
}

void SetupStore::Data::copyTemplateSchemes(const QString& templ, const QString& st,
                                           const QString& sensor) {
    // For each template source, follows the scheme chain from the sensor's own key: each scheme
    // found is copied to the station and NextSchemeKey of the template's More names the next. The
    // walk stops at a missing scheme, an empty key, a key already seen or kMaxChainLength keys.
    // Each copy gets the station, a More passed through RelinkScheme, and a TemplateName from
    // SchemeTemplateRef.
    for (const QString& source : TemplateSources()) {
        QSet<QString> seen;
        QString key = sensor;
        while (!key.isEmpty() && seen.size() < kMaxChainLength && !seen.contains(FoldKey(key))) {
            seen.insert(FoldKey(key));
            const SchemeItem* from = scheme(source, templ, key);
            if (!from)
                break;
            // Copies first: the station's bucket may move the template's.
            const QString topic = from->topic;
            const QString fromKey = from->key;
            TSensorDecodeSetup rec = from->rec;
            key = NextSchemeKey(rec.More);
            rec.Station = st;
            rec.More = RelinkScheme(rec.More, st);
            rec.TemplateName = SchemeTemplateRef(source, templ, fromKey);
            putScheme(topic, st, fromKey, rec);
        }
    }
}

void SetupStore::Data::assignTemplate(const QString& st, const QString& templ) {
    // Nothing happens unless both stations exist; the template's sensors are copied in its
    // SensorList order.
    Named<TStationSetup>* x = station(st);
    const Named<TStationSetup>* t = station(templ);
    if (!x || !t)
        return;
    const QString tName = t->name;
    const QString xName = x->name;
    const QStringList names = SplitList(t->rec.SensorList);
    x->rec.TemplateName = StationTemplateRef(tName);
    for (const QString& name : names) {
        if (sensor(xName, name))
            continue; // the station's own sensor (or an earlier copy) stays
        const SensorItem* from = sensor(tName, name);
        // A template sensor whose scheme keys would clash with one of the station's sensors is
        // skipped without an error.
        if (!from || !checkSchemeKeyClash(xName, from->name).ok())
            continue;
        // The name and record are copied out of `from` before putSensor, which may add a bucket to
        // sensors and move the template's bucket.
        const QString sensorName = from->name;
        TSensorSetup rec = from->rec();
        rec.StationId = xName;
        rec.TemplateName = SensorTemplateRef(tName, sensorName);
        putSensor(xName, sensorName, rec);
        copyTemplateSchemes(tName, xName, sensorName);
    }
}

void SetupStore::Data::unassignTemplate(const QString& st, const QString& templ) {
    Named<TStationSetup>* x = station(st);
    if (!x)
        return;
    // A blank `templ` means the station's current template. Copies are collected first because
    // deleteSensor changes the bucket being walked; each goes with its schemes and list entries.
    const QString current = StationTemplateOf(x->rec.TemplateName);
    const QString t = templ.trimmed().isEmpty() ? current : StationTemplateOf(templ);
    const QString xName = x->name;
    QStringList copies;
    if (!t.isEmpty()) {
        auto it = sensors.constFind(FoldKey(xName));
        if (it != sensors.constEnd()) {
            for (const SensorItem& s : *it) {
                if (KeyEquals(TemplateOfSensorRef(s.rec().TemplateName), t))
                    copies << s.name;
            }
        }
    }
    for (const QString& name : std::as_const(copies))
        deleteSensor(xName, name);
    // The station is looked up again after the deletions. A station following T1 asked to drop T2
    // loses T2's copies but keeps following T1.
    if (x = station(xName); x && (templ.trimmed().isEmpty() || KeyEquals(current, t)))
        x->rec.TemplateName.clear();
}

void SetupStore::Data::deletePort(const QString& name) {
    // The port's record and any free section of the same name go, and the name leaves the RTU
    // server's and Link's ComPorts lists.
    ports.remove(FoldKey(name));
    free.remove(FoldKey(name));
    ReplaceInList(rtu.ComPorts, name, QString());
    ReplaceInList(link.ComPorts, name, QString());
}

void SetupStore::Data::renameStation(const QString& oldName, const QString& newName) {
    // Moves the record to the new folded key; `was`, the stored spelling, is what every reference
    // below is matched against. A case-only rename folds to the same key: renaming sta1 to STA1
    // keeps key sta1 with name STA1.
    const QString ko = FoldKey(oldName);
    const QString kn = FoldKey(newName);
    Named<TStationSetup> item = stations.take(ko);
    const QString was = item.name;
    item.name = newName;
    item.rec.StationId = newName;
    stations.insert(kn, item);

    for (const IndexKind& kind : kIndexKinds) {
        if (FreeSection* sec = freeSection(QString::fromLatin1(kind.section))) {
            for (IniEntry& e : sec->entries) {
                if (KeyEquals(e.value, was))
                    e.value = newName;
            }
        }
    }
    // The sensor and scheme buckets move to the new key and each item takes the new station name;
    // sensors are also told through fields.stationRenamed.
    if (sensors.contains(ko)) {
        auto bucket = sensors.take(ko);
        for (auto& s : bucket) {
            s.station = newName;
            s.fields.stationRenamed();
        }
        sensors.insert(kn, std::move(bucket));
    }
    if (schemes.contains(ko)) {
        auto bucket = schemes.take(ko);
        for (auto& s : bucket) {
            s.station = newName;
            s.rec.Station = newName;
        }
        schemes.insert(kn, std::move(bucket));
    }
    // Chain links ("src:station:key") and template references anywhere.
    for (auto& bucket : schemes) {
        for (auto& s : bucket) {
            QStringList parts = s.rec.More.split(u':');
            if (parts.size() == 3 && KeyEquals(parts[1], was)) {
                parts[1] = newName;
                s.rec.More = parts.join(u':');
            }
            RenameTemplateRef(s.rec.TemplateName, was, newName);
        }
    }
    for (auto& s : stations)
        RenameTemplateRef(s.rec.TemplateName, was, newName);
    // Only sensors for which fields.differs reports the TemplateName field are looked at; the rest
    // are skipped.
    static const int sensorTemplate = FieldIndexByKey<TSensorSetup>(u"TemplateName");
    for (auto& bucket : sensors) {
        for (auto& s : bucket) {
            if (!s.fields.differs(sensorTemplate))
                continue;
            const QString before = s.fields.text(sensorTemplate, s.station, s.name);
            QString ref = before;
            RenameTemplateRef(ref, was, newName);
            if (ref != before)
                s.fields.setText(sensorTemplate, ref, s.station, s.name);
        }
    }
    const QString logOld = FoldKey(QStringLiteral("LOGINFO:") + was);
    if (free.contains(logOld)) {
        FreeSection log = free.take(logOld);
        log.name = QStringLiteral("LOGINFO:") + newName;
        free.insert(FoldKey(log.name), log);
    }
    // Lists naming the station follow too: the general and default station lists and every poll
    // group's StationList.
    ReplaceInList(general.Stations, was, newName);
    ReplaceInList(general.DefaultStations, was, newName);
    for (auto& g : pollGroups)
        ReplaceInList(g.rec.StationList, was, newName);
}

void SetupStore::Data::renamePort(const QString& oldName, const QString& newName) {
    // PortName follows the rename only when it was the old name or empty. A free section already
    // under the new name is dropped, as putPort does for a new port.
    Named<TComSetup> item = ports.take(FoldKey(oldName));
    const QString was = item.name;
    item.name = newName;
    if (KeyEquals(item.rec.PortName, was) || item.rec.PortName.isEmpty())
        item.rec.PortName = newName;
    free.remove(FoldKey(newName));
    ports.insert(FoldKey(newName), item);
    // Every reference by name follows: RTU server and Link port lists, the MUX port, each
    // station's ComPortList and each poll group's TimeSyncPort.
    ReplaceInList(rtu.ComPorts, was, newName);
    ReplaceInList(link.ComPorts, was, newName);
    if (KeyEquals(mux.ComPort, was))
        mux.ComPort = newName;
    for (auto& s : stations)
        ReplaceInList(s.rec.ComPortList, was, newName);
    for (auto& g : pollGroups) {
        if (KeyEquals(g.rec.TimeSyncPort, was))
            g.rec.TimeSyncPort = newName;
    }
}

// ---------------------------------------------------------------------------
// Checks

Status SetupStore::Data::checkSchemeKeyClash(const QString& st, const QString& name) const {
    // Two sensors of one station clash when either name is a scheme key of the other: with sensor
    // T present, a new sensor T-1 clashes because T-1 is the key of T's second scheme. The sensor
    // itself is skipped, and a station with no sensors never clashes.
    auto it = sensors.constFind(FoldKey(st));
    if (it == sensors.constEnd())
        return {};
    for (const SensorItem& s : *it) {
        if (KeyEquals(s.name, name))
            continue;
        if (SchemeKeyBelongsTo(name, s.name) || SchemeKeyBelongsTo(s.name, name))
            return Error{QStringLiteral("Sensor \"%1\" would share decoding scheme keys with "
                                        "sensor \"%2\" of station \"%3\"")
                             .arg(name, s.name, st)};
    }
    return {};
}

Status SetupStore::Data::checkPortName(const QString& name) const {
    // A port's section is its bare name, and classify tries application, index and reserved names
    // before ports, so a port named like one of these could never be reached through its section.
    static const char* const taken[] = {"General", "RTUServer", "DataServer", "Decoder",
                                        "MUX",     "DDS",       "Link",       "UNITS",
                                        "SATID",   "SMSID",     "IMEIID",     "MBDEVID",
                                        "QVSetupFile", "QVSetupLogin"};
    for (const char* t : taken) {
        if (KeyEquals(name, t))
            return Error{QStringLiteral("\"%1\" is a reserved section name and cannot name a port")
                             .arg(name)};
    }
    return {};
}

// ---------------------------------------------------------------------------
// Summary rows

QVariantList SetupStore::Data::stationRow(const QString& name, const TStationSetup& rec) const {
    // Row: section name, site type name, connection (the port list, or the IP address when it is
    // empty), modification date, enabled flag.
    const QString connection = !rec.ComPortList.isEmpty() ? rec.ComPortList : rec.IpAddress;
    return {QStringLiteral("Station:") + name, TableName(kSiteTypeTable, rec.SiteType), connection,
            DateText(rec.DateModified), rec.Enabled};
}

QVariantList SetupStore::Data::portRow(const QString& name, const TComSetup& rec) const {
    return {name, TableName(kPortTypeTable, rec.PortType), DateText(rec.DateModified),
            QString::number(rec.BaudRate), TableName(kPortProtocolTable, rec.ComProtocol)};
}

QVariantList SetupStore::Data::muxRow() const {
    // Type 1 or 2 shows the COM port, type 3 the IP port; any other type, or an empty field, shows
    // "NONE".
    QString names = QStringLiteral("NONE");
    if ((mux.DdrgsType == 1 || mux.DdrgsType == 2) && !mux.ComPort.isEmpty())
        names = mux.ComPort;
    else if (mux.DdrgsType == 3 && !mux.IpPort.isEmpty())
        names = mux.IpPort;
    return {names, TableName(kDdrgsTypeTable, mux.DdrgsType), DateText(mux.DateModified),
            QString::number(mux.BaudRate), QStringLiteral("NONE")};
}

QVariantList SetupStore::Data::pollGroupRow(const QString& name, const TPollGroupSetup& rec) const {
    return {QStringLiteral("PollGroup:") + name, TableName(kPollTypeTable, rec.PollType),
            FormatText("%t", {rec.BaseTime}), FormatText("%t", {rec.Interval}), rec.Description,
            DateText(rec.DateModified), rec.Enabled};
}

QVariantList SetupStore::Data::storeGroupRow(const QString& name,
                                             const TDataStoreGroupSetup& rec) const {
    QString connection = rec.Database;
    if (connection.isEmpty())
        connection = rec.BinaryPath;
    if (connection.isEmpty())
        connection = rec.LogPath;
    return {QStringLiteral("DataStoreGroup:") + name, TableName(kStoreTypeTable, rec.StoreType),
            connection, DateText(rec.ChangedAt), rec.Enabled};
}

// ---------------------------------------------------------------------------
// Key-path view

SectionRef SetupStore::Data::classify(const QString& section) {
    // Without a colon the name is tried as an application or reserved section, then an index
    // section (canonical spelling in r.a), then an existing port; anything else returns r as
    // built. A port not yet made is reached only as "Port:name", so a bare name written first
    // lands in a free section.
    SectionRef r;
    static const struct {
        const char* name;
        SectionKind kind;
    } fixed[] = {
        {"General", SectionKind::General}, {"RTUServer", SectionKind::RtuServer},
        {"DataServer", SectionKind::DataServer}, {"Decoder", SectionKind::Decoder},
        {"MUX", SectionKind::Mux}, {"DDS", SectionKind::Dds}, {"Link", SectionKind::Link},
        {"QVSetupFile", SectionKind::Reserved}, {"QVSetupLogin", SectionKind::Reserved},
    };
    const qsizetype colon = section.indexOf(u':');
    if (colon < 0) {
        for (const auto& f : fixed) {
            if (KeyEquals(section, f.name)) {
                r.kind = f.kind;
                return r;
            }
        }
        for (const IndexKind& k : kIndexKinds) {
            if (KeyEquals(section, k.section)) {
                r.kind = SectionKind::Index;
                r.a = QString::fromLatin1(k.section);
                return r;
            }
        }
        if (port(section)) {
            r.kind = SectionKind::Port;
            r.a = section;
        }
        return r;
    }
    // Two or three parts: a prefixed item, a sensor or a decoding scheme.
    const qsizetype colon2 = section.indexOf(u':', colon + 1);
    if (colon2 >= 0 && section.indexOf(u':', colon2 + 1) >= 0)
        return r; // more parts than any record section has
    const QStringView head = QStringView(section).left(colon);
    // Two parts: a known prefix puts the item name in r.a, so "PollGroup:G1" gives PollGroup with
    // a = G1; any other prefix, LOGINFO included, returns r as built.
    if (colon2 < 0) {
        if (KeyEquals(head, u"Station"))
            r.kind = SectionKind::Station;
        else if (KeyEquals(head, u"PollGroup"))
            r.kind = SectionKind::PollGroup;
        else if (KeyEquals(head, u"DataStoreGroup"))
            r.kind = SectionKind::StoreGroup;
        else if (KeyEquals(head, u"Port"))
            r.kind = SectionKind::Port;
        else
            return r;
        r.a = section.mid(colon + 1);
        return r;
    }
    // Three parts: "Sensor:st:se" gives station and sensor; any head other than the two-part
    // prefixes and LOGINFO is a scheme topic, so "Dec:ST1:T-1" gives topic Dec, station ST1, key
    // T-1. "Station:a:b" and the like return r as built.
    if (KeyEquals(head, u"Sensor")) {
        r.kind = SectionKind::Sensor;
        r.a = section.mid(colon + 1, colon2 - colon - 1);
        r.b = section.mid(colon2 + 1);
    } else if (!KeyEquals(head, u"Station") && !KeyEquals(head, u"PollGroup") &&
               !KeyEquals(head, u"DataStoreGroup") && !KeyEquals(head, u"Port") &&
               !KeyEquals(head, u"LOGINFO")) {
        r.kind = SectionKind::Scheme;
        r.a = head.toString();
        r.b = section.mid(colon + 1, colon2 - colon - 1);
        r.c = section.mid(colon2 + 1);
    }
    return r;
}

QString SetupStore::Data::readValue(const QString& section, const QString& key) {
    const QString error = QStringLiteral("ERROR");
    const SectionRef r = classify(section);
    switch (r.kind) {
    case SectionKind::General: return ReadField(general, key);
    case SectionKind::RtuServer: return ReadField(rtu, key);
    case SectionKind::DataServer: return ReadField(dataServer, key);
    case SectionKind::Decoder: return ReadField(decoder, key);
    case SectionKind::Mux: return ReadField(mux, key);
    case SectionKind::Dds: return ReadField(dds, key);
    case SectionKind::Link: return ReadField(link, key);
    case SectionKind::Station: {
        const auto* s = station(r.a);
        if (!s)
            return error;
        // A station without sensors answers "ERROR" for its sensor list.
        if (KeyEquals(key, "Sensors") && s->rec.SensorList.trimmed().isEmpty())
            return error;
        return ReadField(s->rec, key);
    }
    case SectionKind::Sensor: {
        const auto* s = sensor(r.a, r.b);
        if (!s)
            return error;
        // Sensor fields are read through the item's fields store, given the station and sensor
        // names, not from a record.
        if (key == u"*")
            return FieldKeyList<TSensorSetup>();
        const int i = FieldIndexByKey<TSensorSetup>(key);
        return i < 0 ? error : s->fields.text(i, s->station, s->name);
    }
    case SectionKind::Scheme: {
        const auto* s = scheme(r.a, r.b, r.c);
        return s ? ReadField(s->rec, key) : error;
    }
    case SectionKind::Port: {
        const auto* p = port(r.a);
        return p ? ReadField(p->rec, key) : error;
    }
    case SectionKind::PollGroup: {
        const auto* p = pollGroup(r.a);
        return p ? ReadField(p->rec, key) : error;
    }
    case SectionKind::StoreGroup: {
        const auto* p = storeGroup(r.a);
        return p ? ReadField(p->rec, key) : error;
    }
    case SectionKind::Index:
    case SectionKind::Free: {
        const FreeSection* sec = freeSection(section);
        if (!sec)
            return error;
        if (key == u"*")
            return sec->keyList();
        const IniEntry* e = sec->find(key);
        return e ? e->value : error;
    }
    case SectionKind::Reserved: return error;
    }
    return error;
}

bool SetupStore::Data::sectionExists(const QString& section) {
    const SectionRef r = classify(section);
    switch (r.kind) {
    case SectionKind::General:
    case SectionKind::RtuServer:
    case SectionKind::DataServer:
    case SectionKind::Decoder:
    case SectionKind::Mux:
    case SectionKind::Dds:
    case SectionKind::Link: return true;
    case SectionKind::Station: return station(r.a) != nullptr;
    case SectionKind::Sensor: return sensor(r.a, r.b) != nullptr;
    case SectionKind::Scheme: return scheme(r.a, r.b, r.c) != nullptr;
    case SectionKind::Port: return port(r.a) != nullptr;
    case SectionKind::PollGroup: return pollGroup(r.a) != nullptr;
    case SectionKind::StoreGroup: return storeGroup(r.a) != nullptr;
    case SectionKind::Index:
    case SectionKind::Free: return freeSection(section) != nullptr;
    case SectionKind::Reserved: return false;
    }
    return false;
}

bool SetupStore::Data::keyExists(const QString& section, const QString& key) {
    // Once sectionExists holds, the station and free section are known to exist, which is why
    // their lookups below are used without a null check.
    if (!sectionExists(section))
        return false;
    const SectionRef r = classify(section);
    switch (r.kind) {
    case SectionKind::General: return HasField<TGeneralSetup>(key);
    case SectionKind::RtuServer: return HasField<TRTUServerSetup>(key);
    case SectionKind::DataServer: return HasField<TDataServerSetup>(key);
    case SectionKind::Decoder: return HasField<TDecoderSetup>(key);
    case SectionKind::Mux: return HasField<TMuxSetup>(key);
    case SectionKind::Dds: return HasField<TDDSSetup>(key);
    case SectionKind::Link: return HasField<TPelorSetup>(key);
    case SectionKind::Station:
        // Like GetValue: a station without sensors has no sensor list.
        if (KeyEquals(key, "Sensors"))
            return !station(classify(section).a)->rec.SensorList.trimmed().isEmpty();
        return HasField<TStationSetup>(key);
    case SectionKind::Sensor: return HasField<TSensorSetup>(key);
    case SectionKind::Scheme: return HasField<TSensorDecodeSetup>(key);
    case SectionKind::Port: return HasField<TComSetup>(key);
    case SectionKind::PollGroup: return HasField<TPollGroupSetup>(key);
    case SectionKind::StoreGroup: return HasField<TDataStoreGroupSetup>(key);
    case SectionKind::Index:
    case SectionKind::Free: return key == u"*" || freeSection(section)->find(key) != nullptr;
    case SectionKind::Reserved: return false;
    }
    return false;
}

Status SetupStore::Data::checkWrite(const QString& section, const QString& key,
                                    const QString& value) {
    if (key.isEmpty() || key == u"*")
        return Error{QStringLiteral("A value needs a key (\"%1\" given)").arg(key)};
    const SectionRef r = classify(section);
    switch (r.kind) {
    case SectionKind::General: return CheckField(general, section, key, value);
    case SectionKind::RtuServer: return CheckField(rtu, section, key, value);
    case SectionKind::DataServer: return CheckField(dataServer, section, key, value);
    case SectionKind::Decoder: return CheckField(decoder, section, key, value);
    case SectionKind::Mux: return CheckField(mux, section, key, value);
    case SectionKind::Dds: return CheckField(dds, section, key, value);
    case SectionKind::Link: return CheckField(link, section, key, value);
    // Each record section checks against the existing record, or, for a new item, checks its names
    // and then the default record writeValue would start from.
    case SectionKind::Station: {
        if (const auto* s = station(r.a))
            return CheckField(s->rec, section, key, value);
        if (Status s = CheckStationName(r.a); !s)
            return s;
        return CheckField(DefaultStation(r.a), section, key, value);
    }
    case SectionKind::Sensor: {
        // A new sensor must also not share scheme keys with the station's other sensors; the
        // station itself need not exist.
        if (const auto* s = sensor(r.a, r.b))
            return CheckField(s->rec(), section, key, value);
        if (Status s = CheckStationName(r.a); !s)
            return s;
        if (Status s = CheckSensorName(r.b); !s)
            return s;
        if (Status s = checkSchemeKeyClash(r.a, r.b); !s)
            return s;
        return CheckField(DefaultSensor(r.a, r.b), section, key, value);
    }
    case SectionKind::Scheme: {
        if (const auto* s = scheme(r.a, r.b, r.c))
            return CheckField(s->rec, section, key, value);
        for (const QString& part : {r.a, r.b, r.c}) {
            if (Status s = CheckItemName(QStringLiteral("decoding scheme key"), part); !s)
                return s;
        }
        return CheckField(DefaultSensorDecode(r.a, r.b, r.c), section, key, value);
    }
    case SectionKind::Port: {
        if (const auto* p = port(r.a))
            return CheckField(p->rec, section, key, value);
        if (Status s = CheckPortName(r.a); !s)
            return s;
        if (Status s = checkPortName(r.a); !s)
            return s;
        return CheckField(DefaultComPort(r.a), section, key, value);
    }
    case SectionKind::PollGroup: {
        if (const auto* p = pollGroup(r.a))
            return CheckField(p->rec, section, key, value);
        if (Status s = CheckPollGroupName(r.a); !s)
            return s;
        return CheckField(DefaultPollGroup(r.a, general.SystemName), section, key, value);
    }
    case SectionKind::StoreGroup: {
        if (const auto* p = storeGroup(r.a))
            return CheckField(p->rec, section, key, value);
        if (Status s = CheckDataStoreGroupName(r.a); !s)
            return s;
        return CheckField(DefaultDataStoreGroup(r.a, homeDir), section, key, value);
    }
    case SectionKind::Index:
    case SectionKind::Free: {
        if (section.trimmed().isEmpty())
            return Error{QStringLiteral("A value needs a section")};
        for (QChar c : section) {
            if (c.unicode() < 32 || c.unicode() == 127 || c == u'[' || c == u']')
                return Error{QStringLiteral("The section name \"%1\" holds a character that "
                                            "cannot be stored")
                                 .arg(section.toHtmlEscaped())};
        }
        for (QChar c : key) {
            if (IsBadKeyChar(c))
                return Error{QStringLiteral("The key \"%1\" holds a character that cannot be "
                                            "stored (\"=\", \",\" or a control character)")
                                 .arg(key.toHtmlEscaped())};
        }
        if (key != key.trimmed())
            return Error{QStringLiteral("The key \"%1\" begins or ends with a blank").arg(key)};
        return {};
    }
    case SectionKind::Reserved:
        return Error{QStringLiteral("Section \"%1\" cannot be written").arg(section)};
    }
    return {};
}

void SetupStore::Data::writeValue(const QString& section, const QString& key,
                                  const QString& value) {
    // SetField ignores keys and values it cannot use, so this relies on checkWrite. A missing
    // record is created from a timed default and stored through the put methods, so lists and
    // index claims follow; existing items keep their stored spelling.
    const SectionRef r = classify(section);
    switch (r.kind) {
    case SectionKind::General:
        SetField(general, key, value);
        pinIniFileName();
        return;
    case SectionKind::RtuServer: SetField(rtu, key, value); return;
    case SectionKind::DataServer: SetField(dataServer, key, value); return;
    case SectionKind::Decoder: SetField(decoder, key, value); return;
    case SectionKind::Mux: SetField(mux, key, value); return;
    case SectionKind::Dds: SetField(dds, key, value); return;
    case SectionKind::Link: SetField(link, key, value); return;
    case SectionKind::Station: {
        const auto* s = station(r.a);
        TStationSetup rec = s ? s->rec : timed(DefaultStation(r.a));
        SetField(rec, key, value);
        putStation(s ? s->name : r.a, rec);
        return;
    }
    case SectionKind::Sensor: {
        const auto* s = sensor(r.a, r.b);
        TSensorSetup rec = s ? s->rec() : timed(DefaultSensor(r.a, r.b));
        SetField(rec, key, value);
        putSensor(s ? s->station : r.a, s ? s->name : r.b, rec);
        return;
    }
    case SectionKind::Scheme: {
        const auto* s = scheme(r.a, r.b, r.c);
        TSensorDecodeSetup rec = s ? s->rec : timed(DefaultSensorDecode(r.a, r.b, r.c));
        SetField(rec, key, value);
        putScheme(r.a, r.b, r.c, rec);
        return;
    }
    case SectionKind::Port: {
        const auto* p = port(r.a);
        TComSetup rec = p ? p->rec : timed(DefaultComPort(r.a));
        SetField(rec, key, value);
        putPort(p ? p->name : r.a, rec);
        return;
    }
    case SectionKind::PollGroup: {
        const auto* p = pollGroup(r.a);
        TPollGroupSetup rec = p ? p->rec : timed(DefaultPollGroup(r.a, general.SystemName));
        SetField(rec, key, value);
        putPollGroup(p ? p->name : r.a, rec);
        return;
    }
    case SectionKind::StoreGroup: {
        const auto* p = storeGroup(r.a);
        TDataStoreGroupSetup rec = p ? p->rec : timed(DefaultDataStoreGroup(r.a, homeDir));
        SetField(rec, key, value);
        putStoreGroup(p ? p->name : r.a, rec);
        return;
    }
    case SectionKind::Index:
    case SectionKind::Free: {
        // An index section gets its canonical spelling, a free section the spelling of its first
        // write.
        FreeSection& sec = free[FoldKey(section)];
        if (sec.name.isEmpty())
            sec.name = r.kind == SectionKind::Index ? r.a : section;
        sec.set(key, value);
        return;
    }
    case SectionKind::Reserved: return;
    }
}

// Application records can have a key reset but never be removed whole; the login sections cannot
// be changed at all. Any other delete is allowed, even of a missing section or key, which
// deleteValue treats as nothing to do.
Status SetupStore::Data::checkDelete(const QString& section, const QString& key) {
    const SectionRef r = classify(section);
    switch (r.kind) {
    case SectionKind::General:
    case SectionKind::RtuServer:
    case SectionKind::DataServer:
    case SectionKind::Decoder:
    case SectionKind::Mux:
    case SectionKind::Dds:
    case SectionKind::Link:
        if (key == u"*")
            return Error{QStringLiteral("Section \"%1\" cannot be deleted").arg(section)};
        return {};
    case SectionKind::Reserved:
        return Error{QStringLiteral("Section \"%1\" cannot be changed").arg(section)};
    default: return {};
    }
}

void SetupStore::Data::deleteValue(const QString& section, const QString& key) {
    const SectionRef r = classify(section);
    // A key resets to its default while "*" removes the item; "*" never reaches the application
    // records, which checkDelete refuses. General is pinned again after a reset.
    const bool all = key == u"*";
    switch (r.kind) {
    case SectionKind::General:
        resetField(general, DefaultGeneral(homeDir), key);
        pinIniFileName();
        return;
    case SectionKind::RtuServer: resetField(rtu, DefaultRtuServer(homeDir), key); return;
    case SectionKind::DataServer: resetField(dataServer, DefaultDataServer(), key); return;
    case SectionKind::Decoder: resetField(decoder, DefaultDecoder(homeDir), key); return;
    case SectionKind::Mux: resetField(mux, DefaultMux(QString(), homeDir), key); return;
    case SectionKind::Dds: resetField(dds, DefaultDds(), key); return;
    case SectionKind::Link: resetField(link, DefaultLink(homeDir), key); return;
    case SectionKind::Station: {
        const auto* s = station(r.a);
        if (all) {
            // Deleting the whole station goes through deleteStation even when no record exists; a
            // field reset goes back through putStation so a reset ID updates the index sections.
            deleteStation(r.a);
        } else if (s) {
            TStationSetup rec = s->rec;
            resetField(rec, DefaultStation(s->name), key);
            putStation(s->name, rec);
        }
        return;
    }
    case SectionKind::Sensor: {
        if (all) {
            deleteSensor(r.a, r.b);
        } else if (auto* s = sensor(r.a, r.b)) {
            TSensorSetup rec = s->rec();
            resetField(rec, DefaultSensor(s->station, s->name), key);
            s->setRec(rec);
        }
        return;
    }
    case SectionKind::Scheme: {
        if (all) {
            // "*" on a scheme removes only that topic's slot, not the rest of its chain or the
            // sensor's other schemes.
            auto it = schemes.find(FoldKey(r.b));
            if (it != schemes.end()) {
                it->remove(SchemeSlot(r.a, r.c));
                if (it->isEmpty())
                    schemes.erase(it);
            }
        } else if (auto* s = scheme(r.a, r.b, r.c)) {
            resetField(s->rec, DefaultSensorDecode(r.a, r.b, r.c), key);
        }
        return;
    }
    case SectionKind::Port: {
        if (all)
            deletePort(r.a);
        else if (auto* p = port(r.a))
            resetField(p->rec, DefaultComPort(p->name), key);
        return;
    }
    case SectionKind::PollGroup: {
        if (all)
            pollGroups.remove(FoldKey(r.a));
        else if (auto* p = pollGroup(r.a))
            resetField(p->rec, DefaultPollGroup(p->name, general.SystemName), key);
        return;
    }
    case SectionKind::StoreGroup: {
        if (all)
            storeGroups.remove(FoldKey(r.a));
        else if (auto* p = storeGroup(r.a))
            resetField(p->rec, DefaultDataStoreGroup(p->name, homeDir), key);
        return;
    }
    case SectionKind::Index:
    case SectionKind::Free: {
        if (all) {
            free.remove(FoldKey(section));
        } else if (FreeSection* sec = freeSection(section)) {
            // A section lives as long as it has keys ("*" answers "ERROR" after).
            sec->remove(key);
            if (sec->entries.isEmpty())
                free.remove(FoldKey(section));
        }
        return;
    }
    case SectionKind::Reserved: return;
    }
}

} // namespace qv
