/*
 * Edits one data store group: its store type, data limit and real-time and time-tag flags, plus
 * the fields of one family, which is binary data files (type 1, each file with its own sensor
 * list), log files (types 3, 5, 6) or a database login (types 2, 4, 7 to 10). A load reads the
 * group record from the setup server, or defaults without one, and shows it with m_loading set so
 * the field setters are not taken as edits. ShowStoreTypeFields then fills the type's fields and
 * ApplyStoreTypeRule enables them. A binary group's data files are listed, read, created and
 * deleted through the group's TFileServer, and a file's layout is rewritten only when it differs
 * from the one last read. A save checks every field, writes the group record and only those
 * general keys it changes, then updates the tree node and the group list.
 */
#include "explorer/pages/DataStorePage.h"

#include "explorer/ExplorerTree.h"
#include "explorer/Messages.h"
#include "explorer/PageText.h"
#include "explorer/ValidatedEdit.h"
#include "setup/IndexTables.h"
#include "setup/Params.h"
#include "storage/DataFile.h"
#include "storage/DbConnection.h"
#include "storage/FileServer.h"
#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/Messages.h"
#include "util/QVEncrypt.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace qv {

namespace {

// Each id is the name of its control on the page; the macro only shortens the list and is
// undefined right after it.
#define QV_FIELD(id, text) const QString id = QStringLiteral(text)
QV_FIELD(kLabel, "lblDataStore");
QV_FIELD(kEnable, "chkDataStoreEnable");
QV_FIELD(kType, "cbxDataStoreType");
QV_FIELD(kLimit, "edtDataLimit");
QV_FIELD(kArchive, "sbtnArchive");
QV_FIELD(kRealTime, "chkInitRealTime");
QV_FIELD(kTimeTag, "chkInitTimeTag");
QV_FIELD(kBinaryGroup, "gbxBinary");
QV_FIELD(kBinaryPath, "edtBinaryPath");
QV_FIELD(kBinaryFile, "cbxBinaryFile");
QV_FIELD(kDescription, "edtFileDescription");
QV_FIELD(kStartDate, "valedtStartDate");
QV_FIELD(kEndDate, "edtEndDate");
QV_FIELD(kBaseTime, "valedtDataBaseTime");
QV_FIELD(kInterval, "valedtDataInterval");
QV_FIELD(kAllStations, "cbxAllStations");
QV_FIELD(kAllSensors, "lbxAllSensors");
QV_FIELD(kFileSensors, "lbxStationSensors");
QV_FIELD(kBtnUp, "BitBtnUp");
QV_FIELD(kBtnDown, "BitBtnDown");
QV_FIELD(kBtnAdd, "BitBtnAdd");
QV_FIELD(kBtnDelete, "BitBtnDelete");
QV_FIELD(kBtnAddAll, "BitBtnAddAll");
QV_FIELD(kBtnDeleteAll, "BitBtnDeleteAll");
QV_FIELD(kFileGroup, "gbxFiles");
QV_FIELD(kLogPath, "edtASCIILogPath");
QV_FIELD(kLogFile, "edtASCIILogfile");
QV_FIELD(kPrefix, "chkStationPrefix");
QV_FIELD(kSuffix, "chkStationSuffix");
QV_FIELD(kDbGroup, "gbxDatabase");
QV_FIELD(kDatabase, "cbxQVDatabase");
QV_FIELD(kUser, "edtQVUsername");
QV_FIELD(kPassword, "edtQVPassword");
QV_FIELD(kDefaultDb, "chkDefaultDB");
#undef QV_FIELD

// The setup key that holds the comma list of group numbers; a save adds to it and never rewrites
// other groups' entries.
const QString kStoreGroups = QStringLiteral("DataServer,StoreGroups");

// The controls of the binary-file family, switched on together only for type 1; like the two lists
// below, it is built on first use.
const QStringList& BinaryControls() {
    static const QStringList names{kBinaryPath, kBinaryFile, kDescription, kStartDate, kEndDate,
                                   kBaseTime,   kInterval,   kAllStations, kAllSensors, kFileSensors,
                                   kBtnUp,      kBtnDown,    kBtnAdd,      kBtnDelete,  kBtnAddAll,
                                   kBtnDeleteAll};
    return names;
}
const QStringList& FileControls() {
    static const QStringList names{kLogPath, kLogFile, kPrefix, kSuffix};
    return names;
}
const QStringList& DatabaseControls() {
    static const QStringList names{kDatabase, kUser, kPassword};
    return names;
}

// Each item is appended with the "%P" list directive, giving the comma-list form that
// SplitCommaList reads back.
QString JoinList(const QStringList& items) {
    QString text;
    for (const QString& s : items)
        FormatText(text, "%P", {s});
    return text;
}

// Items are compared after trimming and with case, so " * " counts as "*".
bool ListHas(const QString& list, const QString& item) {
    for (const QString& s : SplitCommaList(list))
        if (s.trimmed() == item)
            return true;
    return false;
}

// Every copy of the item goes, and so does each empty entry: "a,*,,b" becomes the list of "a" and
// "b".
QString ListWithout(const QString& list, const QString& item) {
    QStringList out;
    for (const QString& s : SplitCommaList(list))
        if (s.trimmed() != item && !s.isEmpty())
            out.append(s);
    return JoinList(out);
}

// Group names are their numbers: "3" gives 3, while "x", "0" or "-1" give 0, which
// LoadDataStorePage takes as no group.
int GroupNumber(const QString& name) {
    bool ok = false;
    const int n = name.trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

// The file name of a path without folder and extension.
QString BareName(const QString& path) {
    QString name = path;
    // Both kinds of slash count as folder separators.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    // A dot at the start is kept, so ".bin" stays whole, while "C:\data\f.bin" gives "f".
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0)
        name.truncate(dot);
    return name;
}

} // namespace

// ---- Texts -----------------------------------------------------------------

QStringList DataStorePage::StoreTypeItems() {
    // The combo index is the store type number, so the items must stay in table order.
    QStringList items = IndexTableItems(kStoreTypeTable, 0);
    // Type 10 has no name of its own: the SQL stores of docs/DATASTORE.md.
    if (items.size() > 10)
        items[10] = QStringLiteral("SQL database (SQLite, PostgreSQL, ODBC)");
    return items;
}

QString DataStorePage::StoreTypeName(int type) {
    const QStringList items = IndexTableItems(kStoreTypeTable, 0);
    // A type out of range falls back to the first name, and an empty table gives an empty text.
    return type >= 0 && type < items.size() ? items.at(type) : items.value(0);
}

