/*
 * Builds a general setup and a setup store for port and poll group page tests, and opens page
 * models wired to recording callbacks. The constructor fixes the clock and writes the chosen
 * systems into the general setup; addPort and setMux then add records. openPort or openGroup
 * builds a page whose context points at the fixture's store, operator UI and broadcasts. Callbacks
 * from the page land in the fixture's lists, and the refuse flags let a test make single store
 * writes or the broadcast fail. The fixture owns the pages and replaces one on each open.
 */
#pragma once
// A setup in memory for the port and poll group page models: the systems
// chosen on System Init, ports in the RTU and link server lists, a Mux
// setup, a scripted operator, and a store that can be told to refuse.

#include "explorer/Seams.h"
#include "explorer/pages/PollGroupPage.h"
#include "explorer/pages/PortPage.h"
#include "setup/Params.h"
#include "setup/SetupStore.h"
#include "util/Clock.h"

#include <QDateTime>
#include <memory>

namespace qvtest {

// A store whose single operations can be made to fail.
class RefusingStore : public qv::SetupStore {
public:
    using SetupStore::SetupStore;
    // Each flag is off by default, so the override passes the call on to SetupStore until a test
    // sets it.
    bool refuseRename = false;
    bool refusePutCom = false;
    bool refusePutPollGroup = false;
    qv::Status RenameComPort(const QString& o, const QString& n) override {
        if (refuseRename)
            return qv::Status(qv::Error{QStringLiteral("refused")});
        return SetupStore::RenameComPort(o, n);
    }
    qv::Status PutComSetup(const QString& port, const QVariant& rec) override {
        if (refusePutCom)
            return qv::Status(qv::Error{QStringLiteral("refused")});
        return SetupStore::PutComSetup(port, rec);
    }
    qv::Status PutPollGroupSetup(const QString& group, const QVariant& rec) override {
        if (refusePutPollGroup)
            return qv::Status(qv::Error{QStringLiteral("refused")});
        return SetupStore::PutPollGroupSetup(group, rec);
    }
};

// Records each savePollGroup call by group name, and answers success, or failure with a message
// while refuse is set.
class Broadcasts : public qv::IDataStoreBroadcast {
public:
    QStringList calls;
    bool refuse = false;
    qv::BroadcastResult savePollGroup(const qv::TPollGroupSetup& rec) override {
        calls << QStringLiteral("savePollGroup ") + rec.GroupName;
        return {!refuse, refuse ? QStringLiteral("store says no") : QString(), {}};
    }
};

// The systems chosen on System Init; by default only SSP is in use.
struct Systems {
    bool ssp = true;
    bool modbus = false;
    bool link = false;
    bool mux = false;
};

class PortFixture {
public:
    explicit PortFixture(const Systems& sys = {}) : store(QStringLiteral("/tmp/qvhome/")) {
        // A fixed clock makes time-dependent page output repeatable; the destructor clears it so
        // later tests do not inherit it.
        qv::setClock(std::make_shared<qv::FixedClock>(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))));
        qv::ReadGeneralSetup(store, general, store.homeDir());
        general.UseSsp = sys.ssp;
        general.UseModbus = sys.modbus;
        general.UseLinkServer = sys.link;
        general.UseMux = sys.mux;
        // Satellite use follows from using either the Mux or the link server.
        general.UseSatellite = sys.mux || sys.link;
        check(qv::WriteGeneralSetup(store, general));
        serialPorts = {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")};
    }
    ~PortFixture() { qv::setClock(nullptr); }

    // Any failed setup write aborts the whole test process through qFatal, because later steps
    // depend on that write.
    static void check(const qv::Status& st) {
        if (!st.ok())
            qFatal("setup write failed: %s", qPrintable(st.error()));
    }

