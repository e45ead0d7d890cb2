/*
 * Tests whether a data store group's server can log in. TestStoreLogin builds the server from the
 * group record with no setup server, initialises it, then connects and disconnects it. A missing
 * server, a failed connect or a thrown std::exception becomes false with a message in err.
 * TestStoreLoginThreaded runs the same test on a worker thread and checks a mutex-guarded shared
 * record every 10 ms, calling keepResponsive between checks, until the worker reports or timeoutMs
 * passes.
 */
#include "storage/StoreLoginTest.h"

#include "storage/StoreFactory.h"

#include <QElapsedTimer>
#include <QThread>

#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace qv {

bool TestStoreLogin(const TDataStoreGroupSetup& group, const QString& appName, QString& err) {
    err.clear();
    try {
        std::unique_ptr<TGenServer> server = MakeDataServer(group, nullptr, err);
        if (!server) {
            if (err.isEmpty())
                err = QStringLiteral("This kind of store has no server here.");
            return false;
        }
        server->Initialize();
        QString why;
        const bool ok = server->Connect(appName, why);
        // Disconnect runs even when Connect failed, so a half-made connection is closed before the
        // server is freed on return.
        server->Disconnect();
        if (!ok)
            err = why.isEmpty() ? QStringLiteral("The store did not connect.") : why;
        return ok;
    } catch (const std::exception& e) {
        err = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool TestStoreLoginThreaded(const TDataStoreGroupSetup& group, const QString& appName,
                            int timeoutMs, const std::function<void()>& keepResponsive,
                            QString& err) {
    struct Shared {
        std::mutex lock;
        bool done = false;
        bool ok = false;
        QString err;
    };
    // The record is held by a shared pointer rather than by this frame, so a worker still running
    // after a timeout writes into live memory.
    auto shared = std::make_shared<Shared>();
    // group and appName are copied into the worker because a detached worker may outlive the
    // caller's references.
    std::thread worker([shared, group, appName] {
        QString e;
        const bool ok = TestStoreLogin(group, appName, e);
        std::lock_guard<std::mutex> g(shared->lock);
        shared->ok = ok;
        shared->err = e;
        shared->done = true;
    });
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(shared->lock);
            if (shared->done)
                break;
        }
        if (clock.elapsed() >= timeoutMs) {
            // The worker keeps `shared` alive and frees its server itself.
            worker.detach();
            // With timeoutMs 5000 the message gives "5 s"; 2500 gives "2.5 s".
            err = QStringLiteral("The login to %1 did not answer within %2 s.")
                      .arg(group.Database.trimmed())
                      .arg(timeoutMs / 1000.0);
            return false;
        }
        if (keepResponsive)
            keepResponsive();
        QThread::msleep(10);
    }
    worker.join();
    err = shared->err;
    return shared->ok;
}

} // namespace qv
