/*
 * Builds a setup store with the general setup and one enabled station ST, then lets tests add
 * sensors, stations and decoding scheme chains, open a SensorPage and read back what was stored.
 * The page it opens is wired to this fixture's store, scripted operator UI, recording data stores,
 * general setup and copy buffer, so everything the page does stays observable through these
 * members. Each call to open() replaces the held page and destroys the previous one, so a
 * reference returned by an earlier open() must not be used after the next.
 */
#pragma once
// A setup in memory with one station and its sensors, a scripted operator
// and data stores that record what they were told, for the sensor page and
// the add and delete commands.

#include "explorer/PageSeams.h"
#include "explorer/Seams.h"
#include "explorer/SensorPage.h"
#include "setup/Params.h"
#include "setup/SetupStore.h"

#include <memory>

namespace qvtest {

// Stands in for the broadcast to the data stores. It appends one text line per call to calls, so
// tests can compare the exact sequence. Setting refuse makes saveSensor, deleteSensor,
// deleteStation and deleteDecodeScheme report failure; renameSensor and saveDecodeScheme return a
// default-constructed result whatever refuse is.
class RecordingSensorStores : public qv::IDataStoreBroadcast {
public:
    QStringList calls;
    bool refuse = false;

    qv::BroadcastResult saveSensor(const qv::TSensorSetup& rec) override {
        // The line reads like "saveSensor ST.S1", which is the form the save tests compare
        // against.
        calls << QStringLiteral("saveSensor %1.%2").arg(rec.StationId, rec.SensorName);
        return {!refuse, refuse ? QStringLiteral("refused") : QString(), {}};
    }
    qv::BroadcastResult renameSensor(const QString& st, const QString& from, const QString& to) override {
        calls << QStringLiteral("renameSensor %1.%2 %3").arg(st, from, to);
        return {};
    }
    qv::BroadcastResult deleteSensor(const QString& st, const QString& se) override {
        calls << QStringLiteral("deleteSensor %1.%2").arg(st, se);
        return {!refuse, {}, {}};
    }
    qv::BroadcastResult deleteStation(const QString& st) override {
        calls << QStringLiteral("deleteStation ") + st;
        return {!refuse, {}, {}};
    }
    qv::BroadcastResult saveDecodeScheme(const qv::TSensorDecodeSetup& rec, const QString& se) override {
        calls << QStringLiteral("saveDecodeScheme %1 %2").arg(rec.Sensor, se);
        return {};
    }
    qv::BroadcastResult deleteDecodeScheme(const QString& topic, const QString& st, int seq,
                                           const QString& se) override {
        // The first arg fills %1 and %2; each later arg fills the lowest remaining placeholder. So
        // topic GOESTimed, station ST, seq 1 and sensor S give "deleteDecodeScheme GOESTimed ST 1
        // S".
        calls << QStringLiteral("deleteDecodeScheme %1 %2 %3 %4").arg(topic, st).arg(seq).arg(se);
        return {!refuse, {}, {}};
    }
};

// Aborts the whole run through qFatal when a setup write fails, so a broken fixture cannot show up
// later as a misleading comparison failure.
inline void check(const qv::Status& st) {
    if (!st.ok())
        qFatal("setup write failed: %s", qPrintable(st.error()));
}

class SensorFixture {
public:
    // The general setup is read first, changed and written back. UseSatellite decides whether the
    // page's decoding group can be enabled. Every test relies on station ST existing afterwards.
    explicit SensorFixture(bool satellite = false) : store(QStringLiteral("/tmp/qvhome/")) {
        qv::ReadGeneralSetup(store, general, store.homeDir());
        general.UseSsp = true;
        general.UseSatellite = satellite;
        check(qv::WriteGeneralSetup(store, general));
        qv::TStationSetup st = qv::DefaultStation(QStringLiteral("ST"));
        st.Enabled = true;
        check(qv::WriteStationSetup(store, st));
    }

    void addSensor(const QString& station, const QString& name, bool isText = false) {
        qv::TSensorSetup s = qv::DefaultSensor(station, name);
        s.Enabled = true;
        s.IsText = isText;
        check(qv::WriteSensorSetup(store, s));
    }
    void addStation(const QString& name) {
        qv::TStationSetup st = qv::DefaultStation(name);
        st.Enabled = true;
        check(qv::WriteStationSetup(store, st));
    }
    // A chain of `n` schemes of one topic, linked by their More values.
    void addChain(const QString& sensor, int n, const QString& topic = QStringLiteral("GOESTimed")) {
        // Scheme i is stored under SchemeKey(sensor, i), with SeqNum i - 1 and BlockId Bi. Every
        // scheme except the last has a More value naming the next key. For example, addChain("S",
        // 2) writes GOESTimed:ST:S (SeqNum 0, B1, More GOESTimed:ST:S-1) and GOESTimed:ST:S-1
        // (SeqNum 1, B2, no More). The station is always ST.
        for (int i = 1; i <= n; ++i) {
            qv::TSensorDecodeSetup d =
                qv::DefaultSensorDecode(topic, QStringLiteral("ST"), qv::SensorPage::SchemeKey(sensor, i));
            d.SeqNum = i - 1;
            d.BlockId = QStringLiteral("B%1").arg(i);
            if (i < n)
                d.More = topic + QStringLiteral(":ST:") + qv::SensorPage::SchemeKey(sensor, i + 1);
            check(qv::WriteSensorDecodeSetup(store, d));
        }
    }
    // Returns FAILED only when the read itself fails. Tests that expect ERROR for an absent key
    // therefore depend on the store returning that text as a value.
    QString value(const QString& path) { return store.GetValue(path).valueOr(QStringLiteral("FAILED")); }
    qv::TSensorSetup stored(const QString& st, const QString& se) {
        qv::TSensorSetup rec;
        qv::ReadSensorSetup(store, rec, st, se);
        return rec;
    }
    // A failed read and a null setup value both count as absent.
    bool sensorExists(const QString& st, const QString& se) {
        return !store.GetSensorSetup(st, se).valueOr(QVariant()).isNull();
    }

    // The contexts point at this fixture's members, so the page reads and writes the same store
    // and answers from the same ui. storeType is copied at this moment, so it has to be set before
    // open(). Each rename the page reports is recorded as text such as "ST.S1>S9". The new-unsaved
    // flag is set before the sensor is loaded.
    qv::SensorPage& open(const QString& station, const QString& sensor, bool newUnsaved = false) {
        qv::PageContext ctx;
        ctx.server = &store;
        ctx.ui = &ui;
        ctx.stores = &stores;
        qv::SensorPageContext sctx;
        sctx.general = &general;
        sctx.storeType = storeType;
        sctx.copy = &copy;
        sctx.renameNode = [this](const QString& st, const QString& from, const QString& to) {
            renames << st + QLatin1Char('.') + from + QLatin1Char('>') + to;
        };
        page = std::make_unique<qv::SensorPage>(ctx, sctx);
        page->setNewUnsaved(newUnsaved);
        page->LoadSensorPage(station, sensor);
        return *page;
    }
    // Joins every error text with '|'. The result is empty when no error was shown, so tests can
    // compare against an empty string.
    QString errors() const { return ui.texts(qv::ScriptedOperatorUi::Shown::Error).join(QLatin1Char('|')); }

    qv::SetupStore store;
    qv::ScriptedOperatorUi ui;
    RecordingSensorStores stores;
    qv::TGeneralSetup general;
    qv::SensorCopy copy;
    int storeType = 0;
    QStringList renames;
    std::unique_ptr<qv::SensorPage> page;
};

} // namespace qvtest
