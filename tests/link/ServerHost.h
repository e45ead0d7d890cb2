#pragma once
// Runs a SetupStore behind a SetupService on a thread of its own, so a test
// can talk to it through blocking links from the test's thread.

#include "server/SetupService.h"
#include "setup/SetupStore.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace qv::test {

class ServerHost {
public:
    ~ServerHost() { stop(); }

    Status start(SetupService::Options o) {
        m_thread.start();
        m_ctx = new QObject;
        m_ctx->moveToThread(&m_thread);
        Status st;
        run([&] {
            store = std::make_unique<SetupStore>(o.homeDir);
            service = new SetupService(*store, o);
            service->setCallRunner(
                [this](const QString& id, const std::function<Result<QVariantList>()>& call) {
                    if (const int ms = delayMs.load())
                        QThread::msleep(ulong(ms));
                    SetupStore::CallerScope scope(id);
                    return call();
                });
            store->setEventSink([this](const SetupEvent& ev) { service->broadcast(ev); });
            st = service->start();
        });
        return st;
    }

    // Runs `f` on the server's thread and waits for it.
    void run(const std::function<void()>& f) {
        QMetaObject::invokeMethod(m_ctx, f, Qt::BlockingQueuedConnection);
    }

    void stop() {
        if (!m_ctx)
            return;
        run([&] {
            delete service;
            service = nullptr;
        });
        m_ctx->deleteLater();
        m_ctx = nullptr;
        m_thread.quit();
        m_thread.wait();
        store.reset();
    }

    std::unique_ptr<SetupStore> store;
    SetupService* service = nullptr;
    // Every operation waits this long first (a server that hangs).
    std::atomic<int> delayMs{0};

private:
    QThread m_thread;
    QObject* m_ctx = nullptr;
};

} // namespace qv::test
