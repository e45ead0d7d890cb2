/*
 * Turns a group's numeric store type into a display name, into whether it counts as a database
 * store, and into the data server object that runs the group. MakeDataServer chooses the class
 * from StoreType alone, passing the group and setup through unchanged.
 */
#include "storage/StoreFactory.h"

#include "storage/DbServer.h"
#include "storage/ExcelServer.h"
#include "storage/FileServer.h"
#include "storage/LogServer.h"
#include "storage/XmlServer.h"
#include "storage/procs/HDBSvr.h"
#include "storage/procs/InSQLSvr.h"
#include "util/FormatText.h"

using namespace Qt::StringLiterals;

namespace qv {

QString StoreTypeName(int type) {
    static const char* const names[] = {"None",        "LOGBIN2 Binary files", "Oracle",
                                        "ASCII Log files", "Access",          "EXCEL files",
                                        "XML files",   "SQL Server",           "HDB (CADSWES)",
                                        "INSQL (WonderWare)", ""};
    // Types below 0 or above 10 read the first name, the same as type 0.
    if (type < 0 || type > 10)
        return QString::fromLatin1(names[0]);
    return QString::fromLatin1(names[type]);
}

bool IsDatabaseStoreType(int type) {
    // Type 0 is not counted here even though MakeDataServer gives it a TDbServer. Types 8 and 9
    // are counted although they get their own server classes.
    return type == 2 || type == 4 || type == 7 || type == 8 || type == 9 || type == 10;
}

std::unique_ptr<TGenServer> MakeDataServer(const TDataStoreGroupSetup& group, IQVSetupCom* setup,
                                           QString& err) {
    // Types 0, 2, 4, 7 and 10, and any number not listed, all get TDbServer; types 1, 3, 5, 6, 8
    // and 9 each get their own class.
    switch (group.StoreType) {
    case 0: case 2: case 4: case 7: case 10:
        return std::make_unique<TDbServer>(group, setup);
    case 3:
        return std::make_unique<TLOGServer>(group, setup);
    case 1:
        return std::make_unique<TFileServer>(group, setup);
    case 5:
        return std::make_unique<TExcelServer>(group, setup);
    case 6:
        return std::make_unique<TXMLServer>(group, setup);
    case 8:
        return std::make_unique<THDBSvr>(group, setup);
    case 9:
        return std::make_unique<TInSQLSvr>(group, setup);
    default:
        return std::make_unique<TDbServer>(group, setup);
    }
}

} // namespace qv