// Types 0 and 1 are neither a database kind nor a file kind.
bool DataStorePage::IsDatabaseKind(int type) {
    return type == 2 || type == 4 || (type >= 7 && type <= 10);
}

bool DataStorePage::IsFileKind(int type) { return type == 3 || type == 5 || type == 6; }

bool DataStorePage::IsFileAlias(const QString& alias) { return AliasIsFile(alias.trimmed()); }

// An empty answer means the name can be used; the slash, backslash and comma are refused because
// the group keeps its file names as one comma list.
QString DataStorePage::BadDataFileName(const QString& name) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("A data file needs a name.");
    if (name.startsWith(QLatin1Char('.')))
        return FormatText("The data file name \"%p\" begins with a point.", {name});
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(','))
            return FormatText("The data file name \"%p\" holds \"%p\", which a file list cannot keep.",
                              {name, QString(c)});
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return FormatText("The data file name \"%p\" holds a control character.", {name});
    }
    return {};
}

QString DataStorePage::DeleteFileQuestion(const QString& name) {
    return FormatText("Are you sure you would like to delete Datafile %p and \r\nremove it from the disk?", {name});
}

QString DataStorePage::DeactivateFileQuestion(const QString& name) {
    return FormatText("Would you rather deactivate and close Datafile %p, \r\nleaving it on the disk?", {name});
}

QString DataStorePage::BothNamingQuestion() {
    return QStringLiteral("Both Station Prefix and Station Suffix boxes are checked. \r\nContinue?");
}

QString DataStorePage::PrimaryReselectedNotice() {
    return QStringLiteral("Primary Database is unchecked but ODBC source is unchanged.\r\nPrimary database re-selected.");
}

QString DataStorePage::ArchiveQuestion() { return QStringLiteral("Are you sure you would like to trim/delete the data?"); }

QString DataStorePage::NoFileServerText(const QString& group) {
    return FormatText("Data store group %p has no binary data file server yet: save the group as \"LOGBIN2 "
                      "Binary files\" first (or, when it is saved, its folder could not be opened; see the "
                      "load errors).",
                      {group});
}

// ---- Construction ----------------------------------------------------------

DataStorePage::DataStorePage(PageContext ctx, DataStorePageContext pctx, QObject* parent)
    : PageModel(std::move(ctx), parent), m_pctx(std::move(pctx)) {
    // Items added to a file become "station.sensor" with the station chosen at that moment;
    // SaveDataFile and definitionText split them at the first dot.
    DualListModel::Options o;
    o.itemWord = QStringLiteral("sensor");
    o.addAllCopies = false;
    o.appendedText = [this](const QString& sensor) { return currentText(kAllStations) + QLatin1Char('.') + sensor; };
    m_lists.setOptions(o);
    // Each group is added before the fields that name it as their parent.
    buildFields();
}

DataStorePage::~DataStorePage() = default;

void DataStorePage::buildFields() {
    addField(kLabel, FieldKind::Label);
    addField(kEnable, FieldKind::Check);
    addField(kType, FieldKind::Combo).items = StoreTypeItems();
    addField(kLimit, FieldKind::Edit);
    addField(kArchive, FieldKind::Button);
    addField(kRealTime, FieldKind::Check);
    addField(kTimeTag, FieldKind::Check);
    addField(kBinaryGroup, FieldKind::Group);
    addField(kBinaryPath, FieldKind::Edit, kBinaryGroup);
    addField(kBinaryFile, FieldKind::Combo, kBinaryGroup);
    addField(kDescription, FieldKind::Edit, kBinaryGroup);
    addField(kStartDate, FieldKind::Edit, kBinaryGroup);
    addField(kEndDate, FieldKind::Edit, kBinaryGroup);
    addField(kBaseTime, FieldKind::Edit, kBinaryGroup);
    addField(kInterval, FieldKind::Edit, kBinaryGroup);
    addField(kAllStations, FieldKind::Combo, kBinaryGroup);
    addField(kAllSensors, FieldKind::List, kBinaryGroup);
    addField(kFileSensors, FieldKind::List, kBinaryGroup);
    for (const QString& b : {kBtnUp, kBtnDown, kBtnAdd, kBtnDelete, kBtnAddAll, kBtnDeleteAll})
        addField(b, FieldKind::Button, kBinaryGroup);
    addField(kFileGroup, FieldKind::Group);
    addField(kLogPath, FieldKind::Edit, kFileGroup);
    addField(kLogFile, FieldKind::Edit, kFileGroup);
    addField(kPrefix, FieldKind::Check, kFileGroup);
    addField(kSuffix, FieldKind::Check, kFileGroup);
    addField(kDbGroup, FieldKind::Group);
    // Editable, so a data source that is missing from the list can still be typed.
    addField(kDatabase, FieldKind::Combo, kDbGroup).editableCombo = true;
    addField(kUser, FieldKind::Edit, kDbGroup);
    addField(kPassword, FieldKind::Edit, kDbGroup);
    addField(kDefaultDb, FieldKind::Check, kDbGroup);
}

// A failed read and a literal "ERROR" answer both give an empty text, so callers treat them like
// an empty value.
QString DataStorePage::serverValue(const QString& keyPath) const {
    if (!m_ctx.server)
        return {};
    const Result<QString> v = m_ctx.server->GetValue(keyPath);
    if (!v.ok() || *v == QLatin1String("ERROR"))
        return {};
    return *v;
}

int DataStorePage::shownType() const {
    // An index outside 0 to 10, such as -1 for no selection, is shown as type 0.
    const int t = currentIndex(kType);
    return t < 0 || t > 10 ? 0 : t;
}

// True when the group uses the data server's own store type, source and user; its login is then
// not tested again on save. An empty primary source never matches.
bool DataStorePage::samePrimary(const TDataStoreGroupSetup& g) const {
    if (!m_pctx.dataServer)
        return false;
    const TDataServerSetup& ds = *m_pctx.dataServer;
    return g.StoreType == ds.StoreType && !ds.DataSource.trimmed().isEmpty() &&
           SameAlias(g.Database, ds.DataSource) && KeyEquals(g.UserName.trimmed(), ds.User.trimmed());
}

// ---- Load ------------------------------------------------------------------

