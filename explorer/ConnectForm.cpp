#include "explorer/ConnectForm.h"

#include "util/Messages.h"

namespace qv {

QStringList TfrmConnectModel::Items() {
    return {QStringLiteral("Start QV Setup on this machine"), QStringLiteral("Connect to remote QV Setup"),
            QStringLiteral("Do Nothing")};
}

TfrmConnectModel::TfrmConnectModel(std::shared_ptr<IServerBrowser> provider, IOperatorUi& ui,
                                   ConnectChoice handedIn)
    : m_ui(ui), m_browser(std::move(provider), ui), m_choice(handedIn) {
    m_browser.InOtherThread = true;
    m_browser.ResourceType = TResourceType::rtComputer;
    m_browser.AutoExpanding = false;
    m_browser.OnDone = [this] { VSNetTreeViewDone(); };
    m_item = handedIn.choice >= 0 && handedIn.choice < 3 ? handedIn.choice : -1;
}

void TfrmConnectModel::FormShow() {
    // Item 0 is selected; the browser stays as it is (empty and enabled)
    // until item 1 is clicked.
    m_item = 0;
}

void TfrmConnectModel::busy(bool on) {
    if (m_busyCursor == on)
        return;
    m_busyCursor = on;
    if (setBusyCursor)
        setBusyCursor(on);
}

void TfrmConnectModel::lbxSelectClick(int item) {
    m_item = item;
    if (item != 1) {
        m_browserEnabled = false;
        return;
    }
    m_browserEnabled = true;
    // The hourglass covers starting the fill; while the worker fills, the
    // browser itself shows that it is busy and the dialog stays usable. A
    // click during a fill starts nothing new (Refresh ignores it).
    busy(true);
    m_browser.Refresh();
    busy(false);
}

void TfrmConnectModel::hostEdited(const QString& text) {
    m_typed = text;
    m_browser.setSelected(nullptr);
}

bool TfrmConnectModel::btnOKClick() {
    if (m_item < 0) {
        m_listRed = true;
        return false;
    }
    m_listRed = false;
    QString host;
    if (m_item == 1) {
        if (NetNode* node = m_browser.Selected()) {
            if (!node->isComputer()) {
                m_ui.error(Message(968));
                return false;
            }
            host = node->Text;
        } else {
            host = m_typed.trimmed();
        }
        if (host.isEmpty())
            return false; // stays open without a word
    }
    m_choice = ConnectChoice{m_item, host};
    return true;
}

void TfrmConnectModel::btnCancelClick() { m_choice = ConnectChoice{ConnectChoice::Cancelled, QString()}; }

void TfrmConnectModel::VSNetTreeViewDone() { busy(false); }

} // namespace qv
