/*
 * Starts, stops and signals the programs named by the setup's in-use applications, and answers the
 * store's control operations through handle(). applications() reads the general setup and each
 * application's record; startup() turns each in-use application's run-program list, plus its
 * qvsetup.conf command, into command lines, vets each program with ProgramProblem and starts it as
 * a child process. Each child it starts is added to m_started, which shutdown(), reinitialize(),
 * running() and the destructor all walk.
 */
#include "server/SystemControl.h"

#include "setup/Records.h"
#include "util/CommaList.h"
#include "util/FormatText.h"

#include <QProcess>
#include <QSettings>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

SystemControl::SystemControl(IQVSetupCom& com, const QString& homeDir, QObject* parent)
    : QObject(parent), m_com(com), m_homeDir(homeDir) {
    // The trailing slash lets later code append file names directly, as in m_homeDir +
    // "qvsetup.conf".
    if (!m_homeDir.endsWith(QLatin1Char('/')))
        m_homeDir += QLatin1Char('/');
}

SystemControl::~SystemControl() {
    // Programs we started stop with us (a service manager would stop them anyway).
    for (auto& s : m_started) {
        s.process->disconnect(this);
        // A running child gets SIGTERM, up to two seconds, then SIGKILL and up to one more second,
        // so destruction can block about three seconds per program.
        if (s.process->state() != QProcess::NotRunning) {
            s.process->terminate();
            if (!s.process->waitForFinished(2000))
                s.process->kill();
            s.process->waitForFinished(1000);
        }
        delete s.process;
    }
}

// Only the three control operations act; any other op, like success, answers with an empty string.
Result<QString> SystemControl::handle(SetupOp op, const QString& clientId) {
    switch (op) {
    case SetupOp::StartupApplications:
        return startup();
    case SetupOp::ShutdownApplications:
        shutdown();
        return QString();
    case SetupOp::ReInitialize:
        reinitialize();
        return QString();
    default:
        return QString();
    }
}

namespace {

// Decodes the record into a default-constructed value and returns the chosen member; a failed read
// or decode gives an empty list, so that application starts nothing from its record.
template <class R>
QString runPrograms(const Result<QVariant>& rec, R fresh, QString R::*member) {
    if (!rec || !FromArray(*rec, fresh))
        return QString();
    return fresh.*member;
}

// Items are trimmed and blank ones dropped: items " /bin/a -x " and "" give the single line
// "/bin/a -x".
QStringList listItems(const QString& list) {
    QStringList out;
    ListWalk walk(list);
    QStringView item;
    while (walk.next(item))
        if (const QStringView t = item.trimmed(); !t.isEmpty())
            out.append(t.toString());
    return out;
}

} // namespace

// Checks run in order and the first failure's reason is returned; stat follows symbolic links, so
// the target is what gets checked.
QString ProgramProblem(const QString& program) {
    if (!QDir::isAbsolutePath(program))
        return QStringLiteral("the program must be named by its full path");
    const QByteArray path = QFile::encodeName(program);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return QStringLiteral("no such program");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a program file");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("other users may change the program (mode %1)")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return QStringLiteral("the program belongs to another user");
    // A directory others may write lets them put another program in its place.
    const QByteArray dir = QFile::encodeName(QFileInfo(program).absolutePath());
    struct stat ds {};
    // A directory that cannot be stat'ed is not refused; the sticky bit, as on /tmp, stops others
    // from replacing files they do not own.
    if (::stat(dir.constData(), &ds) == 0 && (ds.st_mode & S_IWOTH) && !(ds.st_mode & S_ISVTX))
        return QStringLiteral("other users may replace the program (its directory is writable "
                              "by everyone)");
    return QString();
}