void DataStorePage::LoadDataStorePage(const QString& name, bool paste) {
    // A name that is not a group number loads nothing and leaves the page as it is.
    const int number = GroupNumber(name);
    if (number == 0)
        return;
    // Set for the whole load so the setters below are not taken as edits; setModified(false) at
    // the end clears the flag as well.
    m_loading = true;
    TDataStoreGroupSetup rec;
    // Without a server the record holds the defaults for this name and home folder.
    if (m_ctx.server)
        ReadDataStoreGroupSetup(*m_ctx.server, rec, name, m_pctx.homeDir);
    else
        DefaultDataStoreGroup(rec, name, m_pctx.homeDir);
    // The data sources, read afresh at every load.
    const QString typed = currentText(kDatabase);
    // The typed source was kept before this line because setItems replaces the combo's items; a
    // paste puts it back.
    setItems(kDatabase, m_pctx.dataSources ? m_pctx.dataSources() : QStringList());
    if (paste && m_pctx.copy && m_pctx.copy->present) {
        // A paste takes every setting of the copied group except its number and name, so the group
        // keeps who it is.
        const quint16 keepNumber = rec.Number;
        const QString keepName = rec.Name;
        rec = m_pctx.copy->group;
        rec.Number = keepNumber;
        rec.Name = keepName;
        setCurrentText(kDatabase, typed);
    }
    m_rec = rec;
    m_fileNew = false;
    m_filePresent = false;
    setText(kBinaryPath, QString());
    setItems(kBinaryFile, {});
    ResetDataFile();
    setChecked(kEnable, rec.Enabled);
    // On a paste the label keeps what it shows, unless it is still empty.
    if (!paste || text(kLabel).isEmpty())
        setText(kLabel, name);
    const int type = rec.StoreType > 10 ? 0 : rec.StoreType;
    // Types 2 and 7 to 10 have no data limit, so the field shows 0 whatever the record holds.
    if (type == 2 || type >= 7) {
        setText(kLimit, QStringLiteral("0"));
    } else {
        setText(kLimit, QString::number(rec.DataLimit));
    }
    setIndex(kType, type);
    // A "*" entry means all sensors; each box shows only whether that entry is in its list.
    setChecked(kTimeTag, ListHas(rec.TimetagSensors, QStringLiteral("*")));
    setChecked(kRealTime, ListHas(rec.RealtimeSensors, QStringLiteral("*")));
    resetMarks();
    setCaption(PageCaption(PageKind::DataStoreGroup, QString(), name));
    // The fields are filled first, then enabled, because the rule reads the data source to decide
    // on the login fields.
    ShowStoreTypeFields(type, paste);
    ApplyStoreTypeRule(type);
    m_loading = false;
    setModified(false);
}

void DataStorePage::fillStations() {
    // Without stations from the desktop the station combo keeps whatever it had.
    if (m_pctx.allStations.isEmpty())
        return;
    // Selects the first station and reads its sensors right away, since SetupChanged skips the
    // change while loading.
    setItems(kAllStations, m_pctx.allStations, 0);
    cbxAllStationsChange();
}

void DataStorePage::ShowStoreTypeFields(int type, bool paste) {
    // The flag is restored afterwards, so this works both inside a load, where it is already set,
    // and from a type change, where it is not.
    const bool was = m_loading;
    m_loading = true;
    if (type < 0 || type > 10)
        type = 0;
    // The binary and log folders of types 0 and 1 come from the general setup; with no general
    // setup they show empty.
    const TGeneralSetup g = m_pctx.general ? *m_pctx.general : TGeneralSetup{};
    if (type == 0) {
        setText(kBinaryPath, g.BinaryFilePath);
        setText(kLogPath, g.LogPath);
        setChecked(kDefaultDb, false);
        fillStations();
    } else if (type == 1) {
        setChecked(kDefaultDb, false);
        fillStations();
        setText(kBinaryPath, g.BinaryFilePath);
        // Nothing is written here: a load only shows what is stored.
        RefreshDataFileList(paste);
    } else if (IsFileKind(type)) {
        setChecked(kDefaultDb, false);
        setText(kLogPath, m_rec.LogPath);
        setText(kLogFile, m_rec.LogFileName);
        setChecked(kPrefix, m_rec.StationNaming == 1 || m_rec.StationNaming == 3);
        // StationNaming: 1 is prefix, 2 suffix, 3 both, 0 neither.
        setChecked(kSuffix, m_rec.StationNaming == 2 || m_rec.StationNaming == 3);
    } else {
        // On a paste the source, user and password fields keep what they already show.
        if (!paste) {
            setCurrentText(kDatabase, m_rec.Database);
            setText(kUser, m_rec.UserName);
            // The record keeps the password encoded; only the edit shows it plain.
            setText(kPassword, DecodeStoredPassword(m_rec.Password));
        }
        const QString primary = m_pctx.dataServer ? m_pctx.dataServer->DataSource : QString();
        const QString chosen = currentText(kDatabase).trimmed();
        // Ticked when the chosen source is the data server's source, with both texts non-empty.
        setChecked(kDefaultDb, !chosen.isEmpty() && !primary.trimmed().isEmpty() && SameAlias(chosen, primary));
    }
    m_loading = was;
}

void DataStorePage::ApplyStoreTypeRule(int type) {
    if (type < 0 || type > 10)
        type = 0;
    // The limit and the archive button are usable only for types 1, 4 and the file kinds.
    const bool limit = type == 1 || type == 4 || IsFileKind(type);
    setEnabled(kLimit, limit, !limit);
    setEnabled(kArchive, limit, !limit);
    const bool db = IsDatabaseKind(type);
    setEnabled(kDefaultDb, db);
    for (const QString& n : BinaryControls())
        setEnabled(n, type == 1);
    for (const QString& n : FileControls())
        setEnabled(n, IsFileKind(type));
    for (const QString& n : DatabaseControls())
        setEnabled(n, db);
    // An SQLite file has no login.
    if (db && IsFileAlias(currentText(kDatabase))) {
        setEnabled(kUser, false);
        setEnabled(kPassword, false);
    }
    setEnabled(kRealTime, type != 0);
    setEnabled(kTimeTag, type != 0);
    // The end of the data is the file's own: shown, never typed.
    if (type == 1)
        setEnabled(kEndDate, false);
}

// ---- Handlers --------------------------------------------------------------

