#pragma once
// The contract of the setup server's operations, written against any
// IQVSetupCom: the in-memory store runs it (tests/store), and so does the
// socket link to qvsetup. Every test case takes a fresh, empty server from
// the factory.

#include "setup/SetupServer.h"

#include <functional>
#include <memory>

namespace qv::contract {

using Factory = std::function<std::unique_ptr<IQVSetupCom>()>;

// Runs every contract test against servers made by `make`. `argc`/`argv`
// are QTest's command line (test function selection, -o ...). Returns
// QTest's exit code: 0 when everything passed.
int run(Factory make, int argc = 0, char** argv = nullptr);

} // namespace qv::contract
