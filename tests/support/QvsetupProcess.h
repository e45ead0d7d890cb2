#pragma once
// The built qvsetup program, run on a home for a test: started, awaited
// until it answers, and stopped (terminated, then killed) when the test is
// done. Shared by every test that needs a real setup server.

#include "setup/SetupLink.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/resource.h>

namespace qv::test {

inline QString binaryDir() { return qEnvironmentVariable("QV_BINARY_DIR"); }
inline QString qvsetupProgram() { return binaryDir() + QStringLiteral("/server/qvsetup"); }
inline QString qvtoolProgram() { return binaryDir() + QStringLiteral("/cli/qvtool"); }

class QvsetupProcess {
public:
    explicit QvsetupProcess(QString home) : m_home(std::move(home)) {
        if (!m_home.endsWith(QLatin1Char('/')))
            m_home += QLatin1Char('/');
    }
    ~QvsetupProcess() { stop(); }

    QString home() const { return m_home; }

    // The program's output goes to the test's own output instead of being
    // kept for output(). Call before start().
    void forwardOutput() { m_channels = QProcess::ForwardedChannels; }

    // Runs qvsetup with at most `n` open descriptors (as a service manager
    // may). Call before start().
    void setDescriptorLimit(int n) {
        m_proc.setChildProcessModifier([n] {
            struct rlimit rl {};
            rl.rlim_cur = rl.rlim_max = rlim_t(n);
            ::setrlimit(RLIMIT_NOFILE, &rl);
        });
    }
    // Runs qvsetup through another program that ends by executing it (such
    // as "unshare -m"): its words come before qvsetup's command line. Call
    // before start().
    void setWrapper(const QStringList& wrapper) { m_wrapper = wrapper; }

    // Starts qvsetup and waits until it answers the handshake.
    bool start(const QStringList& extra = {}, int waitMs = 10000) {
        const QStringList line = QStringList{qvsetupProgram(), QStringLiteral("--home"), m_home} + extra;
        if (m_wrapper.isEmpty()) {
            m_proc.setProgram(line.first());
            m_proc.setArguments(line.mid(1));
        } else {
            m_proc.setProgram(m_wrapper.first());
            m_proc.setArguments(m_wrapper.mid(1) + line);
        }
        m_proc.setProcessChannelMode(m_channels);
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired()) {
            if (m_proc.state() == QProcess::NotRunning)
                return false;
            if (ServerRunning(m_home))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // Runs qvsetup to its end (for starts that must fail).
    int runToEnd(const QStringList& extra) {
        m_proc.setProgram(qvsetupProgram());
        m_proc.setArguments(QStringList{QStringLiteral("--home"), m_home} + extra);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.start();
        if (!m_proc.waitForFinished(10000))
            return -1;
        return m_proc.exitCode();
    }

    QString output() { return QString::fromLocal8Bit(m_proc.readAll()); }
    qint64 pid() const { return m_proc.processId(); }

    void kill9() {
        if (m_proc.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_proc.processId()), SIGKILL);
            m_proc.waitForFinished(5000);
        }
    }

    // Asks qvsetup to end and waits up to `waitMs`; one that does not end is
    // killed. False when it had to be killed.
    bool stop(int waitMs = 5000) {
        if (m_proc.state() == QProcess::NotRunning)
            return true;
        m_proc.terminate();
        if (m_proc.waitForFinished(waitMs))
            return true;
        kill9();
        return false;
    }

    LinkEndpoint endpoint() const {
        LinkEndpoint ep;
        ep.localPath = LocalSocketPath(m_home);
        return ep;
    }

private:
    QString m_home;
    QStringList m_wrapper;
    QProcess m_proc;
    QProcess::ProcessChannelMode m_channels = QProcess::MergedChannels;
};

} // namespace qv::test