void DataStorePage::SetupChanged(const QString& name) {
    // Changes the page makes itself while loading are not edits.
    if (m_loading)
        return;
    // Choosing a station or a data file to look at is no edit.
    if (name == kAllStations) {
        cbxAllStationsChange();
        return;
    }
    if (name == kBinaryFile) {
        cbxBinaryFileChange();
        return;
    }
    // Every other field goes to the base handler first; a type or source change then re-applies
    // the field rules.
    PageModel::SetupChanged(name);
    if (name == kType) {
        cbxDataStoreTypeChange();
    } else if (name == kDatabase) {
        // A new source may be an SQLite file, which turns the login fields off, and may be the
        // primary source, which ticks the box.
        ApplyStoreTypeRule(shownType());
        const QString primary = m_pctx.dataServer ? m_pctx.dataServer->DataSource : QString();
        const QString chosen = currentText(kDatabase).trimmed();
        setChecked(kDefaultDb, !chosen.isEmpty() && !primary.trimmed().isEmpty() && SameAlias(chosen, primary));
    }
}

void DataStorePage::ControlExit(const QString& name) {
    PageModel::ControlExit(name);
    // The folder is checked only when its edit can be used.
    if (name == kBinaryPath && isEffectivelyEnabled(kBinaryPath))
        edtBinaryPathExit();
}

void DataStorePage::cbxDataStoreTypeChange() {
    const int type = shownType();
    // Switching to a type without a limit sets it to 0 at once.
    if (type == 2 || type >= 7)
        setText(kLimit, QStringLiteral("0"));
    ApplyStoreTypeRule(type);
    ShowStoreTypeFields(type, false);
    // Applied again because ShowStoreTypeFields may set the data source, which decides whether the
    // login fields can be used.
    ApplyStoreTypeRule(type);
}

void DataStorePage::cbxAllStationsChange() {
    const QString station = currentText(kAllStations);
    QStringList sensors;
    if (!station.isEmpty()) {
        // The station's sensors come from its "Sensors" key on the setup server; blank entries are
        // dropped and the rest trimmed.
        const QString list = serverValue(KeyPath(section::Station(station), {}, {}, QStringLiteral("Sensors")));
        for (const QString& s : SplitCommaList(list))
            if (!s.trimmed().isEmpty())
                sensors.append(s.trimmed());
    }
    m_lists.setSource(sensors);
    showLists();
}

void DataStorePage::cbxBinaryFileChange() {
    const QString chosen = currentText(kBinaryFile);
    // Choosing the shown file again does nothing, except when no file name is held yet.
    if (chosen == m_file.Name && !m_file.Name.isEmpty())
        return;
    // Unsaved edits of the shown file are saved or, on a No, dropped before another file is shown.
    if (modified()) {
        if (askYesNo(msg::Text(msg::Id::SaveChanges)))
            SaveItem();
        else
            setModified(false);
    }
    // Still modified here only when SaveItem failed; the combo goes back under m_loading, so that
    // step is not taken as a new choice.
    if (modified()) {
        // The save failed: the shown file stays.
        const bool was = m_loading;
        m_loading = true;
        setCurrentText(kBinaryFile, m_file.Name);
        m_loading = was;
        return;
    }
    ShowDataFile(dataFilePath(chosen));
    setModified(false);
}

void DataStorePage::edtBinaryPathExit() {
    QString path = text(kBinaryPath).trimmed();
    // A text with a dot that is not an existing folder is taken for a file name and refused before
    // any folder is created.
    if (path.contains(QLatin1Char('.')) && !QFileInfo(path).isDir()) {
        showError(Message(945));
        markInvalid(kBinaryPath);
        emit focusRequested();
        return;
    }
    // CheckDirectory may append "/" and may offer to create the folder; the tidied path is then
    // written back to the edit.
    if (!CheckDirectory(path)) {
        showError(Message(104, {text(kBinaryPath)}));
        markInvalid(kBinaryPath);
        emit focusRequested();
        return;
    }
    // Written under m_loading, so tidying the text is not an edit.
    if (path != text(kBinaryPath)) {
        const bool was = m_loading;
        m_loading = true;
        setText(kBinaryPath, path);
        m_loading = was;
    }
    const QString before = m_pctx.general ? m_pctx.general->BinaryFilePath : QString();
    // A folder equal to the general setup's one changes nothing, so the file list is not read
    // again on every exit.
    if (before == path)
        return;
    // A new folder drops the shown file; the general setup and the file server take the folder,
    // and the list is read from it.
    ResetDataFile();
    if (m_pctx.general)
        m_pctx.general->BinaryFilePath = path;
    if (TFileServer* fs = fileServer(false))
        fs->SetBinaryDirectory(path);
    RefreshDataFileList(false);
}

bool DataStorePage::CheckDirectory(QString& path) {
    // An empty path is accepted without touching the disk.
    if (path.trimmed().isEmpty())
        return true;
    // The caller's text gets a trailing slash, so "data" comes back as "data/".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    const QString folder = path;
    if (folder == QLatin1String("/") && !QFileInfo(folder).isDir())
        return false;
    if (QFileInfo(folder).isDir())
        return true;
    // cleanPath drops the trailing slash, so this finds a plain file with the folder's name, which
    // cannot become a folder.
    if (QFileInfo::exists(QDir::cleanPath(folder)))
        return false; // a file of that name
    if (!askYesNo(folder + QStringLiteral(" does not exist.  Do you wish to create it?")))
        return false;
    // mkpath creates missing parent folders too; its result is the answer.
    return QDir().mkpath(folder);
}

void DataStorePage::sbtnArchiveClick() {
    // The group must save before the question is asked; a failed save stops here.
    if (!SaveDataStorePage(false)) {
        showError(Message(942));
        return;
    }
    setModified(false);
    if (!askYesNo(ArchiveQuestion()))
        return;
    if (!m_pctx.purgeOldData)
        return;
    // Errors come back as text; an empty text means no error.
    const BroadcastResult r = m_pctx.purgeOldData();
    if (!r.err.isEmpty())
        showError(r.err);
}

// ---- Sensor lists ----------------------------------------------------------

void DataStorePage::showLists() {
    // Each list box selects its first selected row, or none.
    setItems(kAllSensors, m_lists.source(), m_lists.sourceSelection().isEmpty() ? -1 : m_lists.sourceSelection().first());
    setItems(kFileSensors, m_lists.target(), m_lists.targetSelection().isEmpty() ? -1 : m_lists.targetSelection().first());
}

void DataStorePage::selectSensors(const QList<int>& rows) {
    m_lists.setSourceSelection(rows);
    setIndex(kAllSensors, m_lists.sourceSelection().isEmpty() ? -1 : m_lists.sourceSelection().first());
}

void DataStorePage::selectFileSensors(const QList<int>& rows) {
    m_lists.setTargetSelection(rows);
    setIndex(kFileSensors, m_lists.targetSelection().isEmpty() ? -1 : m_lists.targetSelection().first());
}

