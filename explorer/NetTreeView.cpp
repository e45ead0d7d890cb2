#include "explorer/NetTreeView.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

NetNode* NetNode::add(const QString& text, int image) {
    auto n = std::make_unique<NetNode>();
    n->Text = text;
    n->ImageIndex = n->SelectedIndex = image;
    n->Parent = this;
    Children.push_back(std::move(n));
    return Children.back().get();
}

std::unique_ptr<NetNode> NetNode::clone(NetNode* parent) const {
    auto n = std::make_unique<NetNode>();
    n->Text = Text;
    n->ImageIndex = ImageIndex;
    n->SelectedIndex = SelectedIndex;
    n->Expanded = Expanded;
    n->Parent = parent;
    n->Children.reserve(Children.size());
    for (const auto& c : Children)
        n->Children.push_back(c->clone(n.get()));
    return n;
}

namespace {

bool textBefore(const std::unique_ptr<NetNode>& a, const std::unique_ptr<NetNode>& b) {
    if (const int c = a->Text.compare(b->Text, Qt::CaseInsensitive))
        return c < 0;
    return a->Text < b->Text;
}

void sortTree(std::vector<std::unique_ptr<NetNode>>& level) {
    std::sort(level.begin(), level.end(), textBefore);
    for (auto& n : level)
        sortTree(n->Children);
}

} // namespace

std::vector<std::unique_ptr<NetNode>> BuildNetTree(const QString& providerName,
                                                   const QList<DiscoveredServer>& servers,
                                                   const QString& ownGroup, TResourceType type,
                                                   bool autoExpanding) {
    std::vector<std::unique_ptr<NetNode>> roots;
    auto provider = std::make_unique<NetNode>();
    provider->Text = providerName;
    NetNode* root = provider.get();
    roots.push_back(std::move(provider));
    if (type != TResourceType::rtProvider) {
        QHash<QString, NetNode*> groups;
        QHash<NetNode*, QSet<QString>> texts; // one node per text under each parent
        const bool computers = type != TResourceType::rtWorkgroup;
        for (const DiscoveredServer& s : servers) {
            NetNode* parent = root;
            if (!s.group.isEmpty()) {
                NetNode*& g = groups[s.group];
                if (!g)
                    g = root->add(s.group, NetNode::Group);
                parent = g;
                // A group is not looked into: its computers stay unlisted.
                if (!computers)
                    continue;
            }
            const QString text = s.hostText();
            QSet<QString>& seen = texts[parent];
            if (seen.contains(text))
                continue;
            seen.insert(text);
            parent->add(text, NetNode::Computer);
        }
    }
    sortTree(roots);
    // This machine's group's computers stand at the root as well. Only a
    // named group counts (an empty name would match every unnamed node), and
    // only the children of group nodes are copied.
    if (!ownGroup.isEmpty()) {
        std::vector<std::unique_ptr<NetNode>> copies;
        for (const auto& g : root->Children)
            if (g->ImageIndex == NetNode::Group && g->Text == ownGroup)
                for (const auto& c : g->Children)
                    copies.push_back(c->clone(nullptr));
        for (auto& c : copies)
            roots.push_back(std::move(c));
    }
    if (autoExpanding)
        for (auto& r : roots)
            r->Expanded = true;
    return roots;
}

TVSNetTreeView::TVSNetTreeView(std::shared_ptr<IServerBrowser> provider, IOperatorUi& ui, QObject* parent)
    : QObject(parent), m_provider(std::move(provider)), m_ui(ui) {}

TVSNetTreeView::~TVSNetTreeView() {
    // The fill stops with the browser: nothing is delivered to it afterwards
    // (a result already posted goes with this object).
    if (m_worker) {
        m_worker->cancel();
        m_worker->wait();
        m_worker.reset();
    }
}

void TThreadEnumNet::cancel() { m_cancel = true; }

QString TVSNetTreeView::groupNow() const {
    return ownGroup ? ownGroup() : MachineWorkgroup();
}

void TVSNetTreeView::clearTree() {
    m_selected = nullptr;
    m_items.clear();
    if (onChanged)
        onChanged();
}

void TVSNetTreeView::setFilling(bool on) {
    m_filling = on;
    if (onFillingChanged)
        onFillingChanged(on);
}

void TVSNetTreeView::Refresh() {
    if (m_filling)
        return; // one fill at a time; this one ends with OnDone
    clearTree();
    ++m_fills;
    const QString group = groupNow();
    if (!InOtherThread) {
        const std::atomic<bool> never{false};
        fillDone(m_provider->browse(never), group);
        return;
    }
    setFilling(true);
    m_worker = std::make_unique<TThreadEnumNet>(*this, m_provider, group);
    m_worker->start();
}

void TVSNetTreeView::fillDone(const DiscoveryResult& result, const QString& group) {
    if (m_worker) {
        m_worker->wait(); // it has posted its result and is ending
        m_worker.reset();
    }
    m_items = BuildNetTree(m_provider->providerName(), result.servers, group, ResourceType, AutoExpanding);
    m_selected = nullptr;
    if (onChanged)
        onChanged();
    const bool threaded = m_filling;
    if (m_filling)
        setFilling(false);
    if (threaded && OnDone)
        OnDone();
    if (!result.errors.isEmpty())
        m_ui.error(QStringLiteral("WNetEnumResource Error\n") + result.errors.join(u'\n'));
}

TThreadEnumNet::TThreadEnumNet(TVSNetTreeView& view, std::shared_ptr<IServerBrowser> provider, QString group)
    : m_view(&view), m_provider(std::move(provider)), m_group(std::move(group)) {
    setObjectName(QStringLiteral("TThreadEnumNet"));
}

TThreadEnumNet::~TThreadEnumNet() {
    cancel();
    wait();
}

void TThreadEnumNet::run() {
    // Idle priority: the lowest share of the processor (nice 19) for this
    // thread. Not the scheduler's idle class, which a busy machine may not
    // run at all: a cancelled fill must still end at once when the dialog
    // closes.
    ::setpriority(PRIO_PROCESS, pid_t(::syscall(SYS_gettid)), 19);
    DiscoveryResult result = m_provider->browse(m_cancel);
    if (m_cancel)
        return;
    // Queued to the browser's thread; dropped with the browser if it goes first.
    QMetaObject::invokeMethod(
        m_view, [view = m_view, result = std::move(result), group = m_group] { view->fillDone(result, group); },
        Qt::QueuedConnection);
}

} // namespace qv
