#pragma once
// The network browser of the connect dialog, without its widget: a
// read-only tree of the network provider (image 0), groups (image 1) and
// setup servers (image 2), filled from an IServerBrowser (setup/Discovery.h).
//
// A computer node's text is the host ConnectServer takes (the announced name
// when it resolves here to the answer's address, else that address, with
// ":" and the port when not the default one). One node per text under each
// parent; every level sorted; the servers of this machine's group are also
// copied to the root, after the provider node.
//
// ResourceType: rtProvider lists the provider node only, rtWorkgroup the
// provider and its groups, rtComputer the servers too. Our network has no
// shares or printers, so rtAny, rtDisk and rtPrint list what rtComputer
// lists.
//
// With InOtherThread the fill runs on a worker (TThreadEnumNet, idle
// priority: nice 19), one at a time: a refresh during a fill is ignored. Only the UI
// thread (the thread the browser lives in) touches the tree, shows errors
// and runs OnDone. The worker belongs to the browser: destroying the browser
// cancels the fill and waits for it (well under 100 ms), and nothing is
// delivered afterwards. Errors of a fill are shown once after it, through
// the operator seam ("WNetEnumResource Error", then the causes); the nodes
// found stay.

#include "explorer/Seams.h"
#include "setup/Discovery.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

enum class TResourceType { rtProvider, rtWorkgroup, rtComputer, rtAny, rtDisk, rtPrint };

struct NetNode {
    enum Image { Provider = 0, Group = 1, Computer = 2 };
    QString Text;
    int ImageIndex = Provider;
    int SelectedIndex = Provider;
    bool Expanded = false;
    NetNode* Parent = nullptr;
    std::vector<std::unique_ptr<NetNode>> Children;

    bool isComputer() const { return ImageIndex == Computer; }
    NetNode* add(const QString& text, int image);
    std::unique_ptr<NetNode> clone(NetNode* parent) const;
};

// The tree a fill gives: pure, so the rules can be tested on answer lists.
std::vector<std::unique_ptr<NetNode>> BuildNetTree(const QString& providerName,
                                                   const QList<DiscoveredServer>& servers,
                                                   const QString& ownGroup, TResourceType type,
                                                   bool autoExpanding);

class TThreadEnumNet;

class TVSNetTreeView : public QObject {
public:
    // `provider` answers the servers, `ui` shows the fill's errors; `ownGroup`
    // gives this machine's group at each fill (MachineWorkgroup when empty).
    TVSNetTreeView(std::shared_ptr<IServerBrowser> provider, IOperatorUi& ui,
                   QObject* parent = nullptr);
    ~TVSNetTreeView() override;

    bool InOtherThread = false;
    TResourceType ResourceType = TResourceType::rtAny;
    bool AutoExpanding = false;
    std::function<void()> OnDone;
    std::function<QString()> ownGroup;
    // For the widget: the tree was cleared or rebuilt; a fill began or ended.
    std::function<void()> onChanged;
    std::function<void(bool filling)> onFillingChanged;

    // Fills the tree (see above).
    void Refresh();
    bool filling() const { return m_filling; }
    // How many fills have started (one per accepted refresh).
    int fillCount() const { return m_fills; }

    const std::vector<std::unique_ptr<NetNode>>& Items() const { return m_items; }
    NetNode* Selected() const { return m_selected; }
    void setSelected(NetNode* node) { m_selected = node; }

private:
    friend class TThreadEnumNet;
    void fillDone(const DiscoveryResult& result, const QString& group);
    void clearTree();
    void setFilling(bool on);
    QString groupNow() const;

    std::shared_ptr<IServerBrowser> m_provider;
    IOperatorUi& m_ui;
    std::unique_ptr<TThreadEnumNet> m_worker;
    std::vector<std::unique_ptr<NetNode>> m_items;
    NetNode* m_selected = nullptr;
    bool m_filling = false;
    int m_fills = 0;
};

// The fill's worker thread: runs the provider at idle priority (nice 19) and hands the
// result to the browser on the browser's thread. Owned by the browser.
class TThreadEnumNet : public QThread {
public:
    TThreadEnumNet(TVSNetTreeView& view, std::shared_ptr<IServerBrowser> provider, QString group);
    ~TThreadEnumNet() override;
    // Asks the fill to end (it looks every few milliseconds).
    void cancel();

protected:
    void run() override;

private:
    TVSNetTreeView* m_view;
    std::shared_ptr<IServerBrowser> m_provider;
    QString m_group;
    std::atomic<bool> m_cancel{false};
};

} // namespace qv