void DataStorePage::afterButton(DualListModel::Outcome o, bool adding) {
    // Only a NothingSelected outcome gives a message, and only a Changed one counts as an edit of
    // the file's sensors.
    if (o == DualListModel::Outcome::NothingSelected)
        showInformation(adding ? DualListModel::NothingToAddText() : DualListModel::NothingToDeleteText());
    showLists();
    if (o == DualListModel::Outcome::Changed)
        SetupChanged(kFileSensors);
}

// Defines the six list button handlers, which differ only in the DualListModel step and whether a
// nothing-selected message speaks of adding; each works only on an editable binary-file page.
#define QV_LIST_BUTTON(fn, op, adding)                                                                      \
    void DataStorePage::fn() {                                                                              \
        if (!m_ctx.readOnly && shownType() == 1)                                                            \
            afterButton(m_lists.op(), adding);                                                              \
    }
QV_LIST_BUTTON(BitBtnAddClick, add, true)
QV_LIST_BUTTON(BitBtnDeleteClick, remove, false)
QV_LIST_BUTTON(BitBtnAddAllClick, addAll, true)
QV_LIST_BUTTON(BitBtnDeleteAllClick, removeAll, false)
QV_LIST_BUTTON(BitBtnUpClick, moveUp, false)
QV_LIST_BUTTON(BitBtnDownClick, moveDown, false)
#undef QV_LIST_BUTTON

// ---- Data files ------------------------------------------------------------

TFileServer* DataStorePage::fileServer(bool tell) {
    // The server is looked up by the group's label; only a TFileServer serves data files, so any
    // other server kind gives null.
    TGenServer* s = m_pctx.groupServer ? m_pctx.groupServer(text(kLabel).trimmed()) : nullptr;
    auto* fs = dynamic_cast<TFileServer*>(s);
    if (!fs && tell)
        showError(NoFileServerText(text(kLabel).trimmed()));
    // Each lookup sets the server to the binary folder the general setup holds, when it has one.
    if (fs && m_pctx.general && !m_pctx.general->BinaryFilePath.isEmpty())
        fs->SetBinaryDirectory(m_pctx.general->BinaryFilePath);
    return fs;
}

QString DataStorePage::dataFilePath(const QString& name) const {
    // An empty name gives an empty path, which ShowDataFile ignores.
    if (name.isEmpty())
        return {};
    return DataFilePath(name, m_pctx.general ? m_pctx.general->BinaryFilePath : QString());
}

void DataStorePage::ResetDataFile() {
    // Fresh fields start today, end now, with base time midnight and a 15-minute interval; the
    // cleared definition makes a later layout compare as changed.
    m_file = DataFileFields{};
    m_file.StartDate = FormatText("%D", {int(TodayDayNumber())});
    m_file.EndDate = FormatText("%J", {NowSeconds()});
    m_file.BaseTime = QStringLiteral("00:00:00");
    m_file.Interval = QStringLiteral("00:15:00");
    m_loadedDefinition.clear();
    m_filePresent = false;
    showFileFields();
}

void DataStorePage::showFileFields() {
    const bool was = m_loading;
    m_loading = true;
    setText(kDescription, m_file.Description);
    setText(kStartDate, m_file.StartDate);
    setText(kEndDate, m_file.EndDate);
    setText(kBaseTime, m_file.BaseTime);
    setText(kInterval, m_file.Interval);
    m_lists.setTarget(m_file.Sensors);
    showLists();
    m_loading = was;
}

void DataStorePage::RefreshDataFileList(bool connectOnly) {
    TFileServer* fs = fileServer(false);
    // A group that is not served as binary files fails quietly here.
    if (!fs)
        return; // a group not yet served as binary files has no files to list
    QString err;
    // A failed connect shows its error only when it gave one, and the list is still asked for.
    if (!fs->IsConnected() && !fs->Connect(QStringLiteral("qvdesktop"), err) && !err.isEmpty())
        showError(err);
    // A paste only connects; the list and the file fields stay as they are.
    if (connectOnly)
        return;
    const bool was = m_loading;
    m_loading = true;
    // Emptied first so a failed read leaves no old names; then the first name is selected and
    // shown.
    setItems(kBinaryFile, {});
    QStringList names;
    if (!fs->GetStoreList(false, names)) {
        const QString why = fs->LastError();
        if (!why.isEmpty())
            showError(why);
    }
    setItems(kBinaryFile, names, names.isEmpty() ? -1 : 0);
    m_loading = was;
    if (!names.isEmpty())
        ShowDataFile(dataFilePath(names.first()));
}

void DataStorePage::ShowDataFile(const QString& path) {
    if (path.isEmpty())
        return;
    // Reset first, so a failed read leaves defaults and not the previous file.
    ResetDataFile();
    TFileServer* fs = fileServer(true);
    if (!fs)
        return;
    bool failed = false;
    QStringList sensors;
    // Sensors and info are read separately; either failure marks the file as not present, yet the
    // fields still show what was read.
    if (fs->GetSensorList(path, false, sensors)) {
        m_file.Sensors = sensors;
    } else {
        const QString why = fs->LastError();
        showError(why.isEmpty() ? FormatText("%p is not an open data file of this group.", {path}) : why);
        failed = true;
    }
    m_file.Path = path;
    m_file.Name = BareName(path);
    QString info;
    TDataFileRec rec;
    if (fs->GetStoreInfo(path, false, info) && ParseDataFileInfo(info, rec)) {
        // A description stored as two quotes alone reads as empty.
        m_file.Description = rec.Description == QLatin1String("\"\"") ? QString() : rec.Description;
        m_file.StartDate = rec.StartDate;
        m_file.EndDate = rec.EndDate;
        m_file.BaseTime = rec.BaseTime;
        m_file.Interval = rec.Interval;
        m_file.EndOfInterval = rec.EndOfInterval;
    } else {
        failed = true;
    }
    // The definition as read is kept for SaveDataFile, which rewrites the layout only when it
    // differs.
    if (!fs->GetStoreInfo(path, true, m_loadedDefinition))
        m_loadedDefinition.clear();
    m_filePresent = !failed;
    showFileFields();
    if (failed)
        showError(Message(923));
}

bool DataStorePage::writeBinaryFiles(const QStringList& names) {
    // The record always takes the list; the server's single BinaryFile key is written only for a
    // group already saved, and without a server the result is true.
    m_rec.BinaryFile = JoinList(names);
    if (!m_ctx.server || newUnsaved())
        return true;
    const QString path = KeyPath(section::DataStoreGroup(m_rec.Name), {}, {}, QStringLiteral("BinaryFile"));
    return m_ctx.server->SetValue(path, m_rec.BinaryFile).ok();
}

