#pragma once
// A batch of setup changes applied as one: key deletes, key writes and
// record puts, in the order given, all or nothing. The server checks and
// applies every entry; when one is refused, nothing of the batch stays and
// the answer names the entry. A batch is recorded as one change (a crash
// leaves the setup before or after it, never in between), and each event
// its entries raise goes out once.
//
// The operation travels on the setup server link as an extension
// (ApplyBatch, 102). ApplyBatch() below works on any server connection: a
// socket link to qvsetup or a SetupStore in this process. Other servers
// refuse it.

#include "setup/SetupServer.h"
#include "util/Result.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace qv {

struct SetupBatchEntry {
    enum class Kind : qint32 { DeleteKey = 0, WriteKey = 1, PutRecord = 2 };
    Kind kind = Kind::WriteKey;
    QString section, key, value; // DeleteKey, WriteKey
    SetupOp op = SetupOp::PutGeneralSetup; // PutRecord: a Put... operation
    QVariantList args;                     // PutRecord: its arguments
    friend bool operator==(const SetupBatchEntry&, const SetupBatchEntry&) = default;
};

struct SetupBatch {
    QList<SetupBatchEntry> entries;

    void deleteKey(const QString& section, const QString& key);
    void writeKey(const QString& section, const QString& key, const QString& value);
    // A record put: `op` is one of the Put... operations, `args` its arguments.
    void put(SetupOp op, QVariantList args);
    bool isEmpty() const { return entries.isEmpty(); }
    qsizetype size() const { return entries.size(); }
};

constexpr qint32 kApplyBatchOp = 102;

// The record puts a batch may hold.
bool IsBatchPut(SetupOp op);

// The wire form: one list per entry, [0, section, key], [1, section, key,
// value] or [2, operation, arguments].
QVariantList BatchToArgs(const SetupBatch& batch);
Result<SetupBatch> BatchFromArgs(const QVariantList& args);

// Applies a batch on a server connection (null: not connected).
Status ApplyBatch(IQVSetupCom* server, const SetupBatch& batch);
// The server side of the link: runs the wire form on `com`.
Result<QVariantList> DispatchBatch(IQVSetupCom& com, const QVariantList& args);
QString NoBatchText();

} // namespace qv
