#pragma once
// What the desktop's models need from outside: the operator (message boxes,
// questions, the exit confirmation, the connect dialog) and the setup server
// connection. The widgets implement these; tests script them.

#include "setup/SetupServer.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qv {

enum class Answer { Yes, No, Cancel };

// What the connect dialog answers.
struct ConnectChoice {
    enum Kind : int { Cancelled = -1, StartHere = 0, Remote = 1, DoNothing = 2 };
    int choice = Cancelled;
    QString host; // Remote: "host" or "host:port"
};

class IOperatorUi {
public:
    virtual ~IOperatorUi() = default;
    virtual void error(const QString& text) = 0;
    virtual void information(const QString& text) = 0;
    // Yes/No, or Yes/No/Cancel when `withCancel`.
    virtual Answer question(const QString& text, bool withCancel) = 0;
    // The "Exit..." dialog. `privileged`: the question with OK and Cancel;
    // otherwise the no-privilege notice with OK only. Closes itself after
    // `timeoutMs`. True for OK only.
    virtual bool confirmExit(bool privileged, int timeoutMs) = 0;
    // The connect dialog (modal).
    virtual ConnectChoice connectDialog() = 0;
};

// Reaches the setup server: on this machine (found or started) or on another.
class IServerConnector {
public:
    using EventSink = std::function<void(const SetupEvent&)>;
    virtual ~IServerConnector() = default;
    // The desktop's client id, sent with every connection.
    virtual void setClientId(const QString& id) { Q_UNUSED(id); }
    // The server runs on this machine.
    virtual bool serverRunning() = 0;
    // Makes sure the server runs here (starting it and waiting for it).
    virtual bool launchServer() = 0;
    // Connects; host empty means this machine. Null on failure (`error` says why).
    virtual std::shared_ptr<IQVSetupCom> connectServer(const QString& host, QString* error) = 0;
    // Ends the subscription and releases the connection.
    virtual void disconnectServer() = 0;
    // Subscribes to the server's events, delivered on the UI thread. False
    // when the subscription failed (the desktop then gets no events).
    virtual bool subscribe(EventSink sink) = 0;
    // Makes further links to the server the desktop is connected to, for
    // work on a thread of its own (the factory may be called on that thread).
    // Empty when this connector cannot.
    using LinkFactory = std::function<std::unique_ptr<IQVSetupCom>(QString& error)>;
    virtual LinkFactory linkFactory() { return {}; }
    // Called (on the UI thread) when an established connection breaks.
    virtual void setConnectionLostHandler(std::function<void(const QString& why)> handler) {
        Q_UNUSED(handler);
    }
};

// An operator that answers from a script and records what it was shown:
// for tests and for unattended runs.
class ScriptedOperatorUi : public IOperatorUi {
public:
    struct Shown {
        enum Kind { Error, Information, Question, ExitConfirm, Connect } kind;
        QString text;
    };
    QList<Shown> shown;
    QList<Answer> answers;           // taken first to last; No when empty
    QList<bool> exitAnswers;         // taken first to last; false (time-out) when empty
    QList<ConnectChoice> connectAnswers; // Cancelled when empty

    void error(const QString& text) override { shown.append({Shown::Error, text}); }
    void information(const QString& text) override { shown.append({Shown::Information, text}); }
    Answer question(const QString& text, bool) override {
        shown.append({Shown::Question, text});
        return answers.isEmpty() ? Answer::No : answers.takeFirst();
    }
    bool confirmExit(bool privileged, int) override {
        shown.append({Shown::ExitConfirm, privileged ? QStringLiteral("privileged")
                                                     : QStringLiteral("no-privilege")});
        return exitAnswers.isEmpty() ? false : exitAnswers.takeFirst();
    }
    ConnectChoice connectDialog() override {
        shown.append({Shown::Connect, QString()});
        return connectAnswers.isEmpty() ? ConnectChoice{} : connectAnswers.takeFirst();
    }
    QStringList texts(Shown::Kind k) const {
        QStringList out;
        for (const Shown& s : shown)
            if (s.kind == k)
                out.append(s.text);
        return out;
    }
};

} // namespace qv
