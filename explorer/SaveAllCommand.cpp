/*
 * Runs the desktop's Save All through a SaveAllWorker and carries its end back to the desktop.
 * start asks the operator, takes the desktop's link factory, builds the worker with it and the
 * group loader, holds the desktop's rebuilds and starts the worker. The worker's progressed signal
 * goes to the count panel and is re-emitted; its finished signal reaches done, which releases the
 * hold, keeps the result, shows the summary and, when something failed or the run stopped early,
 * one box from FailureReport.
 */
#include "explorer/SaveAllCommand.h"

#include "explorer/DataStoreBroadcast.h"
#include "explorer/DesktopModel.h"
#include "storage/DataStoreGroups.h"

#include <QCoreApplication>

namespace qv {

SaveAllCommand::SaveAllCommand(DesktopModel& desktop, IOperatorUi& ui, QObject* parent)
    : QObject(parent), m_desktop(desktop), m_ui(ui) {
    // The default loader reads m_homeForWorker, which start sets before the worker is made, so the
    // worker always sees the home directory of its own run.
    loadGroups = [this](TDataStoreGroups& groups, IQVSetupCom& link, QStringList& errors) {
        return LoadStoreGroups(groups, link, QStringLiteral("qvdesktop"), m_homeForWorker, errors);
    };
}

// Cancel is looked at only between stations, so the wait can last up to a whole station, here at
// most 60 seconds.
SaveAllCommand::~SaveAllCommand() {
    if (m_worker) {
        m_worker->cancel();
        m_worker->wait(60000);
    }
    // done clears m_holding, so this release runs only when finished never reached done, and the
    // hold is never released twice.
    if (m_holding)
        m_desktop.releaseRebuild();
}

bool SaveAllCommand::busy() const { return m_worker && m_worker->running(); }

bool SaveAllCommand::start() {
    if (busy())
        return false;
    if (m_ui.question(SaveAllRun::Question(), false) != Answer::Yes)
        return false;
    auto factory = m_desktop.linkFactory();
    if (!factory) {
        m_ui.error(QStringLiteral("Save all into DB needs a connection to the setup server."));
        return false;
    }
    // Copied on the UI thread before the worker starts, so the worker's loader does not read the
    // desktop.
    m_homeForWorker = m_desktop.homeDir();
    m_worker = std::make_unique<SaveAllWorker>(factory, loadGroups);
    connect(m_worker.get(), &SaveAllWorker::progressed, this, [this](const SaveAllProgress& p) {
        m_desktop.setCountPanel(p.status);
        emit progressed(p);
    });
    connect(m_worker.get(), &SaveAllWorker::finished, this, [this](const SaveAllResult& r) { done(r); });
    // The server's events wait until the run is done.
    m_desktop.holdRebuild();
    // The flag pairs the one holdRebuild with exactly one releaseRebuild, in done or in the
    // destructor.
    m_holding = true;
    m_worker->start();
    return true;
}

void SaveAllCommand::cancel() {
    if (m_worker)
        m_worker->cancel();
}

bool SaveAllCommand::wait(int ms) {
    if (!m_worker)
        return true;
    // False when the run still goes on after ms milliseconds; nothing is delivered then.
    if (!m_worker->wait(ms))
        return false;
    // The end is reported through the event loop: take it now.
    QCoreApplication::sendPostedEvents(m_worker.get());
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::processEvents();
    return true;
}

QString SaveAllCommand::FailureReport(const SaveAllResult& r, int maxLines) {
    QStringList lines;
    if (!r.abortReason.isEmpty())
        lines << QStringLiteral("The run stopped: ") + r.abortReason + QLatin1Char('.');
    for (const SaveAllFailure& f : r.failures) {
        if (lines.size() >= maxLines) {
            // The count left out is all failures less those already listed, the stop line
            // excluded. With maxLines 40, a stop reason and 50 failures, 39 failures are listed
            // and the line reads "... and 11 more".
            lines << QStringLiteral("... and %1 more").arg(r.failures.size() - (lines.size() - (r.abortReason.isEmpty() ? 0 : 1)));
            break;
        }
        QString line = f.kind;
        if (!f.name.isEmpty())
            line += QLatin1Char(' ') + f.name;
        if (!f.group.isEmpty())
            line += QStringLiteral(" (group ") + f.group + QLatin1Char(')');
        lines << line + QStringLiteral(": ") + f.error;
    }
    // The counts line always ends the report, even with no failures.
    lines << r.countsLine() + (r.cancelled ? QStringLiteral(" (cancelled)") : QString());
    return lines.join(QStringLiteral("\r\n"));
}

void SaveAllCommand::done(const SaveAllResult& r) {
    m_last = r;
    if (m_holding) {
        m_holding = false;
        m_desktop.releaseRebuild();
    }
    m_desktop.setCountPanel(r.summary());
    // A run that was only cancelled shows no box: its summary on the panel says so.
    if (!r.failures.isEmpty() || !r.abortReason.isEmpty())
        m_ui.error(FailureReport(r));
    emit finished(r);
}

} // namespace qv
