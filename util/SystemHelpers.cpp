#include "util/SystemHelpers.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv {

bool IsValidName(const QString& text) {
    static const QString kForbidden = QStringLiteral("\\/|:?\"><*");
    for (QChar c : kForbidden)
        if (!text.contains(c))
            return true;
    return false;
}

bool SplitAt(const QString& text, QChar c, QString& before, QString& after) {
    const qsizetype at = text.indexOf(c);
    if (at < 0)
        return false;
    before = text.left(at).trimmed();
    after = text.mid(at + 1).trimmed();
    return true;
}

bool RunProgram(const QString& commandLine, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty())
        return fail(QStringLiteral("No program to start"));
    // The program is looked up here, so that what is not there is said now.
    QString program = words.first();
    if (!program.contains(u'/')) {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            return fail(QStringLiteral("%1: program not found").arg(program));
        program = found;
    }

    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<QByteArray> bytes;
    bytes.reserve(size_t(words.size()));
    bytes.push_back(QFile::encodeName(program));
    for (qsizetype i = 1; i < words.size(); ++i)
        bytes.push_back(words[i].toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    // The exec's failure travels back through a pipe that closes on exec.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(QStringLiteral("Cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(errno))));

    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return fail(QStringLiteral("Cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(e))));
    }
    if (child == 0) {
        // The intermediate child: a new session, then the program in a
        // grandchild, so that nobody has to wait for the program.
        ::close(fds[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            const int e = errno;
            [[maybe_unused]] auto n = ::write(fds[1], &e, sizeof e);
            ::_exit(1);
        }
        if (grandchild == 0) {
            const int devnull = ::open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                ::dup2(devnull, 0);
                if (devnull > 2)
                    ::close(devnull);
            }
            ::execv(argv[0], argv.data());
            const int e = errno;
            [[maybe_unused]] auto n = ::write(fds[1], &e, sizeof e);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int childErrno = 0;
    ssize_t got;
    do {
        got = ::read(fds[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    if (got == ssize_t(sizeof childErrno))
        return fail(QStringLiteral("Cannot start %1: %2")
                        .arg(program, QString::fromLocal8Bit(std::strerror(childErrno))));
    return true;
}

} // namespace qv