    // type and protocol as stored (type 1 Direct ... 5 SMS Modem; protocol 1 SSP ... 5 IridiumNode).
    void addPort(const QString& name, int type, int protocol = 1) {
        qv::TComSetup port = qv::DefaultComPort(name);
        port.PortType = quint8(type);
        port.ComProtocol = quint8(protocol);
        check(qv::WriteComSetup(store, port));
        // Protocols 3 and above go into the link server port list, lower ones into the RTU server
        // list; for example, addPort("COM1", 1) then addPort("COM2", 2) leave RTUServer,ComPorts
        // as COM1,COM2.
        const QString key = protocol >= 3 ? QStringLiteral("Link,ComPorts") : QStringLiteral("RTUServer,ComPorts");
        QString list = value(key);
        // An empty list, or one that reads ERROR, takes the name alone; otherwise the name is
        // appended after a comma.
        if (list == u"ERROR" || list.isEmpty())
            list = name;
        else
            list += QLatin1Char(',') + name;
        check(store.SetValue(key, list));
    }
    void setMux(int ddrgsType, const QString& comPort, int baud, const QString& ipPort = QString()) {
        qv::TMuxSetup mux;
        qv::ReadMuxSetup(store, mux, QString(), store.homeDir());
        mux.DdrgsType = quint8(ddrgsType);
        mux.ComPort = comPort;
        mux.BaudRate = quint16(baud);
        // An empty ipPort leaves the IP port of the stored Mux record unchanged.
        if (!ipPort.isEmpty())
            mux.IpPort = ipPort;
        check(qv::WriteMuxSetup(store, mux));
    }
    qv::TMuxSetup mux() {
        qv::TMuxSetup m;
        qv::ReadMuxSetup(store, m, QString(), store.homeDir());
        return m;
    }
    qv::TComSetup port(const QString& name) {
        qv::TComSetup rec;
        qv::ReadComSetup(store, rec, name);
        return rec;
    }
    // A port exists when its stored record is not null, so a failed read counts as absent.
    bool portExists(const QString& name) { return !store.GetComSetup(name).valueOr(QVariant()).isNull(); }
    // A failed read shows as the text FAILED, so a test can tell it apart from an empty value.
    QString value(const QString& path) { return store.GetValue(path).valueOr(QStringLiteral("FAILED")); }
    QString errors() const { return ui.texts(qv::ScriptedOperatorUi::Shown::Error).join(QLatin1Char('|')); }
    QString notices() const { return ui.texts(qv::ScriptedOperatorUi::Shown::Information).join(QLatin1Char('|')); }

    // The context points into this fixture, so no page opened here may outlive it.
    qv::PageContext context(bool readOnly = false) {
        qv::PageContext ctx;
        ctx.server = &store;
        ctx.ui = &ui;
        ctx.stores = &stores;
        ctx.readOnly = readOnly;
        return ctx;
    }

    // A port page on `name` ("New COM" with `newType` for a new port).
    qv::PortPage& openPort(const QString& name, const QString& newType = QString()) {
        qv::PortPageContext p;
        p.general = &general;
        p.serialPorts = serialPorts;
        p.newType = newType;
        p.homeDir = store.homeDir();
        p.copy = &portCopy;
        p.demodChanged = &demodChanged;
        // Each type prompt is recorded; answers are taken from typeAnswers in order, and once they
        // run out the prompt returns false.
        p.askComType = [this](QString& type) {
            typeAsked << type;
            if (typeAnswers.isEmpty())
                return false;
            type = typeAnswers.takeFirst();
            return true;
        };
        p.refreshNode = [this](const qv::PortNodeUpdate& u) {
            portNodes << u;
            return true;
        };
        // Each save of the port lists is recorded as the RTU list and the link list joined by |.
        p.portsSaved = [this](const QString& rtu, const QString& link, const qv::TMuxSetup&) {
            savedLists << rtu + QLatin1Char('|') + link;
        };
        // Opening a page destroys any port page that was opened before.
        portPage = std::make_unique<qv::PortPage>(context(), p);
        // The new-port name marks the page as new and unsaved before it loads.
        if (name == qv::PortPage::NewPortName())
            portPage->setNewUnsaved(true);
        portPage->LoadPortPage(name);
        return *portPage;
    }

    qv::PollGroupPage& openGroup(const QString& name, bool newGroup = false) {
        qv::PollGroupPageContext p;
        p.general = &general;
        // allStations is copied when the page opens, so a test must set it before calling
        // openGroup.
        p.allStations = allStations;
        p.controlCommands = &commands;
        p.copy = &groupCopy;
        p.refreshNode = [this](const qv::PollGroupNodeUpdate& u) {
            groupNodes << u;
            return true;
        };
        groupPage = std::make_unique<qv::PollGroupPage>(context(), p);
        groupPage->setNewUnsaved(newGroup);
        groupPage->LoadPollGroupPage(name);
        return *groupPage;
    }

    RefusingStore store;
    qv::ScriptedOperatorUi ui;
    Broadcasts stores;
    qv::TGeneralSetup general;
    QStringList serialPorts;
    QStringList allStations;
    QStringList commands;
    qv::PortCopy portCopy;
    qv::PollGroupCopy groupCopy;
    bool demodChanged = false;
    QStringList typeAnswers;
    QStringList typeAsked;
    QStringList savedLists;
    QList<qv::PortNodeUpdate> portNodes;
    QList<qv::PollGroupNodeUpdate> groupNodes;
    // The pages are declared last so they are destroyed first, while the store, operator UI and
    // lists they point to still exist.
    std::unique_ptr<qv::PortPage> portPage;
    std::unique_ptr<qv::PollGroupPage> groupPage;
};

} // namespace qvtest
