/*
 * Implements the setup server interface in memory for the explorer tests, plus a connector that
 * hands that server out. Records are returned as arrays built by ToArray from the public fields.
 * Summary rows come from a hash keyed by request string, and single values come from a hash keyed
 * by key path. Each method that can fail goes through hit, which counts the call, runs onCall and
 * then checks failing, so a test can watch or break an operation by name. FakeConnector shares the
 * server through shared_ptr and pushes events to its subscribed sink through raise.
 */
#pragma once
// A small scripted setup server for the explorer tests: records kept as
// exchanged arrays, summary rows by request, values by key path, and a set
// of operations that fail on purpose.

#include "explorer/Seams.h"
#include "setup/Records.h"
#include "setup/SetupServer.h"

#include <QHash>
#include <QSet>
#include <functional>

namespace qvtest {

using namespace qv;

class FakeServer : public IQVSetupCom {
public:
    // Starts from the Default* records under /home/qv/ and empties every name list: com ports,
    // poll groups, store groups and the mux port. After that, only the add* helpers decide what
    // the server lists. SetupState is "3" here; newSystemGoesToSystemInit overrides it with "2" to
    // get its different start-up path.
    FakeServer() {
        TGeneralSetup g = DefaultGeneral(QStringLiteral("/home/qv/"));
        g.SetupState = QStringLiteral("3");
        g.IniFileName = QStringLiteral("/home/qv/QUORVANE.INI");
        general = g;
        rtu = DefaultRtuServer(QStringLiteral("/home/qv/"));
        rtu.ComPorts.clear();
        rtu.PollGroups.clear();
        link = DefaultLink(QStringLiteral("/home/qv/"));
        link.ComPorts.clear();
        dataServer = DefaultDataServer();
        dataServer.StoreGroups.clear();
        mux = DefaultMux(QString(), QStringLiteral("/home/qv/"));
        mux.ComPort.clear();
        // With this setting and the empty mux port, pageRights expects the Mux page to open
        // read-only even under full rights.
        mux.DdrgsType = 0;
    }

    // The setup.
    TGeneralSetup general;
    TRTUServerSetup rtu;
    TPelorSetup link;
    TDataServerSetup dataServer;
    TMuxSetup mux;
    // Keys are the full request strings, such as "Station:A" or "Port:COM1". A key that was never
    // added reads back as an invalid QVariant.
    QHash<QString, QVariant> summaries; // request -> row
    // Read by GetValue and GetStationOverview. A missing key gives "ERROR", the same text
    // addStation stores for a station without sensors.
    QHash<QString, QString> values;     // key path -> value
    // Returned for every mux port request, whatever port is named.
    QVariant muxPortRow;
    // Handed out by GetLogin; tests replace it with a user name and a rights code before start-up.
    LoginInfo login{QStringLiteral("NONE"), QString()};
    // While false, GetStationOverview fails before reaching hit, so the call is neither counted
    // nor seen by onCall.
    bool offerOverview = false;

    // Failures and observation.
    QSet<QString> failing; // operation names ("GetGeneralSetup") or requests
    // Counts every attempt, including refused ones, because hit counts before it checks failing.
    QHash<QString, int> calls;
    // Runs inside the server call, before the failure check, so a test can re-enter the model
    // mid-load, for example by raising an event.
    std::function<void(const QString& op)> onCall;

    // Registers a station in three places: its summary row, its sensor list under
    // "Station:<name>,Sensors" and the comma list in general.Stations. GetStationOverview reads
    // all three back.
    void addStation(const QString& name, const QString& type, const QStringList& sensors,
                    bool enabled = true) {
        summaries[QStringLiteral("Station:") + name] =
            QVariantList{QStringLiteral("Station:") + name, type, QStringLiteral("Radio"),
                         QStringLiteral("01/02/2020 03:04:05"), enabled};
        values[QStringLiteral("Station:") + name + QStringLiteral(",Sensors")] =
            sensors.isEmpty() ? QStringLiteral("ERROR") : sensors.join(u',');
        // The comma goes in only when the list already has names: adding A and then B gives "A,B",
        // never ",A,B".
        general.Stations += (general.Stations.isEmpty() ? QString() : QStringLiteral(",")) + name;
    }
    void addPollGroup(const QString& name, const QString& base, const QString& interval,
                      const QString& date) {
        // The row's first field repeats the full request string, the same as station and store
        // group rows.
        summaries[QStringLiteral("PollGroup:") + name] =
            QVariantList{QStringLiteral("PollGroup:") + name, QStringLiteral("Date"), base,
                         interval, QStringLiteral("Group ") + name, date, true};
        rtu.PollGroups += (rtu.PollGroups.isEmpty() ? QString() : QStringLiteral(",")) + name;
    }
    void addPort(const QString& name, const QString& type, const QString& baud,
                 const QString& protocol, bool linkPort = false) {
        // The key carries the "Port:" prefix that GetComPortSummary adds, but the row's first
        // field is the bare name, unlike the other rows.
        summaries[QStringLiteral("Port:") + name] =
            QVariantList{name, type, QStringLiteral("01/02/2020 03:04:05"), baud, protocol};
        // Binds a reference so one append serves both lists: linkPort adds to the link setup's
        // ports, otherwise to the RTU server's ports.
        QString& list = linkPort ? link.ComPorts : rtu.ComPorts;
        list += (list.isEmpty() ? QString() : QStringLiteral(",")) + name;
    }
    void addStoreGroup(const QString& name, const QString& type) {
        summaries[QStringLiteral("DataStoreGroup:") + name] =
            QVariantList{QStringLiteral("DataStoreGroup:") + name, type, QStringLiteral("db1"),
                         QStringLiteral("01/02/2020 03:04:05"), true};
        dataServer.StoreGroups +=
            (dataServer.StoreGroups.isEmpty() ? QString() : QStringLiteral(",")) + name;
    }