bool DataStorePage::AddLogbin2File() {
    // Only an editable binary-file page with edit rights can add files.
    if (m_ctx.readOnly || !m_ctx.mayEdit || shownType() != 1)
        return false;
    m_fileNew = false;
    TFileServer* fs = fileServer(true);
    if (!fs)
        return false;
    // The prompt starts from the binary folder text, so a name can be typed after it or the whole
    // path replaced.
    QString path = text(kBinaryPath);
    // Without a prompt, or on a cancel, nothing is added.
    if (!m_ctx.askName || !m_ctx.askName(QStringLiteral("Create/Activate Data file"), QStringLiteral("Data file name:"), path))
        return false;
    path = path.trimmed();
    const QString name = BareName(path);
    if (path.isEmpty() || name.isEmpty()) {
        showError(Message(913) + QStringLiteral("Data Storage"));
        return false;
    }
    if (const QString bad = BadDataFileName(name); !bad.isEmpty()) {
        showError(Message(913) + QStringLiteral("Data Storage") + QStringLiteral("\r\n") + bad);
        return false;
    }
    // Names compare with KeyEquals, so typing an existing file's name shows that file instead of
    // adding it again.
    for (const QString& n : items(kBinaryFile)) {
        if (KeyEquals(n, name)) {
            // Already one of the group's files: it is shown.
            setCurrentText(kBinaryFile, n);
            ShowDataFile(dataFilePath(n));
            return true;
        }
    }
    // A path outside the binary folder is opened where it is.
    const QString storeName = path.contains(QLatin1Char('/')) ? path : name;
    bool ok = true;
    try {
        ResetDataFile();
        // A result of 1 means an existing file was opened; any other result leaves the file new,
        // to be created with its layout when the page is saved.
        const int result = fs->CreateStore(storeName, QString(), false);
        const bool was = m_loading;
        m_loading = true;
        QStringList names = items(kBinaryFile);
        names.append(name);
        // Added under m_loading, so selecting the new name is not a file change.
        setItems(kBinaryFile, names, int(names.size()) - 1);
        m_loading = was;
        if (result == 1) {
            // An existing file: it is one of the group's files from now on.
            QStringList all;
            fs->GetStoreList(false, all);
            if (!writeBinaryFiles(names))
                showError(Message(979) + m_rec.Name);
            ShowDataFile(dataFilePath(storeName));
        } else {
            m_file.Path = dataFilePath(storeName);
            m_file.Name = name;
            // The file is named but not on disk yet; the page turns modified so a save creates it.
            m_fileNew = true;
        }
    } catch (const std::exception&) {
        ok = false;
        showError(Message(913) + QStringLiteral("Data Storage"));
    }
    setModified(m_fileNew);
    return ok;
}

bool DataStorePage::DeleteDataFile() {
    const QString name = currentText(kBinaryFile);
    if (name.isEmpty())
        return true;
    int option = -1;
    // Yes to the first question deletes the file from disk (option 1); otherwise Yes to the second
    // deactivates it and leaves it on disk (option 0); No to both cancels.
    if (askYesNo(DeleteFileQuestion(name)))
        option = 1;
    else if (askYesNo(DeactivateFileQuestion(name)))
        option = 0;
    if (option < 0) {
        setModified(false);
        return true;
    }
    bool ok = true;
    // A new file that was never created has nothing on the server to remove.
    if (m_fileNew && KeyEquals(name, m_file.Name)) {
        // Never created: only the name goes.
        m_fileNew = false;
    } else {
        TFileServer* fs = fileServer(true);
        if (!fs)
            return false;
        ok = fs->DeleteStore(dataFilePath(name), option);
        if (!ok && !fs->LastError().isEmpty())
            showError(fs->LastError());
    }
    // On success the name leaves the combo and the group's list, and the first remaining file is
    // shown.
    if (ok) {
        const bool was = m_loading;
        m_loading = true;
        QStringList names = items(kBinaryFile);
        names.removeAll(name);
        setItems(kBinaryFile, names, names.isEmpty() ? -1 : 0);
        m_loading = was;
        ResetDataFile();
        if (!writeBinaryFiles(names))
            showError(Message(979) + m_rec.Name);
        if (!names.isEmpty())
            ShowDataFile(dataFilePath(names.first()));
    }
    // The page ends unmodified in every case, so pending edits of the file are dropped.
    setModified(false);
    return ok;
}

QString DataStorePage::definitionText(const DataFileFields& f, TFileServer& server) const {
    // A file without sensors has no definition, and SaveDataFile then writes no layout for an
    // existing file.
    if (f.Sensors.isEmpty())
        return {};
    // The header holds the quoted description, start date, base time, interval and end-of-interval
    // flag; each sensor then adds its item and its right digits from the server.
    QString def = FormatText("\"%p\"%P%P%P%B", {f.Description, f.StartDate, f.BaseTime, f.Interval, f.EndOfInterval});
    for (const QString& item : f.Sensors) {
        const qsizetype dot = item.indexOf(QLatin1Char('.'));
        // Split at the first dot, so the sensor part may itself hold dots.
        const QString station = item.left(dot), sensor = item.mid(dot + 1);
        FormatText(def, "%P%P", {item, QString::number(server.GetRightDigits(station, sensor))});
    }
    return def;
}

namespace {

// Whether two definitions make the same file layout.
bool SameLayout(const QString& a, const QString& b) {
    // Two empty definitions match; one empty and one not do not.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    // One reference time for both parses, so the clock cannot make them differ.
    const qint32 ref = NowSeconds();
    const auto x = ParseDataFileDefinition(a, ref);
    const auto y = ParseDataFileDefinition(b, ref);
    if (!x || !y)
        return false;
    if (x->Title != y->Title || x->StartDay != y->StartDay || x->TimeOffset != y->TimeOffset ||
        x->Interval != y->Interval || x->EndOfInterval != y->EndOfInterval ||
        x->Sensors.Items.size() != y->Sensors.Items.size())
        return false;
    // Names compare in order and without case, so a reordered sensor list is a new layout.
    for (qsizetype i = 0; i < x->Sensors.Items.size(); ++i)
        if (x->Sensors.Items[i].Name.compare(y->Sensors.Items[i].Name, Qt::CaseInsensitive) != 0 ||
            x->Sensors.Items[i].RightDigits != y->Sensors.Items[i].RightDigits)
            return false;
    return true;
}

} // namespace

