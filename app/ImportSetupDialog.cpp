#include "app/ImportSetupDialog.h"

namespace qv {

bool RunImport4710Setup(DesktopModel&, IOperatorUi&, IStoreBroadcast&, QWidget*) {
    return false;
}

} // namespace qv
