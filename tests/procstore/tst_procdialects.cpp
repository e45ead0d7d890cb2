// The procedure layer without a database: the call texts of the dialects,
// binding by name, the dialect a product gets, the stores' procedures
// against the parameter tables of docs/PROCEDURES.md, and golden files of
// every procedure's call in the dialects no server here can run (SQL Server,
// Oracle): the exact text and the bound list.
//
// QV_WRITE_GOLDEN=1 rewrites the golden files from the code (review the
// difference before committing it).

#include "ProcFixture.h"

#include "storage/procs/HDBSvr.h"
#include "storage/procs/InSQLSvr.h"
#include "util/DateTime.h"

#include <QtTest>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Renders one binding for the golden files: "out" for the result placeholder, NULL, quoted text, a
// float with 12 significant digits, or a fixed date-time format.
QString valueText(const ProcBinding& b) {
    if (b.isResult)
        return u"out"_s;
    if (b.isNull)
        return u"NULL"_s;
    switch (b.type) {
    case ParamType::Text: return u'\'' + b.value.toString() + u'\'';
    case ParamType::Integer: return QString::number(b.value.toInt());
    case ParamType::Float: return QString::number(b.value.toDouble(), 'g', 12);
    case ParamType::DateTime: return b.value.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
    }
    return {};
}

// Every procedure of a store with sample arguments, in `dialect`.
QString describe(THDBSvr& s, const QString& kind, ProcDialect dialect) {
    // Every change from the defaults below shows up in the golden text. Altering one changes the
    // expected files.
    TStationSetup st = DefaultStation(u"st1"_s);
    st.UnitId.clear();
    st.SiteComment = u"bridge"_s;
    st.ReportingInterval = 5400;
    st.PrimaryChannel = 95;
    st.TemplateName = u"STATION:TPL"_s;
    st.LastPoll = EncodeSecondsTime(2026, 1, 2, 3, 4, 5);
    TSensorSetup se = DefaultSensor(u"st1"_s, u"flow"_s);
    se.RawList = u"1,2"_s;
    se.Offset = 1.5f;
    se.TemplateName = u"SENSOR:TPL:FLOW"_s;
    TPollGroupSetup pg = DefaultPollGroup(u"12"_s, u"QV"_s);
    pg.GroupNum = 12;
    pg.TimeLimit = 90;
    pg.Description.clear();
    const QString tag = u"01/02/2026 03:04:05"_s;
    QList<ProcArg> goes;
    s.GoesArgs(u"st1"_s, u"GOESTIMED"_s,
               u"a,,b,,195,,CE1234AB,,G,,,,-2,,N,,N,,E,,AB,,300,,300,,0,,0"_s, tag, goes);
    const QList<QList<ProcArg>> args = {
        s.ValueArgs(u"st1"_s, u"stage"_s, false, u"12.5"_s, tag, u"GOESTIMED"_s),
        s.TimeArgs(THDBSvr::LastUpdate, u"st1"_s, EncodeSecondsTime(2026, 5, 6, 7, 8, 9)),
        s.TimeArgs(THDBSvr::LastPoll, u"st1"_s, EncodeSecondsTime(2026, 5, 6, 7, 8, 9)),
        goes,
        s.ValueArgs(u"st1"_s, u"note"_s, true, u"open"_s, tag, u"GOESTIMED"_s),
        s.SiteArgs(st),
        s.SensorArgs(se),
        s.PollGroupArgs(pg)};
    QString out;
    for (size_t i = 0; i < s.Procedures().size(); ++i) {
        const ProcDecl& decl = s.Procedures()[i];
        ProcCall call = WriteProcCall(dialect, decl);
        QString why;
        // The first failing bind replaces the whole text. goldenCalls looks for this prefix.
        if (!BindProcArgs(decl, args.at(qsizetype(i)), call, why))
            return u"BIND ERROR: "_s + why;
        out += u"# "_s + kind + u' ' + decl.name + u'\n' + call.text + u'\n';
        for (const ProcBinding& b : std::as_const(call.bindings))
            out += u"%1 %2 %3 %4\n"_s.arg(b.position).arg(b.name, ParamTypeName(b.type),
                                                          valueText(b));
    }
    return out;
}

// One file per dialect under the source directory. It holds both stores' calls.
QString golden(ProcDialect d) {
    return sourceDir() + u"/tests/procstore/golden/"_s + ProcDialectName(d) + u".txt"_s;
}

} // namespace