bool DataStorePage::SaveDataFile(bool intoCopy) {
    // No file shown and none pending: nothing to save.
    if (m_file.Path.isEmpty() && !m_fileNew)
        return true; // no data file shown
    bool valid = true;
    // Works on a copy; m_file takes the new fields only once a new file has been created.
    DataFileFields f = m_file;
    f.Description = text(kDescription);
    if (f.Description.contains(QLatin1Char('"'))) {
        // A quote would end the file's title.
        markInvalid(kDescription);
        valid = false;
    }
    f.StartDate = text(kStartDate).trimmed();
    f.EndDate = text(kEndDate).trimmed();
    f.BaseTime = text(kBaseTime).trimmed();
    const QString interval = text(kInterval).trimmed();
    const auto iv = ParseDuration(interval);
    // The interval must be positive: "00:00:00", a text that does not read as a duration, and a
    // negative one are all red.
    if (interval == QLatin1String("00:00:00") || !iv || *iv <= 0) {
        markInvalid(kInterval);
        valid = false;
    } else {
        f.Interval = interval;
    }
    // The base time only has to read as a duration.
    if (!ParseDuration(f.BaseTime)) {
        markInvalid(kBaseTime);
        valid = false;
    }
    f.Sensors = m_lists.target();
    for (const QString& item : f.Sensors) {
        const qsizetype dot = item.indexOf(QLatin1Char('.'));
        // The file keeps 31 characters of station and 15 of sensor: a longer
        // name would be cut, and two sensors could become one.
        if (dot <= 0 || dot > 31 || item.size() - dot - 1 > 15 || item.size() - dot - 1 < 1) {
            markInvalid(kFileSensors);
            valid = false;
            break;
        }
    }
    // For a copy, or a page already invalid, the fields are only checked; nothing reaches the file
    // server.
    if (intoCopy)
        return valid;
    if (!valid)
        return false;
    TFileServer* fs = fileServer(true);
    if (!fs)
        return false;
    const QString def = definitionText(f, *fs);
    if (m_fileNew) {
        // A new file is created with its full definition; any result but 1 keeps it new, so the
        // next save tries again.
        const int result = fs->CreateStore(f.Path, def, true);
        if (result != 1) {
            // The file is not there: the save fails and the file stays new.
            const QString why = fs->LastError();
            showError(Message(102) + m_file.Name + (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why));
            return false;
        }
        m_fileNew = false;
        m_file = f;
        // The combo's names, now with the created file, become the group's list; ShowDataFile then
        // reads the file back.
        writeBinaryFiles(items(kBinaryFile));
        ShowDataFile(f.Path);
        return true;
    }
    // An existing file's layout is written only when it has sensors and differs from the one read;
    // the end date is not part of it.
    if (!def.isEmpty() && !SameLayout(def, m_loadedDefinition)) {
        if (!fs->SaveStoreLayout(f.Path, def)) {
            const QString why = fs->LastError();
            showError(Message(941) + f.Path + (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why));
            return false;
        }
        ShowDataFile(f.Path);
    }
    return true;
}

// ---- Save ------------------------------------------------------------------

