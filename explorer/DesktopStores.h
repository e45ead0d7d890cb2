#pragma once
// The desktop's data store groups: loaded with the setup (the desktop's
// loadDataStoreGroups hook) and handed to the pages (the dataStores hook) and
// to the import (an IStoreBroadcast over the same groups).

#include "explorer/PageSeams.h"
#include "import/StoreBroadcast.h"

#include <memory>

namespace qv {

class DesktopModel;

class DesktopStores {
public:
    // Installs the loader and the broadcast hooks into `model`.
    explicit DesktopStores(DesktopModel& model);
    ~DesktopStores();
    DesktopStores(const DesktopStores&) = delete;
    DesktopStores& operator=(const DesktopStores&) = delete;

    // The broadcast every page save goes through.
    IDataStoreBroadcast& broadcast();
    // The same groups, for the import.
    IStoreBroadcast& importBroadcast();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qv
