#pragma once
// The desktop's "Save All to Database": after the question, the run goes on
// a worker thread with its own setup server link and group list; the window
// stays live and shows the progress, and the operator may cancel between
// stations. While it runs the server's events wait (no reload rebuilds the
// tree under it), and the desktop refuses saves, adds, deletes and reloads
// (busy()). At the end status panel 2 shows the summary, and the failures,
// if any, come in one box.

#include "explorer/SaveAll.h"

#include <QObject>
#include <memory>

namespace qv {

class DesktopModel;
class IOperatorUi;

class SaveAllCommand : public QObject {
    Q_OBJECT
public:
    SaveAllCommand(DesktopModel& desktop, IOperatorUi& ui, QObject* parent = nullptr);
    ~SaveAllCommand() override;

    // The group list the worker loads for itself (the real one by default).
    SaveAllWorker::GroupLoader loadGroups;

    // Asks, then starts. False when the operator said No or nothing could start.
    bool start();
    void cancel();
    bool busy() const;
    // Waits for the end of a run (tests, closing the window).
    bool wait(int ms);
    const SaveAllResult& lastResult() const { return m_last; }

    // The box that lists the failures of a run.
    static QString FailureReport(const SaveAllResult& r, int maxLines = 40);

signals:
    void progressed(const SaveAllProgress& p);
    void finished(const SaveAllResult& r);

private:
    void done(const SaveAllResult& r);

    DesktopModel& m_desktop;
    IOperatorUi& m_ui;
    std::unique_ptr<SaveAllWorker> m_worker;
    SaveAllResult m_last;
    bool m_holding = false;
    QString m_homeForWorker;
};

} // namespace qv
