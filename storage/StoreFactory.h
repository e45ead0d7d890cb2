#pragma once
// Builds the data server of a data store group by its store type: the
// relational server for the database kinds (0, 2, 4, 7, 10, and 11 and
// above as 0), the ASCII log server for type 3, the binary data file server
// for type 1, the workbook (5) and XML document (6) servers, and the
// stored-procedure servers for HDB (8) and InSQL (9).

#include "storage/GenServer.h"

#include <memory>

namespace qv {

std::unique_ptr<TGenServer> MakeDataServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup,
                                           QString& err);

// The name a store type is shown with ("" for type 10).
QString StoreTypeName(int type);

// Whether a store type is one of the relational kinds.
bool IsDatabaseStoreType(int type);

} // namespace qv
