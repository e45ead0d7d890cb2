// The File menu's Startup, Re&Initialize Params and Shutdown against a real
// qvsetup, with a small program named in the decoder's run-program list.

#include "QvsetupProcess.h"
#include "explorer/SettingsCommands.h"
#include "setup/SetupLink.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

class TestSystemControlCmds : public QObject {
    Q_OBJECT

    static QString bin(const QString& rel) { return qEnvironmentVariable("QV_BINARY_DIR") + rel; }

    // Gives an empty array when the file can't be opened, so a poll on a marker that the program
    // has not yet created just fails and retries.
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Runs the command-line tool's setup subcommand on the given home. Success needs a finish
    // within 20 seconds, a normal exit and exit code 0, so a crash or a hang fails the calling
    // QVERIFY.
    static bool qvtool(const QString& home, const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(bin("/cli/qvtool"), QStringList{"--home", home, "setup"} + args);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

private slots:
    void startReinitialiseAndStopTheRunPrograms() {
        QTemporaryDir dir;
        test::QvsetupProcess server(dir.path());
        server.forwardOutput();
        QVERIFY(server.start());
        const QString home = server.home();

        // The program reports what happens to it in a marker file.
        const QString script = dir.filePath("fake-decoder.sh");
        // The script appends one line per event here; the run-program entry hands this path to it
        // as $1.
        const QString marker = dir.filePath("decoder.log");
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Logs "started" at launch, "hup" on SIGHUP, and "stopped" on SIGTERM before exiting;
            // the sleep loop keeps it alive between signals.
            f.write("#!/bin/sh\n"
                    "echo started >> \"$1\"\n"
                    "trap 'echo hup >> \"$1\"' HUP\n"
                    "trap 'echo stopped >> \"$1\"; exit 0' TERM\n"
                    "while :; do sleep 0.05; done\n");
            f.close();
            // Owner execute permission lets the server run the script directly, with the shebang
            // choosing the shell.
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QVERIFY(qvtool(home, {"set", "General,UseSatellite", "YES"}));
        // The entry is the script path, a space, then the marker path, so the marker becomes the
        // script's first argument.
        QVERIFY(qvtool(home, {"set", "Decoder,RunPrograms", script + ' ' + marker}));

        SetupLink link;
        link.setClientId("{DESKTOP-TEST}");
        QVERIFY(ConnectServer(link, QString(), home).ok());
        ScriptedOperatorUi ui;
        SettingsCommands cmds(ui);
        cmds.setServer(&link, "{DESKTOP-TEST}");

        // Each command is checked twice: first its return value, then the marker line showing the
        // program received the start, hangup or terminate. QTRY_VERIFY polls because the program
        // reacts asynchronously.
        QVERIFY(cmds.startup());
        QTRY_VERIFY(readAll(marker).contains("started"));
        QVERIFY(cmds.reInitialize(false, {}, {}));
        QTRY_VERIFY(readAll(marker).contains("hup"));
        QVERIFY(cmds.shutdown());
        QTRY_VERIFY(readAll(marker).contains("stopped"));
        // The three successful commands showed no message, so the failure below must produce the
        // only entry.
        QVERIFY(ui.shown.isEmpty());

        // A program that cannot start is reported as the server says.
        QVERIFY(qvtool(home, {"set", "Decoder,RunPrograms", dir.filePath("missing-program")}));
        QVERIFY(!cmds.startup());
        QCOMPARE(ui.shown.size(), 1);
        QVERIFY(ui.shown[0].text.contains("missing-program"));

        server.stop(3000);
    }
};

QTEST_GUILESS_MAIN(TestSystemControlCmds)
#include "tst_system_control_cmds.moc"
