#include "server/SetupDatabase.h"

namespace qv {

SetupDatabase::SetupDatabase(SetupStore& store) : m_store(store) {}

SetupDatabase::~SetupDatabase() {
    Close();
}

Status SetupDatabase::Open(const QString& iniPath) {
    m_iniPath = iniPath;
    return Error{QStringLiteral("The setup database is not available yet")};
}

Status SetupDatabase::Checkpoint() {
    return Error{QStringLiteral("The setup database is not open")};
}

void SetupDatabase::Close() {
    m_journal.Close();
    m_open = false;
}

} // namespace qv
