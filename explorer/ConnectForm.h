#pragma once
// The connect dialog's rules ("Connect..."), without widgets: which item is
// chosen, when the browser is enabled and filled, what OK accepts and what
// it refuses. The dialog (app/) binds its list, browser, host edit and
// buttons to it.
//
//   item 0 "Start QV Setup on this machine"   Choice 0
//   item 1 "Connect to remote QV Setup"       Choice 1, Host from the browser
//                                             or, with no node selected, the
//                                             host typed beside it
//   item 2 "Do Nothing"                       Choice 2
//   Cancel                                    Choice -1

#include "explorer/NetTreeView.h"
#include "explorer/Seams.h"

#include <QString>

#include <functional>
#include <memory>

namespace qv {

class TfrmConnectModel {
public:
    // The items of lbxSelect, in order.
    static QStringList Items();

    TfrmConnectModel(std::shared_ptr<IServerBrowser> provider, IOperatorUi& ui,
                     ConnectChoice handedIn = {ConnectChoice::StartHere, QString()});

    TVSNetTreeView& Browser() { return m_browser; }
    int ItemIndex() const { return m_item; }
    bool BrowserEnabled() const { return m_browserEnabled; }
    bool ListRed() const { return m_listRed; }
    ConnectChoice Choice() const { return m_choice; }

    // Show the hourglass (true) or put the remembered cursor back (false).
    std::function<void(bool busy)> setBusyCursor;

    void FormShow();
    // The operator picked an item (-1: none).
    void lbxSelectClick(int item);
    // The operator typed into the host edit: the browser's selection goes.
    void hostEdited(const QString& text);
    // True when the dialog closes with OK.
    bool btnOKClick();
    void btnCancelClick();
    void VSNetTreeViewDone();

private:
    void busy(bool on);

    IOperatorUi& m_ui;
    TVSNetTreeView m_browser;
    ConnectChoice m_choice;
    QString m_typed;
    int m_item = -1;
    bool m_browserEnabled = true;
    bool m_listRed = false;
    bool m_busyCursor = false;
};

} // namespace qv
