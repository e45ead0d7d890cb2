#pragma once
// A store that can take several saves as one unit of work: a relational
// store writes them in one transaction instead of one per statement. Bulk
// callers (Save All) open a batch around one station's records, close it
// with commit when every save in it worked, and otherwise roll it back and
// send the records again one by one, so a failure reads exactly as it would
// without the batch.

#include <QString>

namespace qv {

class IStoreBatch {
public:
    virtual ~IStoreBatch() = default;
    // Opens the batch; false (with the reason) when the store cannot. The
    // store stays locked for the calling thread until EndBatch.
    virtual bool BeginBatch(QString& err) = 0;
    // Closes the batch: commits when `commit`, else rolls back. False when
    // the commit did not happen (nothing of the batch is stored then).
    virtual bool EndBatch(bool commit, QString& err) = 0;
};

} // namespace qv