// Six applications in fixed order; only a general setup that fails to load or decode fails the
// call, while a bad application record just empties that application's list.
Result<std::vector<SystemControl::App>> SystemControl::applications() {
    auto g = m_com.GetGeneralSetup();
    if (!g)
        return Error{g.error()};
    TGeneralSetup general;
    if (!FromArray(*g, general))
        return Error{QStringLiteral("the general setup cannot be read")};
    std::vector<App> apps;
    apps.push_back({QStringLiteral("RTUServer"), general.UseSsp || general.UseModbus,
                    runPrograms(m_com.GetRTUServerSetup(), TRTUServerSetup{},
                                &TRTUServerSetup::RunPrograms)});
    apps.push_back({QStringLiteral("LinkServer"), general.UseLinkServer,
                    runPrograms(m_com.GetLinkSetup(), TPelorSetup{}, &TPelorSetup::RunPrograms)});
    apps.push_back({QStringLiteral("Decoder"), general.UseSatellite,
                    runPrograms(m_com.GetDecoderSetup(), TDecoderSetup{},
                                &TDecoderSetup::RunPrograms)});
    apps.push_back({QStringLiteral("Mux"), general.UseMux,
                    runPrograms(m_com.GetMuxSetup(QString()), TMuxSetup{},
                                &TMuxSetup::RunPrograms)});
    apps.push_back({QStringLiteral("DDS"), general.UseDds,
                    runPrograms(m_com.GetDDSSetup(), TDDSSetup{}, &TDDSSetup::RunPrograms)});
    apps.push_back({QStringLiteral("DataStorage"), true, QString()});
    return apps;
}

Result<QString> SystemControl::startup() {
    auto apps = applications();
    if (!apps)
        return Error{apps.error()};
    // The file is read on every start, so edits apply without restarting qvsetup.
    QSettings conf(m_homeDir + QStringLiteral("qvsetup.conf"), QSettings::IniFormat);
    conf.beginGroup(QStringLiteral("Applications"));
    QStringList problems;
    for (const App& app : *apps) {
        if (!app.inUse)
            continue;
        QStringList lines = listItems(app.runPrograms);
        const QString command = conf.value(app.name).toString().trimmed();
        if (!command.isEmpty())
            lines.append(command);
        for (const QString& line : lines) {
            // A line counts as started only while its process runs, so a line repeated in the
            // lists starts once and a finished one starts again.
            bool already = false;
            for (const auto& s : m_started)
                if (s.line == line && s.process->state() != QProcess::NotRunning)
                    already = true;
            if (already)
                continue;
            // For example "/opt/qv/rtu -c x.ini" gives program "/opt/qv/rtu" and arguments "-c",
            // "x.ini"; a line with no words is skipped without a problem line.
            QStringList words = QProcess::splitCommand(line);
            if (words.isEmpty())
                continue;
            if (const QString why = ProgramProblem(words.first()); !why.isEmpty()) {
                problems.append(
                    QStringLiteral("%1: refused to start %2: %3").arg(app.name, line, why));
                continue;
            }
            auto* p = new QProcess(this);
            p->setWorkingDirectory(m_homeDir);
            p->setProcessChannelMode(QProcess::ForwardedChannels);
            p->setProgram(words.takeFirst());
            p->setArguments(words);
            p->start();
            // Blocks up to five seconds; a program that does not start is reported and its process
            // deleted.
            if (!p->waitForStarted(5000)) {
                problems.append(QStringLiteral("%1: cannot start %2: %3")
                                    .arg(app.name, line, p->errorString()));
                delete p;
                continue;
            }
            // Forget finished programs of the same line.
            std::erase_if(m_started, [&](const Started& s) {
                if (s.line == line && s.process->state() == QProcess::NotRunning) {
                    s.process->deleteLater();
                    return true;
                }
                return false;
            });
            m_started.push_back({line, p});
        }
    }
    // Problems are joined with CRLF; an empty answer means every in-use program started or was
    // already running.
    return problems.join(QStringLiteral("\r\n"));
}

void SystemControl::shutdown() {
    for (auto& s : m_started) {
        QProcess* p = s.process;
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        // Does not wait: the timer, bound to the process, kills it after m_killDelayMs (5000 by
        // default) if still running, and entries stay in m_started.
        QTimer::singleShot(m_killDelayMs, p, [p] {
            if (p->state() != QProcess::NotRunning)
                p->kill();
        });
    }
}

void SystemControl::reinitialize() {
    for (auto& s : m_started) {
        // Only processes in the Running state get SIGHUP, sent straight to their process id.
        if (s.process->state() == QProcess::Running)
            ::kill(pid_t(s.process->processId()), SIGHUP);
    }
}

QStringList SystemControl::running() const {
    QStringList out;
    for (const auto& s : m_started)
        if (s.process->state() != QProcess::NotRunning)
            out.append(s.line);
    return out;
}

} // namespace qv
