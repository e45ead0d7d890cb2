#pragma once
// SystemControl: qvsetup's control of the system's applications.
//
//   StartupApplications  for each application marked in use in the general
//                        setup, starts the programs of its record's run-program
//                        list, then the command configured for it in
//                        HOME/qvsetup.conf ([Applications] RTUServer=,
//                        LinkServer=, Decoder=, Mux=, DDS=, DataStorage=).
//                        Programs still running from an earlier start are not
//                        started twice. The answer is empty on success, or one
//                        line per program that could not be started.
//   ShutdownApplications stops what qvsetup started: SIGTERM, and SIGKILL for
//                        a program still running 5 s later.
//   ReInitialize         sends SIGHUP to every running program qvsetup
//                        started (the applications reload their parameters
//                        and reopen their ports); applications connected to
//                        qvsetup also receive the store's event.
//
// Application in use:    RTU server  UseSsp or UseModbus
//                        link server UseLinkServer
//                        decoder     UseSatellite
//                        mux         UseMux
//                        DDS         UseDds
//                        data storage always (its command only: it has no list)
// A run-program list is a comma list; each item is a program with its
// arguments (split like a shell line, without expansion). A program must be
// named by its full path, and is refused when users other than its owner
// (root or the account of qvsetup) may change or replace it.

#include "setup/SetupServer.h"
#include "util/Result.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;

namespace qv {

// Why a program may not be started, or empty when it may (see above).
QString ProgramProblem(const QString& program);

class SystemControl : public QObject {
    Q_OBJECT
public:
    SystemControl(IQVSetupCom& com, const QString& homeDir, QObject* parent = nullptr);
    ~SystemControl() override;

    // The handler the store calls for the four control operations.
    Result<QString> handle(SetupOp op, const QString& clientId);

    Result<QString> startup();
    void shutdown();
    void reinitialize();

    // Programs started and still running (program and arguments, for tests and logs).
    QStringList running() const;

    // How long a stopped program may take before it is killed.
    void setKillDelay(int ms) { m_killDelayMs = ms; }

    struct App {
        QString name;    // key in qvsetup.conf [Applications]
        bool inUse = false;
        QString runPrograms; // comma list from the application's record
    };
    // The applications and what the setup says about them.
    Result<std::vector<App>> applications();

private:
    IQVSetupCom& m_com;
    QString m_homeDir;
    int m_killDelayMs = 5000;
    struct Started {
        QString line;
        QProcess* process;
    };
    std::vector<Started> m_started;
};

} // namespace qv
