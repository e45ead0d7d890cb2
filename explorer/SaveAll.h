#pragma once
// "Save All to Database": the whole setup pushed into every enabled data
// store group. For each station of the general setup's list, in order: the
// station, its logging IDs with their sensor lists, then each of its sensors
// (a sensor the setup server does not know sends its default record); then
// every poll group of the RTU server's list.
//
// Everything is read fresh from the setup server; nothing is written there.
// Each group's failure is one line of the result (kind, item, group, text):
// a failure or an exception skips the rest of that one station, never the
// others. A lost setup server link, or a primary database whose connection
// is gone, ends the run with the reason. Cancel is looked at between
// stations.
//
// SaveAllWorker runs the same on a thread of its own, with its own setup
// server link and its own group list (a database connection belongs to the
// thread that opened it), reporting progress to the caller's thread.

#include "setup/SetupServer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace qv {

class TDataStoreGroups;
class TGenServer;

struct SaveAllFailure {
    QString kind;  // "station", "recordid", "sensor", "pollgroup"; "group": a group that did not connect
    QString name;  // the item: station, station/ID, station.sensor, group
    QString group; // the data store group's name ("0" the primary database); empty: the item itself
    QString error;
};

struct SaveAllResult {
    int stations = 0;
    int recordIds = 0;
    int sensors = 0;
    int pollGroups = 0;
    int totalStations = 0;
    QList<SaveAllFailure> failures;
    bool cancelled = false;
    // Why the run ended early (link lost, primary database gone); empty otherwise.
    QString abortReason;

    bool complete() const { return failures.isEmpty() && !cancelled && abortReason.isEmpty(); }
    // "sent S stations, R record ids, N sensors, P poll groups; F failed"
    QString countsLine() const;
    // The status text at the end: "Save all into DB is completed!" only when
    // nothing failed; otherwise the counts, cancelled or the reason.
    QString summary() const;
};

struct SaveAllProgress {
    int done = 0;  // stations done
    int total = 0; // stations in the list
    QString status;
};

class SaveAllRun {
public:
    SaveAllRun(IQVSetupCom& setup, TDataStoreGroups& groups) : m_setup(setup), m_groups(groups) {}

    // Called after each station (and once before the poll groups).
    std::function<void(const SaveAllProgress&)> progress;
    // Looked at between stations; true ends the run (cancelled).
    std::function<bool()> cancelled;

    SaveAllResult run();

    static QString Question();
    static QString CompletedText();
    static QString StationStatus(const QString& station);

private:
    // One record of a station, read from the setup server, to send.
    struct StationItem {
        QString kind;
        QString name;
        std::function<bool(TGenServer&, QString&, QString&)> op;
        bool failed = false;
    };
    // Sends a station's records to every enabled group; false when the run
    // must end (the primary database is gone).
    bool sendStation(QList<StationItem>& items, SaveAllResult& r);
    // One save on every enabled group; false when the run must end.
    template <class Op>
    bool send(const QString& kind, const QString& name, Op&& op, SaveAllResult& r, bool& failed);
    bool primaryLost(SaveAllResult& r);

    IQVSetupCom& m_setup;
    TDataStoreGroups& m_groups;
};

// The result as the documented JSON object of `qvtool store saveall --json`.
QByteArray SaveAllJson(const SaveAllResult& r);

// Runs Save All on a thread of its own. `openLink` makes the worker's own
// setup server link (called on the worker thread); `loadGroups` fills its
// own group list from that link.
class SaveAllWorker : public QObject {
    Q_OBJECT
public:
    using LinkFactory = std::function<std::unique_ptr<IQVSetupCom>(QString& err)>;
    using GroupLoader =
        std::function<bool(TDataStoreGroups& groups, IQVSetupCom& link, QStringList& errors)>;

    SaveAllWorker(LinkFactory openLink, GroupLoader loadGroups, QObject* parent = nullptr);
    ~SaveAllWorker() override;

    void start();
    void cancel() { m_cancel = true; }
    bool running() const { return m_running; }
    // Blocks until the run ended (tests, shutdown).
    bool wait(int ms);
    const SaveAllResult& result() const { return m_result; }

signals:
    void progressed(const SaveAllProgress& p);
    void finished(const SaveAllResult& r);

private:
    struct Thread;
    LinkFactory m_openLink;
    GroupLoader m_loadGroups;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
    SaveAllResult m_result;
    std::unique_ptr<Thread> m_thread;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::SaveAllProgress)
Q_DECLARE_METATYPE(qv::SaveAllResult)
