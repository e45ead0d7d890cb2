/*
 * Builds batches of setup changes, turns them into and back from the nested variant lists carried
 * on the server link, and sends them to a server that can apply them. A caller fills a SetupBatch
 * with deleteKey, writeKey and put, then calls ApplyBatch. That passes the batch straight to a
 * SetupStore in this process, or encodes it with BatchToArgs and sends it over a SetupLink as one
 * call. On the server side, DispatchBatch rebuilds the batch with BatchFromArgs, which checks the
 * shape of every entry before the SetupStore sees any of it.
 */
#include "setup/SetupBatch.h"

#include "setup/SetupLink.h"
#include "setup/SetupStore.h"

namespace qv {

// Entries keep the order of the calls and nothing is merged or checked here, so two writes to one
// key both stay and are applied in turn.
void SetupBatch::deleteKey(const QString& section, const QString& key) {
    SetupBatchEntry e;
    e.kind = SetupBatchEntry::Kind::DeleteKey;
    e.section = section;
    e.key = key;
    entries.append(e);
}

void SetupBatch::writeKey(const QString& section, const QString& key, const QString& value) {
    SetupBatchEntry e;
    e.kind = SetupBatchEntry::Kind::WriteKey;
    e.section = section;
    e.key = key;
    e.value = value;
    entries.append(e);
}

// The operation is not checked here; only BatchFromArgs refuses one that IsBatchPut does not
// accept.
void SetupBatch::put(SetupOp op, QVariantList args) {
    SetupBatchEntry e;
    e.kind = SetupBatchEntry::Kind::PutRecord;
    e.op = op;
    e.args = std::move(args);
    entries.append(e);
}

// Only these record writes may appear in a batch; deletes, gets and every other operation are
// refused when a batch is read from the wire.
bool IsBatchPut(SetupOp op) {
    switch (op) {
    case SetupOp::PutGeneralSetup:
    case SetupOp::PutRTUServerSetup:
    case SetupOp::PutStationSetup:
    case SetupOp::PutSensorSetup:
    case SetupOp::PutComSetup:
    case SetupOp::PutDecoderSetup:
    case SetupOp::PutMuxSetup:
    case SetupOp::PutSensorDecodeSetup:
    case SetupOp::PutPollGroupSetup:
    case SetupOp::PutDataServerSetup:
    case SetupOp::PutDataStoreGroupSetup:
    case SetupOp::PutDDSSetup:
    case SetupOp::PutLinkSetup: return true;
    default: return false;
    }
}

QString NoBatchText() {
    return QStringLiteral("The setup server does not apply batches of changes");
}

// Each entry becomes its own inner list tagged with its kind. Wrapping that list in a QVariant
// keeps it as one element of the outer list. Example: writeKey("Stations", "A", "1") gives [1,
// "Stations", "A", "1"].
QVariantList BatchToArgs(const SetupBatch& batch) {
    QVariantList out;
    out.reserve(batch.entries.size());
    for (const SetupBatchEntry& e : batch.entries) {
        switch (e.kind) {
        case SetupBatchEntry::Kind::DeleteKey:
            out.append(QVariant(QVariantList{qint32(e.kind), e.section, e.key}));
            break;
        case SetupBatchEntry::Kind::WriteKey:
            out.append(QVariant(QVariantList{qint32(e.kind), e.section, e.key, e.value}));
            break;
        case SetupBatchEntry::Kind::PutRecord:
            out.append(QVariant(QVariantList{qint32(e.kind), qint32(e.op), QVariant(e.args)}));
            break;
        }
    }
    return out;
}

namespace {
// Compares exact meta types and converts nothing, so the text "1" does not pass as an Int and a
// QStringList does not pass as a QVariantList.
bool IsType(const QVariant& v, QMetaType::Type t) { return v.metaType().id() == int(t); }
} // namespace

// Stops at the first entry that is not well-formed and reports its 1-based position; the partly
// built batch is dropped, so a batch is returned only when every entry passed.
Result<SetupBatch> BatchFromArgs(const QVariantList& args) {
    SetupBatch b;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QVariant& v = args.at(i);
        const QVariantList e = v.toList();
        auto bad = [&] {
            return Error{QStringLiteral("entry %1 of the batch is not well-formed").arg(i + 1)};
        };
        if (!IsType(v, QMetaType::QVariantList) || e.isEmpty() || !IsType(e[0], QMetaType::Int))
            return bad();
        const qint32 kind = e[0].toInt();
        // Checks that an entry has exactly n items and that all of them after the kind tag are
        // texts; [0, "S", "K"] passes texts(3), [0, "S", "K", "x"] does not.
        auto texts = [&](qsizetype n) {
            if (e.size() != n)
                return false;
            for (qsizetype k = 1; k < n; ++k)
                if (!IsType(e[k], QMetaType::QString))
                    return false;
            return true;
        };
        if (kind == qint32(SetupBatchEntry::Kind::DeleteKey) && texts(3)) {
            b.deleteKey(e[1].toString(), e[2].toString());
        } else if (kind == qint32(SetupBatchEntry::Kind::WriteKey) && texts(4)) {
            b.writeKey(e[1].toString(), e[2].toString(), e[3].toString());
        } else if (kind == qint32(SetupBatchEntry::Kind::PutRecord) && e.size() == 3 &&
                   IsType(e[1], QMetaType::Int) && IsType(e[2], QMetaType::QVariantList)) {
            // Any integer is cast to a SetupOp here; IsBatchPut then turns away every value it
            // does not list, including ones outside the enum. The record arguments themselves are
            // not checked here.
            const SetupOp op = SetupOp(e[1].toInt());
            if (!IsBatchPut(op))
                return Error{QStringLiteral("entry %1 of the batch: operation %2 is no record put")
                                 .arg(i + 1)
                                 .arg(e[1].toInt())};
            b.put(op, e[2].toList());
        } else {
            return bad();
        }
    }
    return b;
}

// Chooses the route by concrete type: a store applies the batch without encoding it, while a link
// sends one kApplyBatchOp call and throws away that call's results.
Status ApplyBatch(IQVSetupCom* server, const SetupBatch& batch) {
    if (!server)
        return Error{QStringLiteral("not connected to the setup server")};
    if (auto* store = dynamic_cast<SetupStore*>(server))
        return store->ApplyBatch(batch);
    if (auto* link = dynamic_cast<SetupLink*>(server)) {
        auto r = link->call(kApplyBatchOp, BatchToArgs(batch));
        if (!r)
            return Error{r.error()};
        return {};
    }
    return Error{NoBatchText()};
}

// The wire form is parsed before the server type is checked, so a malformed batch is reported as
// such even by a server that cannot apply batches; success answers an empty list.
Result<QVariantList> DispatchBatch(IQVSetupCom& com, const QVariantList& args) {
    auto b = BatchFromArgs(args);
    if (!b)
        return Error{b.error()};
    auto* store = dynamic_cast<SetupStore*>(&com);
    if (!store)
        return Error{NoBatchText()};
    if (Status s = store->ApplyBatch(*b); !s)
        return Error{s.error()};
    return QVariantList{};
}

} // namespace qv
