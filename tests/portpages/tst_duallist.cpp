// The shared list buttons: what each button does to the target list and its
// selection, the notices, and the case-blind duplicate rule.

#include "explorer/DualListModel.h"

#include <QTest>

using namespace Qt::StringLiterals;
using qv::DualListModel;
using Outcome = qv::DualListModel::Outcome;

// Registering Outcome lets it serve as a QTest data column.
Q_DECLARE_METATYPE(Outcome)

namespace {

// An empty string gives an empty list, because QString::split would return one empty item.
QStringList split(const QString& s) { return s.isEmpty() ? QStringList() : s.split(u','); }

// Turns a comma list of row numbers into ints; an empty string means no selection.
QList<int> rows(const QString& s) {
    QList<int> out;
    for (const QString& r : split(s))
        out << r.toInt();
    return out;
}

QString joined(const QList<int>& r) {
    QStringList out;
    for (int i : r)
        out << QString::number(i);
    return out.join(u',');
}

} // namespace

class TestDualList : public QObject {
    Q_OBJECT
private slots:
    void buttons_data();
    void buttons();
    void addAllAppendsWhenNotCopying();
    void appendedText();
};

void TestDualList::buttons_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("sourceSel");
    QTest::addColumn<QString>("targetSel");
    QTest::addColumn<QString>("button");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("targetAfter");
    QTest::addColumn<QString>("targetSelAfter");

    // Add appends the selected source items that are missing from the target, in source order
    // rather than selection order: rows 3,0,1 pick D, A and B, B is already there, so A then D
    // follow B.
    QTest::newRow("add appends the new ones in source order")
        << "A,B,C,D" << "B" << "3,0,1" << "" << "add" << Outcome::Changed << "B,A,D" << "";
    // a counts as present because A is already in the target, so nothing is added.
    QTest::newRow("add ignores case for what is there")
        << "a,B" << "A" << "0" << "" << "add" << Outcome::Unchanged << "A" << "";
    QTest::newRow("add without selection") << "A,B" << "" << "" << "" << "add" << Outcome::NothingSelected << "" << "";
    QTest::newRow("remove the selected") << "" << "A,B,C,D" << "" << "0,2" << "remove" << Outcome::Changed << "B,D" << "";
    QTest::newRow("remove without selection")
        << "" << "A,B" << "" << "" << "remove" << Outcome::NothingSelected << "A,B" << "";
    // With the default options, Add All replaces the target with the source, dropping X.
    QTest::newRow("add all copies the source") << "A,B,C" << "C,X" << "" << "" << "addAll" << Outcome::Changed << "A,B,C" << "";
    // Remove All empties the target and its selection; on a target that is already empty it
    // reports Unchanged.
    QTest::newRow("remove all") << "A" << "A,B" << "" << "1" << "removeAll" << Outcome::Changed << "" << "";
    QTest::newRow("remove all of nothing") << "A" << "" << "" << "" << "removeAll" << Outcome::Unchanged << "" << "";
    // Each selected row swaps with the row above it, and the selection follows: rows 1,3 become
    // 0,2.
    QTest::newRow("up, scattered") << "" << "A,B,C,D,E" << "" << "1,3" << "up" << Outcome::Changed << "B,A,D,C,E" << "0,2";
    // Adjacent selected rows move as a block: C and D move above B, and the selection becomes 1,2.
    QTest::newRow("up, neighbours together")
        << "" << "A,B,C,D" << "" << "2,3" << "up" << Outcome::Changed << "A,C,D,B" << "1,2";
    // When the first row is selected, Up moves nothing at all, not even the other selected rows.
    QTest::newRow("up with the first selected moves nothing")
        << "" << "A,B,C,D" << "" << "0,2" << "up" << Outcome::Unchanged << "A,B,C,D" << "0,2";
    QTest::newRow("down, neighbours together")
        << "" << "A,B,C,D" << "" << "0,1" << "down" << Outcome::Changed << "C,A,B,D" << "1,2";
    QTest::newRow("down with the last selected moves nothing")
        << "" << "A,B,C" << "" << "0,2" << "down" << Outcome::Unchanged << "A,B,C" << "0,2";
    QTest::newRow("up without selection") << "" << "A,B" << "" << "" << "up" << Outcome::Unchanged << "A,B" << "";
}

void TestDualList::buttons() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, sourceSel);
    QFETCH(QString, targetSel);
    QFETCH(QString, button);
    QFETCH(Outcome, outcome);
    QFETCH(QString, targetAfter);
    QFETCH(QString, targetSelAfter);
    DualListModel m;
    m.setSource(split(source));
    m.setTarget(split(target));
    m.setSourceSelection(rows(sourceSel));
    m.setTargetSelection(rows(targetSel));
    Outcome o = Outcome::Unchanged;
    if (button == u"add")
        o = m.add();
    else if (button == u"remove")
        o = m.remove();
    else if (button == u"addAll")
        o = m.addAll();
    else if (button == u"removeAll")
        o = m.removeAll();
    else if (button == u"up")
        o = m.moveUp();
    else if (button == u"down")
        o = m.moveDown();
    QCOMPARE(o, outcome);
    QCOMPARE(m.target(), split(targetAfter));
    QCOMPARE(joined(m.targetSelection()), targetSelAfter);
    // total must match the size of the target after every button.
    QCOMPARE(m.total(), int(split(targetAfter).size()));
}

void TestDualList::addAllAppendsWhenNotCopying() {
    // With addAllCopies off, Add All appends the missing source items instead of replacing the
    // target: C is already there, so A and B follow X.
    DualListModel m({.itemWord = u"sensor"_s, .addAllCopies = false, .appendedText = {}});
    m.setSource({u"A"_s, u"B"_s, u"C"_s});
    m.setTarget({u"C"_s, u"X"_s});
    m.setSourceSelection({1});
    QCOMPARE(m.addAll(), Outcome::Changed);
    QCOMPARE(m.target(), (QStringList{u"C"_s, u"X"_s, u"A"_s, u"B"_s}));
    // Add All leaves the source selection as it was.
    QCOMPARE(m.sourceSelection(), QList<int>{1});
    // A second Add All finds nothing missing and reports Unchanged.
    QCOMPARE(m.addAll(), Outcome::Unchanged);
    // Rows outside the list are no selection.
    m.setTargetSelection({7, -1});
    QCOMPARE(m.remove(), Outcome::NothingSelected);
}

void TestDualList::appendedText() {
    QString station = u"WEIR"_s;
    // appendedText maps each source item to the text placed in the target; the lambda captures
    // station by reference, so the prefix is read again at each add.
    DualListModel m({.itemWord = u"sensor"_s, .addAllCopies = false,
                     .appendedText = [&](const QString& s) { return station + u'.' + s; }});
    m.setSource({u"STAGE"_s, u"RAIN"_s});
    m.setTarget({u"weir.stage"_s});
    m.setSourceSelection({0, 1});
    // The duplicate check uses the mapped text and ignores case, so WEIR.STAGE matches weir.stage
    // and only WEIR.RAIN is added.
    QCOMPARE(m.add(), Outcome::Changed);
    QCOMPARE(m.target(), (QStringList{u"weir.stage"_s, u"WEIR.RAIN"_s}));
    // Once the prefix changes, both mapped names are new, and both are appended.
    station = u"DAM"_s;
    QCOMPARE(m.add(), Outcome::Changed);
    QCOMPARE(m.target().mid(2), (QStringList{u"DAM.STAGE"_s, u"DAM.RAIN"_s}));
}

QTEST_GUILESS_MAIN(TestDualList)
#include "tst_duallist.moc"
