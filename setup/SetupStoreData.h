#pragma once
// The state behind SetupStore and the rules that keep it consistent. Used by
// SetupStore.cpp and SetupStoreIni.cpp only; callers use SetupStore.

#include "setup/CompactSensor.h"
#include "setup/Records.h"
#include "setup/SettingsFile.h"
#include "setup/SetupStore.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

// ASCII-only lower-casing: the key of every case-insensitive look-up.
QString FoldKey(QStringView s);

// Comma lists of names: items separated by ","; an item may stand in double
// or single quotes. Blanks around items are dropped, empty items skipped.
QStringList SplitList(const QString& list);

// Texts made once and handed out shared: the sensor names of a large setup
// repeat from station to station.
class SharedTexts {
public:
    QString text(QStringView t);

private:
    QHash<QStringView, QString> m_texts; // each key views its own value
};

// SplitList with the items taken from `shared`.
QStringList SplitList(const QString& list, SharedTexts& shared);
QString JoinList(const QStringList& items);

enum class SectionKind {
    General,
    RtuServer,
    DataServer,
    Decoder,
    Mux,
    Dds,
    Link,
    Station,    // a = station
    Sensor,     // a = station, b = sensor
    Scheme,     // a = topic, b = station, c = sensor key
    Port,       // a = port
    PollGroup,  // a = group
    StoreGroup, // a = group
    Index,      // one of the ID index sections
    Free,       // keys and values as written (LOGINFO:..., anything else)
    Reserved,   // the settings file's own sections: not part of the key-path view
};

struct SectionRef {
    SectionKind kind = SectionKind::Free;
    QString a, b, c;
};

// A section of keys and values kept in the order they were first written.
struct FreeSection {
    QString name;
    QList<IniEntry> entries;
    QHash<QString, qsizetype> pos; // folded key -> index in entries

    const IniEntry* find(QStringView key) const;
    void set(const QString& key, const QString& value);
    bool remove(QStringView key);
    QString keyList() const;
};

template <class R>
struct Named {
    QString name;
    R rec;
};

struct SensorItem {
    QString station;
    QString name;
    CompactSensor fields;

    TSensorSetup rec() const { return fields.expand(station, name); }
    void setRec(const TSensorSetup& r) { fields.assign(r, station, name); }
};

struct SchemeItem {
    QString topic;
    QString station;
    QString key;
    TSensorDecodeSetup rec;
};

// Compares an item's key, folded as it is read, with a folded key: the key
// of a sensor is its name, of a decoding scheme its topic and key.
int CompareFolded(QStringView text, QStringView folded, qsizetype& at);
inline int CompareItemKey(const SensorItem& item, QStringView folded) {
    qsizetype at = 0;
    const int c = CompareFolded(item.name, folded, at);
    return c != 0 ? c : (at < folded.size() ? -1 : 0);
}
inline int CompareItemKey(const SchemeItem& item, QStringView folded) {
    qsizetype at = 0;
    if (const int c = CompareFolded(item.topic, folded, at); c != 0)
        return c;
    if (at >= folded.size())
        return -1;
    if (folded[at] != u':')
        return u':' < folded[at].unicode() ? -1 : 1;
    ++at;
    if (const int c = CompareFolded(item.key, folded, at); c != 0)
        return c;
    return at < folded.size() ? -1 : 0;
}

// The items of one station (its sensors, or its decoding schemes), sorted by
// their folded key. A station holds a few dozen items: a sorted array costs a
// fraction of a hash table per station and keeps the settings file's order.
// Adding or removing an item moves the others: a pointer to an item is good
// until the bucket changes.
template <class T>
class Bucket {
    using Items = std::vector<T>;

public:
    T* find(QStringView key) {
        auto it = lowerBound(key);
        return it != m_items.end() && CompareItemKey(*it, key) == 0 ? &*it : nullptr;
    }
    const T* find(QStringView key) const { return const_cast<Bucket*>(this)->find(key); }
    // The item of `key`, made with `make()` when there is none.
    template <class Make>
    T& findOrAdd(QStringView key, Make make) {
        // Files list a station's items in key order: try the end first.
        auto it = !m_items.empty() && CompareItemKey(m_items.back(), key) < 0 ? m_items.end()
                                                                              : lowerBound(key);
        if (it != m_items.end() && CompareItemKey(*it, key) == 0)
            return *it;
        return *m_items.insert(it, make());
    }
    bool remove(QStringView key) {
        auto it = lowerBound(key);
        if (it == m_items.end() || CompareItemKey(*it, key) != 0)
            return false;
        m_items.erase(it);
        return true;
    }
    template <class Pred>
    void removeIf(Pred pred) {
        m_items.erase(std::remove_if(m_items.begin(), m_items.end(), pred), m_items.end());
    }
    bool isEmpty() const { return m_items.empty(); }
    qsizetype size() const { return qsizetype(m_items.size()); }
    // Room for `count` items in all, so a load adds them without moving the
    // others (the room left over is given back by squeeze).
    void reserve(qsizetype count) { m_items.reserve(size_t(count)); }
    // Gives back the room kept for items to come (after a load).
    void squeeze() { m_items.shrink_to_fit(); }

