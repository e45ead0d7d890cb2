// The explorer's node pool: every slot handed out is its own, a freed slot is
// handed out again, and blocks go back once their last node is gone.

#include "explorer/ExplorerTree.h"
#include "explorer/NodePool.h"

#include <QTest>

#include <cstring>
#include <vector>

using namespace qv;

// Qt test class; QTest runs each private slot as a test, and a slot ending in _data supplies the
// rows for the slot of the same name without it.
class TestNodePool : public QObject {
    Q_OBJECT
private slots:
    void slotsNeverOverlap_data();
    void slotsNeverOverlap();
    void blocksGoBackWhenEmpty();
    void treeNodesComeFromThePool();
};

// Rows of slot size and slot count: one byte, the size of an ExplorerNode, 1024 (the row named as
// the largest pooled size) and 4096 (the row named as the general heap).
void TestNodePool::slotsNeverOverlap_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("count");
    QTest::newRow("smallest") << 1 << 1000;
    // 20000 node-sized slots are more than one block holds, so the test spans several blocks.
    QTest::newRow("node sized, several blocks") << int(sizeof(ExplorerNode)) << 20000;
    QTest::newRow("largest pooled") << 1024 << 5000;
    QTest::newRow("general heap") << 4096 << 100;
}

void TestNodePool::slotsNeverOverlap() {
    QFETCH(int, size);
    QFETCH(int, count);
    std::vector<unsigned char*> held;
    // Slot i is filled with the byte i % 251, which fits an unsigned char; for example slot 3
    // holds 3 in every byte and slot 254 holds 3 again.
    auto fill = [&](size_t i) { std::memset(held[i], int(i % 251), size_t(size)); };
    auto intact = [&](size_t i) {
        for (int b = 0; b < size; ++b)
            if (held[i][b] != (unsigned char)(i % 251))
                return false;
        return true;
    };
    for (int i = 0; i < count; ++i) {
        held.push_back(static_cast<unsigned char*>(nodepool::Allocate(size_t(size))));
        fill(held.size() - 1);
    }
    // Every other slot freed and taken again: the new ones must not land
    // on a slot still in use.
    for (size_t i = 0; i < held.size(); i += 2)
        nodepool::Release(held[i], size_t(size));
    // The slots taken again are filled with their own pattern, so a new slot that overlaps a held
    // one spoils one of the two patterns.
    for (size_t i = 0; i < held.size(); i += 2) {
        held[i] = static_cast<unsigned char*>(nodepool::Allocate(size_t(size)));
        fill(i);
    }
    // Every slot is checked, the re-taken ones and the ones held throughout.
    for (size_t i = 0; i < held.size(); ++i)
        QVERIFY2(intact(i), qPrintable(QStringLiteral("slot %1 overwritten").arg(i)));
    // Every slot is given back so the pool ends the test as it began it.
    for (unsigned char* p : held)
        nodepool::Release(p, size_t(size));
}

void TestNodePool::blocksGoBackWhenEmpty() {
    if (!nodepool::Pooling())
        QSKIP("this build takes nodes from the general heap");
    // Blocks already held by earlier allocations are counted here, so the comparisons below are
    // relative to this baseline.
    const size_t before = nodepool::BlockCount();
    std::vector<void*> nodes;
    for (int i = 0; i < 30000; ++i)
        nodes.push_back(nodepool::Allocate(sizeof(ExplorerNode)));
    // 30000 node-sized slots need at least two blocks beyond the baseline.
    QVERIFY(nodepool::BlockCount() > before + 1);
    for (void* p : nodes)
        nodepool::Release(p, sizeof(ExplorerNode));
    // Once every node is released, every block added for them has gone back.
    QCOMPARE(nodepool::BlockCount(), before);
    // And the pool still serves.
    void* p = nodepool::Allocate(sizeof(ExplorerNode));
    QVERIFY(p);
    nodepool::Release(p, sizeof(ExplorerNode));
    // The block made for that single slot goes back as well once the slot is released.
    QCOMPARE(nodepool::BlockCount(), before);
}

void TestNodePool::treeNodesComeFromThePool() {
    if (!nodepool::Pooling())
        QSKIP("this build takes nodes from the general heap");
    const size_t before = nodepool::BlockCount();
    {
        // ExplorerNode is expected to take its memory from the pool, which the growth of
        // BlockCount below confirms.
        auto root = std::make_unique<ExplorerNode>();
        for (int i = 0; i < 10000; ++i) {
            auto n = std::make_unique<ExplorerNode>();
            n->caption = QString::number(i);
            n->parent = root.get();
            root->children.push_back(std::move(n));
        }
        QVERIFY(nodepool::BlockCount() > before);
        // The last child still holds the caption it was given, so the pooled nodes keep their
        // contents.
        QCOMPARE(root->child(9999)->caption, QStringLiteral("9999"));
    }
    // Leaving the scope destroys the root and the children it owns, which must give every added
    // block back.
    QCOMPARE(nodepool::BlockCount(), before);
}

QTEST_GUILESS_MAIN(TestNodePool)
#include "tst_nodepool.moc"
