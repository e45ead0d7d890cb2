// The setup server contract, run against the in-memory store.

#include "setup/SetupStore.h"
#include "tests/contract/SetupContract.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    const QString homeDir = home.path() + QLatin1Char('/');
    return qv::contract::run(
        [homeDir] { return std::make_unique<qv::SetupStore>(homeDir); }, argc, argv);
}