    typename Items::iterator begin() { return m_items.begin(); }
    typename Items::iterator end() { return m_items.end(); }
    typename Items::const_iterator begin() const { return m_items.cbegin(); }
    typename Items::const_iterator end() const { return m_items.cend(); }

private:
    typename Items::iterator lowerBound(QStringView key) {
        return std::lower_bound(m_items.begin(), m_items.end(), key,
                                [](const T& item, QStringView k) { return CompareItemKey(item, k) < 0; });
    }

    Items m_items;
};

// The five ID index sections and the station field each one maps.
struct IndexKind {
    const char* section;
    QString TStationSetup::*field;
};
extern const IndexKind kIndexKinds[5];

struct SetupStore::Data {
    QString homeDir;

    TGeneralSetup general;
    TRTUServerSetup rtu;
    TDataServerSetup dataServer;
    TDecoderSetup decoder;
    TMuxSetup mux;
    TDDSSetup dds;
    TPelorSetup link;

    QHash<QString, Named<TStationSetup>> stations;             // folded station
    QHash<QString, Bucket<SensorItem>> sensors;                // folded station -> folded sensor
    QHash<QString, Bucket<SchemeItem>> schemes;                // folded station -> folded topic:key
    QHash<QString, Named<TComSetup>> ports;                    // folded port
    QHash<QString, Named<TPollGroupSetup>> pollGroups;         // folded group
    QHash<QString, Named<TDataStoreGroupSetup>> storeGroups;   // folded group
    QHash<QString, FreeSection> free;                          // folded section name

    // The names of general.Stations, folded, for quick membership tests. Valid
    // while stationListText still shares its text with general.Stations.
    QSet<QString> stationListSet;
    QString stationListText;
    void addToStationList(const QString& name);

    // The settings file being served (empty: none). The general setup's
    // IniFileName always reports it, whatever a client writes there.
    QString iniFileName;
    void pinIniFileName();

    // While a recorded change is replayed: the time it was first made.
    std::optional<qint32> replayTime;
    // A record of defaults whose "now" fields take the replayed change's time.
    template <class R>
    R timed(R rec) const;
    template <class R>
    void stampReplayTime(R& rec) const;
    // Sets one field back to its value in `defaults`.
    template <class R>
    void resetField(R& rec, R defaults, const QString& key) const;

    QString loginUser;
    QString loginCode; // as SetLogin received it

    void reset();

    // Look-ups (null when missing).
    Named<TStationSetup>* station(const QString& name);
    SensorItem* sensor(const QString& station, const QString& name);
    SchemeItem* scheme(const QString& topic, const QString& station, const QString& key);
    Named<TComSetup>* port(const QString& name);
    Named<TPollGroupSetup>* pollGroup(const QString& name);
    Named<TDataStoreGroupSetup>* storeGroup(const QString& name);
    FreeSection* freeSection(const QString& name);

    // Changes. Each keeps the derived values in step.
    void putStation(const QString& name, const TStationSetup& rec);
    void putSensor(const QString& station, const QString& name, const TSensorSetup& rec);
    void putScheme(const QString& topic, const QString& station, const QString& key,
                   const TSensorDecodeSetup& rec);
    void putPort(const QString& name, const TComSetup& rec);
    void putPollGroup(const QString& name, const TPollGroupSetup& rec);
    void putStoreGroup(const QString& name, const TDataStoreGroupSetup& rec);
    void deleteStation(const QString& name);
    void deleteSensor(const QString& station, const QString& name);
    void deletePort(const QString& name);
    void renameStation(const QString& oldName, const QString& newName);
    void renamePort(const QString& oldName, const QString& newName);
    // Templates (setup/Templates.h). The followers of a template, in the
    // order of General,Stations (stations missing from that list after
    // them, by name).
    QStringList templateFollowers(const QString& templ) const;
    // Ties a station to a template: the reference, and a copy of each
    // template sensor the station lacks with its decoding scheme chains.
    void assignTemplate(const QString& station, const QString& templ);
    // Removes the station's sensors copied from `templ` and clears the
    // reference when it names `templ`. An empty `templ`: the station's own.
    void unassignTemplate(const QString& station, const QString& templ);
    void copyTemplateSchemes(const QString& templ, const QString& station, const QString& sensor);

    // Checks made before a change.
    Status checkSchemeKeyClash(const QString& station, const QString& sensor) const;
    Status checkPortName(const QString& name) const;

    // Index sections.
    void indexId(const IndexKind& kind, const QString& id, const QString& station);
    void unindexId(const IndexKind& kind, const QString& id, const QString& station);

    // Summary rows.
    QVariantList stationRow(const QString& name, const TStationSetup& rec) const;
    QVariantList portRow(const QString& name, const TComSetup& rec) const;
    QVariantList muxRow() const;
    QVariantList pollGroupRow(const QString& name, const TPollGroupSetup& rec) const;
    QVariantList storeGroupRow(const QString& name, const TDataStoreGroupSetup& rec) const;

    // Key-path view.
    SectionRef classify(const QString& section);
    QString readValue(const QString& section, const QString& key);
    bool sectionExists(const QString& section);
    bool keyExists(const QString& section, const QString& key);
    Status checkWrite(const QString& section, const QString& key, const QString& value);
    void writeValue(const QString& section, const QString& key, const QString& value);
    Status checkDelete(const QString& section, const QString& key);
    void deleteValue(const QString& section, const QString& key);
};

} // namespace qv
