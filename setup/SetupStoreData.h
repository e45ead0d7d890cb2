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

// The items of one station (its sensors, or its decoding schemes), sorted by
// their folded key. A station holds a few dozen items: a sorted array costs a
// fraction of a hash table per station and keeps the settings file's order.
// Adding or removing an item moves the others: a pointer to an item is good
// until the bucket changes.
template <class T>
class Bucket {
    struct Slot {
        QString key;
        T item;
    };
    using Slots = std::vector<Slot>;

public:
    T* find(QStringView key) {
        auto it = lowerBound(key);
        return it != m_slots.end() && it->key == key ? &it->item : nullptr;
    }
    const T* find(QStringView key) const { return const_cast<Bucket*>(this)->find(key); }
    // The item of `key`, made with `make()` when there is none.
    template <class Make>
    T& findOrAdd(const QString& key, Make make) {
        // Files list a station's items in key order: try the end first.
        auto it = !m_slots.empty() && QStringView(m_slots.back().key) < QStringView(key)
                      ? m_slots.end()
                      : lowerBound(key);
        if (it != m_slots.end() && it->key == key)
            return it->item;
        return m_slots.insert(it, Slot{key, make()})->item;
    }
    bool remove(QStringView key) {
        auto it = lowerBound(key);
        if (it == m_slots.end() || it->key != key)
            return false;
        m_slots.erase(it);
        return true;
    }
    template <class Pred>
    void removeIf(Pred pred) {
        m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(),
                                     [&](const Slot& s) { return pred(s.item); }),
                      m_slots.end());
    }
    bool isEmpty() const { return m_slots.empty(); }
    qsizetype size() const { return qsizetype(m_slots.size()); }
    // Gives back the room kept for items to come (after a load).
    void squeeze() { m_slots.shrink_to_fit(); }

    template <class It, class V>
    struct Iter {
        It it;
        V& operator*() const { return it->item; }
        V* operator->() const { return &it->item; }
        Iter& operator++() {
            ++it;
            return *this;
        }
        bool operator!=(const Iter& o) const { return it != o.it; }
        bool operator==(const Iter& o) const { return it == o.it; }
    };
    using iterator = Iter<typename Slots::iterator, T>;
    using const_iterator = Iter<typename Slots::const_iterator, const T>;
    iterator begin() { return {m_slots.begin()}; }
    iterator end() { return {m_slots.end()}; }
    const_iterator begin() const { return {m_slots.cbegin()}; }
    const_iterator end() const { return {m_slots.cend()}; }

private:
    typename Slots::iterator lowerBound(QStringView key) {
        return std::lower_bound(m_slots.begin(), m_slots.end(), key,
                                [](const Slot& s, QStringView k) { return QStringView(s.key) < k; });
    }

    Slots m_slots;
};

struct SchemeItem {
    QString topic;
    QString station;
    QString key;
    TSensorDecodeSetup rec;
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
