#include "explorer/DesktopStores.h"

#include "explorer/DesktopModel.h"

namespace qv {

struct DesktopStores::Impl {
    NoDataStores none;
};

DesktopStores::DesktopStores(DesktopModel& model) : d(std::make_unique<Impl>()) {
    model.hooks().dataStores = [this] { return &d->none; };
}

DesktopStores::~DesktopStores() = default;

IDataStoreBroadcast& DesktopStores::broadcast() { return d->none; }

IStoreBroadcast& DesktopStores::importBroadcast() { return NoStoreBroadcast(); }

} // namespace qv