class TestProcDialects : public QObject {
    Q_OBJECT
private slots:
    // Every row uses P with IN_A as Text and @IN_B as Integer. PostgreSQL and Oracle quote "@IN_B"
    // and bind by name, while SQL Server adds '@' to IN_A.
    void callTexts_data() {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("names"); // bound names in position order
        const auto d = [](ProcDialect x) { return int(x); };
        QTest::newRow("postgresql") << d(ProcDialect::PostgreSQL) << false
                                    << u"SELECT P(IN_A => $1, \"@IN_B\" => $2)"_s << u"IN_A,@IN_B"_s;
        QTest::newRow("postgresql result") << d(ProcDialect::PostgreSQL) << true
                                           << u"SELECT P(IN_A => $1, \"@IN_B\" => $2)"_s
                                           << u"IN_A,@IN_B"_s;
        QTest::newRow("odbc") << d(ProcDialect::OdbcCall) << false << u"{call P(?,?)}"_s
                              << u"IN_A,@IN_B"_s;
        // With a result, the ODBC call gets a leading ? bound as @RETURN_VALUE at position 0.
        QTest::newRow("odbc result") << d(ProcDialect::OdbcCall) << true << u"{? = call P(?,?)}"_s
                                     << u"@RETURN_VALUE,IN_A,@IN_B"_s;
        QTest::newRow("sqlserver") << d(ProcDialect::SqlServer) << false
                                   << u"EXEC P @IN_A = ?, @IN_B = ?"_s << u"IN_A,@IN_B"_s;
        // SQL Server reads the return value back through the final SELECT, so no binding is added
        // for it.
        QTest::newRow("sqlserver result")
            << d(ProcDialect::SqlServer) << true
            << u"SET NOCOUNT ON; DECLARE @RETURN_VALUE int; EXEC @RETURN_VALUE = P @IN_A = ?, "
               u"@IN_B = ?; SELECT @RETURN_VALUE AS RETURN_VALUE"_s
            << u"IN_A,@IN_B"_s;
        QTest::newRow("oracle") << d(ProcDialect::Oracle) << false
                                << u"BEGIN P(IN_A => ?, \"@IN_B\" => ?); END;"_s << u"IN_A,@IN_B"_s;
        QTest::newRow("oracle result") << d(ProcDialect::Oracle) << true
                                       << u"BEGIN ? := P(IN_A => ?, \"@IN_B\" => ?); END;"_s
                                       << u"@RETURN_VALUE,IN_A,@IN_B"_s;
    }
    void callTexts() {
        QFETCH(int, dialect);
        QFETCH(bool, result);
        QFETCH(QString, text);
        QFETCH(QString, names);
        const ProcDecl decl{u"P"_s,
                            {{u"IN_A"_s, ParamType::Text}, {u"@IN_B"_s, ParamType::Integer}},
                            result};
        const ProcCall call = WriteProcCall(ProcDialect(dialect), decl);
        QCOMPARE(call.text, text);
        QStringList got;
        for (int i = 0; i < call.bindings.size(); ++i) {
            // Binding positions must equal their index in the list, starting at 0.
            QCOMPARE(call.bindings[i].position, i);
            got << call.bindings[i].name;
        }
        QCOMPARE(got.join(u','), names);
    }

    // Arguments go by name; anything that would shift a value is refused.
    void bindingByName_data() {
        QTest::addColumn<QVariantList>("args"); // name, value, name, value ...
        QTest::addColumn<QString>("error");     // empty: binds
        QTest::addColumn<QString>("bound");     // values in position order
        QTest::newRow("in another order") << QVariantList{u"B"_s, 7, u"A"_s, u"x"_s} << QString()
                                          << u"x|7|NULL"_s;
        QTest::newRow("typed nulls") << QVariantList{u"A"_s, QVariant(), u"B"_s, QVariant()}
                                     << QString() << u"NULL|NULL|NULL"_s;
        QTest::newRow("number from text") << QVariantList{u"A"_s, u""_s, u"B"_s, u" 12 "_s}
                                          << QString() << u"|12|NULL"_s;
        QTest::newRow("unknown name") << QVariantList{u"A"_s, 1, u"B"_s, 2, u"C"_s, 3}
                                      << u"has no parameter C"_s << QString();
        QTest::newRow("missing") << QVariantList{u"A"_s, 1} << u"no value for parameter B"_s
                                 << QString();
        QTest::newRow("twice") << QVariantList{u"A"_s, 1, u"A"_s, 2, u"B"_s, 3}
                               << u"given twice"_s << QString();
        QTest::newRow("not a number") << QVariantList{u"A"_s, 1, u"B"_s, u"abc"_s}
                                      << u"does not read as the integer"_s << QString();
    }
    void bindingByName() {
        QFETCH(QVariantList, args);
        QFETCH(QString, error);
        QFETCH(QString, bound);
        const ProcDecl decl{u"P"_s,
                            {{u"A"_s, ParamType::Text}, {u"B"_s, ParamType::Integer}},
                            true};
        // The result binding is at position 0, so the arguments occupy 1 and 2.
        ProcCall call = WriteProcCall(ProcDialect::Oracle, decl); // result first
        QList<ProcArg> list;
        // An odd trailing item has no value and is dropped.
        for (int i = 0; i + 1 < args.size(); i += 2)
            list << ProcArg{args[i].toString(), args[i + 1]};
        QString why;
        const bool ok = BindProcArgs(decl, list, call, why);
        QCOMPARE(ok, error.isEmpty());
        if (!ok) {
            QVERIFY2(why.contains(error), qPrintable(why));
            return;
        }
        QStringList got;
        for (int i = 1; i < call.bindings.size(); ++i)
            got << (call.bindings[i].isNull ? u"NULL"_s : call.bindings[i].value.toString());
        got << (call.bindings[0].isNull ? u"NULL"_s : u"?"_s);
        QCOMPARE(got.join(u'|'), bound);
        // Checked for every row that binds, "typed nulls" included. A NULL binding still carries a
        // value of its parameter's declared type.
        QCOMPARE(call.bindings[1].value.metaType().id(), int(QMetaType::QString));
        QCOMPARE(call.bindings[2].value.metaType().id(), int(QMetaType::Int));
    }