bool DataStorePage::SaveDataStorePage(bool intoCopy) {
    // Each check marks its field and goes on, so one save shows every problem at once.
    clearInvalidMarks();
    bool valid = true;
    // Starts from the loaded record, so keys the page does not show keep their values.
    TDataStoreGroupSetup rec = m_rec;
    // 1.
    rec.Name = text(kLabel).trimmed();
    rec.Number = quint16(GroupNumber(rec.Name));
    // 2.
    if (const auto limit = ParseInteger(text(kLimit))) {
        // A negative limit still goes into the record but makes the save fail.
        rec.DataLimit = *limit;
        if (*limit < 0) {
            markInvalid(kLimit);
            valid = false;
        }
    } else {
        markInvalid(kLimit);
        valid = false;
    }
    // 3.
    rec.Enabled = checked(kEnable);
    const int type = shownType();
    rec.StoreType = quint8(type);
    // 4.
    auto star = [](QString& list, bool on) {
        if (on && !ListHas(list, QStringLiteral("*")))
            FormatText(list, "%P", {QStringLiteral("*")});
        else if (!on && ListHas(list, QStringLiteral("*")))
            list = ListWithout(list, QStringLiteral("*"));
    };
    star(rec.TimetagSensors, checked(kTimeTag));
    star(rec.RealtimeSensors, checked(kRealTime));
    // 5.
    if (type == 1) {
        // The folder is checked, and perhaps created, before the file names; a bad folder marks
        // the file combo too.
        QString path = text(kBinaryPath);
        if (CheckDirectory(path)) {
            setText(kBinaryPath, path);
            rec.BinaryPath = path;
        } else {
            markInvalid(kBinaryPath);
            markInvalid(kBinaryFile);
            valid = false;
        }
        if (valid) {
            const QStringList names = items(kBinaryFile);
            for (const QString& n : names) {
                if (!BadDataFileName(n).isEmpty()) {
                    markInvalid(kBinaryFile);
                    valid = false;
                }
            }
            if (valid)
                rec.BinaryFile = JoinList(names);
        }
        // Runs even when the group is invalid, in check-only mode, so the file's fields get their
        // marks in the same pass.
        const bool fileValid = SaveDataFile(intoCopy || !valid);
        valid = valid && fileValid;
    } else if (IsFileKind(type)) {
        QString path = text(kLogPath);
        if (CheckDirectory(path)) {
            setText(kLogPath, path);
            rec.LogPath = path;
        } else {
            markInvalid(kLogPath);
            valid = false;
        }
        QString file = text(kLogFile);
        // A name ending in a dot gets the family's extension: "data." becomes "data.LOG" for type
        // 3, "data.XLS" for 5 and "data.XML" for 6.
        if (file.endsWith(QLatin1Char('.'))) {
            file += type == 3 ? QStringLiteral("LOG") : type == 5 ? QStringLiteral("XLS") : QStringLiteral("XML");
            setText(kLogFile, file);
        }
        rec.LogFileName = file;
        // Both boxes need a confirmation; a No makes the save fail with no field marked.
        if (checked(kPrefix) && checked(kSuffix)) {
            if (askYesNo(BothNamingQuestion()))
                rec.StationNaming = 3;
            else
                valid = false;
        } else {
            rec.StationNaming = checked(kPrefix) ? 1 : checked(kSuffix) ? 2 : 0;
        }
    } else if (IsDatabaseKind(type)) {
        const QString db = currentText(kDatabase).trimmed();
        // An SQLite file alias clears the stored user and password.
        const bool fileStore = IsFileAlias(db);
        if (db.isEmpty()) {
            markInvalid(kDatabase);
            valid = false;
        } else {
            rec.Database = db;
        }
        if (fileStore) {
            // An SQLite file: no login.
            rec.UserName.clear();
            rec.Password.clear();
        } else {
            const QString user = text(kUser).trimmed();
            if (user.isEmpty()) {
                markInvalid(kUser);
                valid = false;
            } else {
                rec.UserName = user;
            }
            const QString pw = text(kPassword);
            if (!pw.isEmpty()) {
                // Type 4 accepts an empty password and keeps the stored one; every other database
                // type needs one.
                rec.Password = EncodeStoredPassword(pw);
            } else if (type != 4) {
                markInvalid(kPassword);
                valid = false;
            }
        }
        const QString primary = m_pctx.dataServer ? m_pctx.dataServer->DataSource : QString();
        // Choosing the primary source with the box off is corrected: the box is ticked again and
        // the user told.
        if (!checked(kDefaultDb) && !db.isEmpty() && !primary.trimmed().isEmpty() && SameAlias(db, primary)) {
            showInformation(PrimaryReselectedNotice());
            setChecked(kDefaultDb, true);
        }
        // The login is tested only for a valid real save whose store differs from the data
        // server's own.
        if (valid && !intoCopy && !samePrimary(rec)) {
            QString err;
            if (m_pctx.testLogin && !m_pctx.testLogin(rec, err)) {
                showError(err.isEmpty() ? FormatText("The login to %p failed.", {db}) : err);
                markInvalid(kDatabase);
                valid = false;
            }
        }
    }
    // 6.
    if (intoCopy) {
        // Only a valid group is kept as the copy; a paste later gives it the target's number and
        // name.
        if (valid && m_pctx.copy) {
            m_pctx.copy->present = true;
            m_pctx.copy->group = rec;
        }
        return valid;
    }
    // 7.
    if (!valid)
        return false;
    if (!m_ctx.server)
        return false;
    IQVSetupCom& server = *m_ctx.server;
    // Any failed write throws and ends in one error message; writes made earlier in this save stay
    // on the server.
    try {
        rec.ChangedAt = NowSeconds();
        // The group list as the server has it now, with this group: that
        // key alone, so another desktop's groups stay.
        const QString before = serverValue(kStoreGroups);
        if (!ListHas(before, rec.Name)) {
            // present[0] takes numbers outside 1 to 5, so only groups 1 to 5 reach the list; a
            // server list "1,4" and a new group 2 give 1, 2 and 4 in that order.
            bool present[6] = {};
            for (const QString& g : SplitCommaList(before)) {
                const int n = GroupNumber(g);
                if (n >= 1 && n <= 5)
                    present[n] = true;
            }
            present[rec.Number >= 1 && rec.Number <= 5 ? rec.Number : 0] = true;
            QStringList numbers;
            for (int n = 1; n <= 5; ++n)
                if (present[n])
                    numbers.append(QString::number(n));
            const QString after = JoinList(numbers);
            if (!server.SetValue(kStoreGroups, after).ok())
                throw std::runtime_error("group list");
            if (m_pctx.dataServer)
                m_pctx.dataServer->StoreGroups = after;
        }
        // The group record is written whether or not the list changed.
        if (!WriteDataStoreGroupSetup(server, rec).ok())
            throw std::runtime_error("group");
        // The general setup: those keys alone, so another desktop's edits stay.
        if (m_pctx.general && !m_pctx.general->DataStoreDefined) {
            if (!server.SetValue(QStringLiteral("General,DataStoreDefined"), QStringLiteral("YES")).ok())
                throw std::runtime_error("general");
            m_pctx.general->DataStoreDefined = true;
        }
        // The general binary folder is written only when the server holds a different one.
        if (type == 1 && m_pctx.general && !rec.BinaryPath.isEmpty() &&
            serverValue(QStringLiteral("General,BinaryFilePath")) != rec.BinaryPath) {
            // The data files of the group are found in that folder.
            if (!server.SetValue(QStringLiteral("General,BinaryFilePath"), rec.BinaryPath).ok())
                throw std::runtime_error("general");
            m_pctx.general->BinaryFilePath = rec.BinaryPath;
        }
    } catch (const std::exception&) {
        showError(Message(979) + rec.Name);
        return false;
    }
    // The next save starts from the saved record.
    m_rec = rec;
    if (m_pctx.refreshNode) {
        DataStoreNodeUpdate u;
        u.name = rec.Name;
        u.itemType = StoreTypeName(type);
        // The tree shows the binary folder, the log folder or the data source by family; other
        // types show none.
        u.connection = type == 1 ? rec.BinaryPath : IsFileKind(type) ? rec.LogPath : IsDatabaseKind(type) ? rec.Database : QString();
        u.storeType = rec.StoreType;
        u.dateModified = rec.ChangedAt;
        u.enabled = rec.Enabled;
        m_pctx.refreshNode(u);
    }
    // The group list serves the saved settings from now on.
    if (m_pctx.groupSaved) {
        QString err;
        m_pctx.groupSaved(rec, err);
        if (!err.isEmpty())
            showError(err);
    }
    // Once saved, the group is no longer new, and writeBinaryFiles writes to the server from then
    // on.
    if (newUnsaved())
        setNewUnsaved(false);
    // A binary-file group saved for the first time lists its files now.
    if (type == 1 && items(kBinaryFile).isEmpty() && !m_fileNew)
        RefreshDataFileList(false);
    return true;
}

// ---- The tree --------------------------------------------------------------

bool RefreshDataStoreNode(ExplorerTree& tree, const DataStoreNodeUpdate& u) {
    ExplorerNode* root = tree.fixedNode(SetupNodeKind::DataStorageRoot);
    ExplorerNode* node = root ? ExplorerTree::childByCaption(root, u.name) : nullptr;
    // The store type is noted even when no node has this caption; a missing node is not a failure,
    // so the result is always true.
    tree.noteStoreType(u.storeType);
    if (!node)
        return true;
    node->caption = u.name;
    node->rec.Name = u.name;
    node->rec.ItemType = u.itemType;
    node->rec.Connection = u.connection;
    node->rec.DateModifiedValue = u.dateModified;
    // The date text is the "%J" form of the same seconds.
    node->rec.DateModified = FormatText("%J", {u.dateModified});
    node->rec.Enabled = u.enabled;
    node->iconDisabled = !u.enabled;
    emit tree.nodeChanged(node);
    return true;
}

} // namespace qv