    Result<QVariant> GetGeneralSetup() override { return rec("GetGeneralSetup", general); }
    Status PutGeneralSetup(const QVariant& r) override {
        // A refused put leaves general untouched.
        if (!hit("PutGeneralSetup"))
            return Error{QStringLiteral("refused")};
        // Writes the array back into general, so the next GetGeneralSetup returns what was put.
        FromArray(r, general);
        return {};
    }
    Result<QVariant> GetRTUServerSetup() override { return rec("GetRTUServerSetup", rtu); }
    // Counted and able to fail, but the record it is given is dropped.
    Status PutRTUServerSetup(const QVariant&) override { return st("PutRTUServerSetup"); }
    // Calls like this one are not scripted. They return an empty value or success and are not
    // counted in calls.
    Result<QVariant> GetStationSetup(const QString&) override { return QVariant(); }
    Status PutStationSetup(const QString&, const QVariant&) override { return {}; }
    Result<QVariant> GetSensorSetup(const QString&, const QString&) override { return QVariant(); }
    Status PutSensorSetup(const QString&, const QString&, const QVariant&) override { return {}; }
    Result<QVariant> GetComSetup(const QString&) override { return QVariant(); }
    Status PutComSetup(const QString&, const QVariant&) override { return {}; }
    Result<QVariant> GetDecoderSetup() override {
        return rec("GetDecoderSetup", DefaultDecoder(QStringLiteral("/home/qv/")));
    }
    Status PutDecoderSetup(const QVariant&) override { return {}; }
    Result<QVariant> GetMuxSetup(const QString&) override { return rec("GetMuxSetup", mux); }
    Status PutMuxSetup(const QString&, const QVariant&) override { return {}; }
    Result<QVariant> GetSensorDecodeSetup(const QString&, const QString&, const QString&) override {
        return QVariant();
    }
    Status PutSensorDecodeSetup(const QString&, const QString&, const QString&,
                                const QVariant&) override {
        return {};
    }
    Status DeleteKey(const QString&, const QString&) override { return {}; }
    Status WriteKey(const QString&, const QString&, const QString&) override { return {}; }
    Result<QString> GetValue(const QString& keyPath) override {
        // Fails when GetValue as a whole is listed in failing, or when this key path alone is
        // listed.
        if (!hit("GetValue") || failing.contains(keyPath))
            return Error{QStringLiteral("read failed")};
        return values.value(keyPath, QStringLiteral("ERROR"));
    }
    Status SetValue(const QString&, const QString&) override { return {}; }
    Result<QVariant> GetPollGroupSetup(const QString&) override { return QVariant(); }
    Status PutPollGroupSetup(const QString&, const QVariant&) override { return {}; }
    Result<QVariant> GetDataServerSetup() override {
        return rec("GetDataServerSetup", dataServer);
    }
    Status PutDataServerSetup(const QVariant&) override { return {}; }
    Status NotifySetupChanged(const QString&) override { return st("NotifySetupChanged"); }
    Status ReInitialize(const QString&) override { return st("ReInitialize"); }
    Status ShutdownApplications(const QString&) override { return st("ShutdownApplications"); }
    Result<QVariant> GetStationSummary(const QString& r) override { return row("GetStationSummary", r); }
    Result<QVariant> GetComPortSummary(const QString& port) override {
        // Adds the same "Port:" prefix addPort uses for its key, so callers pass the bare port
        // name.
        return row("GetComPortSummary", QStringLiteral("Port:") + port);
    }
    Result<QVariant> GetMuxPortSummary(const QString&) override {
        if (!hit("GetMuxPortSummary"))
            return Error{QStringLiteral("read failed")};
        // The argument is ignored; every port gets the same row.
        return muxPortRow;
    }
    Result<QVariant> GetPollGroupSummary(const QString& r) override {
        return row("GetPollGroupSummary", r);
    }
    Status DeleteStation(const QString&) override { return {}; }
    Status DeleteSensor(const QString&, const QString&) override { return {}; }
    Status DeleteComPort(const QString&) override { return {}; }
    Status UnassignTemplate(const QString&, const QString&) override { return {}; }
    Result<bool> KeyExists(const QString&) override { return false; }
    Status RenameComPort(const QString&, const QString&) override { return {}; }
    Status SaveSettings() override { return {}; }
    Status SetLogin(const QString&, const QString&, const QString&) override { return {}; }
    Result<LoginInfo> GetLogin() override {
        if (!hit("GetLogin"))
            return Error{QStringLiteral("read failed")};
        return login;
    }
    Result<QVariant> GetDataStoreGroupSummary(const QString& r) override {
        return row("GetDataStoreGroupSummary", r);
    }
    Result<QVariant> GetDataStoreGroupSetup(const QString&) override { return QVariant(); }
    Status PutDataStoreGroupSetup(const QString&, const QVariant&) override { return {}; }
    Status AssignTemplate(const QString&, const QString&) override { return {}; }
    Result<QString> StartupApplications(const QString&) override { return QString(); }
    Result<QVariant> GetDDSSetup() override { return rec("GetDDSSetup", DefaultDds()); }
    Status PutDDSSetup(const QVariant&) override { return {}; }
    Result<QVariant> GetLinkSetup() override { return rec("GetLinkSetup", link); }
    Status PutLinkSetup(const QVariant&) override { return {}; }
    Status RenameStation(const QString&, const QString&) override { return {}; }
    Result<QList<StationOverview>> GetStationOverview() override {
        // Short-circuit order matters here: when not offered, hit is skipped, so no count is taken
        // and onCall never runs.
        if (!offerOverview || !hit("GetStationOverview"))
            return Error{QStringLiteral("not offered")};
        QList<StationOverview> out;
        // The order follows general.Stations, which is the order of the addStation calls.
        for (const QString& name : general.Stations.split(u',', Qt::SkipEmptyParts)) {
            const QString s = values.value(QStringLiteral("Station:") + name + QStringLiteral(",Sensors"));
            // Each entry carries the name, the sensors (empty when the stored value is "ERROR")
            // and the summary row stored under the same name.
            out.append({name, s == u"ERROR" ? QStringList() : s.split(u','),
                        summaries.value(QStringLiteral("Station:") + name)});
        }
        return out;
    }

private:
    // Counts first, then notifies onCall, and only then consults failing. A failing operation is
    // therefore still counted and still observed.
    bool hit(const char* op) {
        const QString name = QString::fromLatin1(op);
        ++calls[name];
        if (onCall)
            onCall(name);
        return !failing.contains(name);
    }
    // Turns hit into a Status for the server commands that only succeed or fail.
    Status st(const char* op) {
        return hit(op) ? Status() : Status(Error{QStringLiteral("failed")});
    }
    // Serves the Get*Setup reads: when not failing, it wraps ToArray of the given record in a
    // QVariant.
    template <class R>
    Result<QVariant> rec(const char* op, const R& r) {
        if (!hit(op))
            return Error{QStringLiteral("read failed")};
        return QVariant(ToArray(r));
    }
    // Serves the summary reads. It fails when either the operation name or the exact request
    // string is listed in failing.
    Result<QVariant> row(const char* op, const QString& request) {
        if (!hit(op) || failing.contains(request))
            return Error{QStringLiteral("read failed")};
        return summaries.value(request);
    }
};

// A connector over a FakeServer.
class FakeConnector : public IServerConnector {
public:
    // Holds the same FakeServer the test scripts, so changes made through f.srv are seen by the
    // model after it connects.
    explicit FakeConnector(std::shared_ptr<FakeServer> s) : server(std::move(s)) {}
    std::shared_ptr<FakeServer> server;
    // Set running to false to make the model go through the launch or connect-dialog path.
    bool running = true;
    bool launchOk = true;
    bool connectOk = true;
    // Every host passed to connectServer, in order, whether or not the connect succeeded.
    QStringList hosts;
    EventSink sink;
    int disconnects = 0;

    bool serverRunning() override { return running; }
    // A server that is already running counts as launched; otherwise launchOk decides.
    bool launchServer() override { return running || launchOk; }
    std::shared_ptr<IQVSetupCom> connectServer(const QString& host, QString*) override {
        // The host is recorded before the connectOk check, so failed attempts show up in hosts
        // too.
        hosts.append(host);
        if (!connectOk)
            return nullptr;
        return server;
    }
    void disconnectServer() override {
        ++disconnects;
        // Dropping the sink means events raised after a disconnect reach nobody.
        sink = nullptr;
    }
    bool subscribe(EventSink s) override {
        sink = std::move(s);
        return true;
    }
    // Delivers one event to the subscriber synchronously. It does nothing before subscribe or
    // after disconnectServer.
    void raise(int dispId, const QStringList& args) {
        if (sink)
            sink(SetupEvent{dispId, args});
    }
};

} // namespace qvtest