    void dialectByProduct_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("odbc");
        QTest::addColumn<int>("dialect"); // -1: no procedures
        QTest::newRow("native postgresql") << u"PostgreSQL"_s << false << int(ProcDialect::PostgreSQL);
        QTest::newRow("postgresql via odbc") << u"PostgreSQL"_s << true << int(ProcDialect::OdbcCall);
        QTest::newRow("sql server") << u"Microsoft SQL Server"_s << true << int(ProcDialect::SqlServer);
        QTest::newRow("oracle") << u"Oracle"_s << true << int(ProcDialect::Oracle);
        QTest::newRow("other odbc") << u"DB2/LINUX"_s << true << int(ProcDialect::OdbcCall);
        QTest::newRow("sqlite") << u"SQLite"_s << false << -1;
        QTest::newRow("sqlite via odbc") << u"SQLite"_s << true << -1;
    }
    void dialectByProduct() {
        QFETCH(QString, product);
        QFETCH(bool, odbc);
        QFETCH(int, dialect);
        // Returns no value for SQLite, natively or over ODBC. PostgreSQL over ODBC gets OdbcCall,
        // not the native dialect.
        const auto d = DialectForProduct(product, odbc);
        QCOMPARE(d ? int(*d) : -1, dialect);
    }

    // The stores' procedures are those of docs/PROCEDURES.md, in the same
    // order, names and types.
    void proceduresMatchTheDocs_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("HDB") << u"HDB"_s;
        QTest::newRow("InSQL") << u"InSQL"_s;
    }
    void proceduresMatchTheDocs() {
        QFETCH(QString, server);
        QString why;
        const QList<DocProc> docs = docsOf(readProcedureDocs(why), server);
        QVERIFY2(!docs.isEmpty(), qPrintable(why));
        TDataStoreGroupSetup g;
        // The conditional compiles only because TInSQLSvr converts to THDBSvr. describe relies on
        // the same conversion.
        std::unique_ptr<THDBSvr> s = server == u"HDB" ? std::make_unique<THDBSvr>(g)
                                                      : std::make_unique<TInSQLSvr>(g);
        const auto& decls = s->Procedures();
        QCOMPARE(qsizetype(decls.size()), docs.size());
        for (qsizetype i = 0; i < docs.size(); ++i) {
            const ProcDecl& decl = decls[size_t(i)];
            const DocProc& doc = docs[i];
            QCOMPARE(decl.name, doc.name);
            QCOMPARE(decl.result, doc.result);
            QCOMPARE(decl.params.size(), doc.params.size());
            for (qsizetype k = 0; k < doc.params.size(); ++k) {
                QCOMPARE(decl.params[k].name, doc.params[k].name);
                // QVERIFY2 lets the failure name the procedure and the parameter whose type
                // differs.
                QVERIFY2(decl.params[k].type == doc.params[k].type,
                         qPrintable(doc.name + u' ' + doc.params[k].name));
            }
        }
    }

    void goldenCalls_data() {
        QTest::addColumn<int>("dialect");
        QTest::newRow("sqlserver") << int(ProcDialect::SqlServer);
        QTest::newRow("oracle") << int(ProcDialect::Oracle);
    }
    void goldenCalls() {
        QFETCH(int, dialect);
        const ProcDialect d = ProcDialect(dialect);
        TDataStoreGroupSetup g;
        THDBSvr hdb(g);
        TInSQLSvr insql(g);
        // The HDB calls come first, then the InSQL calls, in one text per dialect.
        const QString text = describe(hdb, u"HDB"_s, d) + describe(insql, u"InSQL"_s, d);
        QVERIFY2(!text.contains(u"BIND ERROR"_s), qPrintable(text.left(300)));
        QFile f(golden(d));
        // Any set value rewrites the file, not only 1. The function then returns without
        // comparing, so the run passes.
        if (qEnvironmentVariableIsSet("QV_WRITE_GOLDEN")) {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text.toUtf8());
            return;
        }
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QStringList want = QString::fromUtf8(f.readAll()).split(u'\n');
        const QStringList got = text.split(u'\n');
        // QStringList::value gives an empty string past the end. A missing or extra line therefore
        // appears as empty on one side, and the failure reports the first differing line, counted
        // from 1.
        for (qsizetype i = 0; i < std::max(want.size(), got.size()); ++i) {
            const QString w = want.value(i), h = got.value(i);
            QVERIFY2(w == h, qPrintable(u"line %1:\n  golden: %2\n  now:    %3"_s.arg(i + 1).arg(w, h)));
        }
    }
};

QTEST_GUILESS_MAIN(TestProcDialects)
#include "tst_procdialects.moc"
