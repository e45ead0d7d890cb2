/*
 * Builds, for each test, a setup store under a fixed home directory with a fixed clock and chosen
 * system flags, then opens a StationPage wired to it. The constructor writes the general setup
 * first, and addPort and addStation then write records into the same store. The open method hands
 * the page the store, the scripted operator UI, the recording broadcast list and the fixture's
 * lists through two context structs. The page reports back through askName, which takes answers
 * from nameAnswers and logs each caption in asked, and through refreshNode, which logs each update
 * in nodeUpdates. Each open call replaces the page opened before it.
 */
#pragma once
// A setup in memory with ports and stations, a scripted operator and a
// recording data store list, for the page-model tests.

#include "explorer/PageSeams.h"
#include "explorer/Seams.h"
#include "explorer/StationPage.h"
#include "setup/Params.h"
#include "setup/SetupStore.h"
#include "util/Clock.h"

#include <QDateTime>
#include <memory>

namespace qvtest {

// Records every broadcast; a failure can be scripted per operation.
class RecordingStores : public qv::IDataStoreBroadcast {
public:
    // Each broadcast appends one line of the form "operation arguments", in call order, so a test
    // can compare the whole sequence at once.
    QStringList calls;
    // Only saveStation can be made to fail; the other three operations return a
    // default-constructed result.
    bool failSaveStation = false;
    QString saveStationErr;

    qv::BroadcastResult saveStation(const qv::TStationSetup& rec) override {
        calls << QStringLiteral("saveStation ") + rec.StationId;
        // A set failSaveStation makes the first member false and passes saveStationErr along as
        // the result's text.
        return {!failSaveStation, saveStationErr, {}};
    }
    qv::BroadcastResult deleteStation(const QString& station) override {
        calls << QStringLiteral("deleteStation ") + station;
        return {};
    }
    qv::BroadcastResult saveLoggingOrder(const QString& station, const QString& id,
                                         const QString& sensors) override {
        calls << QStringLiteral("saveLoggingOrder %1 %2 %3").arg(station, id, sensors);
        return {};
    }
    qv::BroadcastResult deleteLoggingId(const QString& station, const QString& id) override {
        calls << QStringLiteral("deleteLoggingId %1 %2").arg(station, id);
        return {};
    }
};

// The subsystems the general setup marks as in use; left at its defaults, this gives an SSP-only
// system.
struct SystemFlags {
    bool ssp = true;
    bool modbus = false;
    bool link = false;
    bool satellite = false;
    bool mux = false;
    bool dds = false;
    bool msg = false;
};

class PageFixture {
public:
    // The clock is fixed before the general setup is read and written, so time stamps taken during
    // setup are repeatable; the destructor clears the clock again.
    explicit PageFixture(const SystemFlags& flags = {}) : store(QStringLiteral("/tmp/qvhome/")) {
        qv::setClock(std::make_shared<qv::FixedClock>(
            QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))));
        qv::ReadGeneralSetup(store, general, store.homeDir());
        general.UseSsp = flags.ssp;
        general.UseModbus = flags.modbus;
        general.UseLinkServer = flags.link;
        // Turning on the link server also turns on satellite use, whatever the satellite flag
        // says.
        general.UseSatellite = flags.satellite || flags.link;
        general.UseMux = flags.mux;
        general.UseDds = flags.dds;
        general.UseMsg = flags.msg;
        check(qv::WriteGeneralSetup(store, general));
    }
    ~PageFixture() { qv::setClock(nullptr); }

    void setNow(const QDateTime& t) { qv::setClock(std::make_shared<qv::FixedClock>(t)); }

    // Any failed write stops the whole run through qFatal, so no test goes on with a setup it did
    // not get.
    static void check(const qv::Status& st) {
        if (!st.ok())
            qFatal("setup write failed: %s", qPrintable(st.error()));
    }

    // type: position in "DIRECT,RADIO,MODEM,VIRTUAL,SMS MODEM,SOCKET";
    // protocol: position in "SSP,MODBUS,SMS,CELLNODE,IRIDIUMNODE".
    void addPort(const QString& name, int type, int protocol, int rxMs = 10000, int txMs = 30000) {
        qv::TComSetup port = qv::DefaultComPort(name);
        port.PortType = quint8(type);
        port.ComProtocol = quint8(protocol);
        port.RxTimeout = rxMs;
        port.TxTimeout = txMs;
        check(qv::WriteComSetup(store, port));
        // rtuPorts keeps the names in call order, comma-separated: COM2 then COM1 gives
        // "COM2,COM1". The page only receives this list in open, so ports must be added before
        // open is called.
        if (!rtuPorts.isEmpty())
            rtuPorts += QLatin1Char(',');
        rtuPorts += name;
    }

    void addStation(const qv::TStationSetup& rec) {
        check(qv::WriteStationSetup(store, rec));
        // The general setup is read again so the copy later handed to the page matches the store
        // after this write.
        qv::ReadGeneralSetup(store, general, store.homeDir());
    }

    qv::TStationSetup stored(const QString& name) {
        qv::TStationSetup rec;
        qv::ReadStationSetup(store, rec, name);
        return rec;
    }
    bool exists(const QString& name) {
        // A missing entry gives a null QVariant through valueOr, so a station counts as present
        // only when its setup value is not null.
        return !store.GetStationSetup(name).valueOr(QVariant()).isNull();
    }

    qv::StationPage& open(const QString& name, bool newUnsaved = false, bool readOnly = false) {
        qv::PageContext ctx;
        ctx.server = &store;
        ctx.ui = &ui;
        ctx.stores = &stores;
        ctx.readOnly = readOnly;
        // Answers come from nameAnswers in order; once the list is empty the callback returns
        // false. Every caption is logged, even when no answer is left.
        ctx.askName = [this](const QString& caption, const QString&, QString& text) {
            asked << caption;
            if (nameAnswers.isEmpty())
                return false;
            text = nameAnswers.takeFirst();
            return true;
        };
        qv::StationPageContext sctx;
        sctx.general = &general;
        sctx.rtuPorts = rtuPorts;
        sctx.hasDataStoreGroups = hasDataStores;
        sctx.homeDir = store.homeDir();
        sctx.copy = &copy;
        sctx.stationNames = &names;
        // Every update is logged and reported as applied.
        sctx.refreshNode = [this](const qv::StationNodeUpdate& u) {
            nodeUpdates << u;
            return true;
        };
        // Replacing the unique_ptr destroys any page opened earlier, so a reference returned by an
        // earlier open must not be used after this.
        page = std::make_unique<qv::StationPage>(ctx, sctx);
        page->setNewUnsaved(newUnsaved);
        page->LoadStationPage(name);
        return *page;
    }

    qv::SetupStore store;
    qv::ScriptedOperatorUi ui;
    RecordingStores stores;
    qv::TGeneralSetup general;
    qv::StationCopy copy;
    QStringList names;
    QString rtuPorts;
    bool hasDataStores = true;
    QStringList nameAnswers;
    QStringList asked;
    QList<qv::StationNodeUpdate> nodeUpdates;
    std::unique_ptr<qv::StationPage> page;
};

} // namespace qvtest
