// qvtool datafile SUBCOMMAND ...: binary data files for administrators.
//
//   create FILE DEFINITION [--force]   a new file without records
//   info FILE                          title, start, interval, offset, flag, end, sensors
//   read FILE START END [STEP]         one line per record: time tag, then the values
//   dump FILE [START END]              the raw records: index, time tag, value bits
//   validate FILE                      checks the header, the sensor list and the records
//   cut FILE DATE                      drops the days before DATE
//   extend FILE DATE                   puts missing days in front, back to DATE
//   archive FILE DATE                  moves the days before DATE to the ".OLD" archive
//   relayout FILE DEFINITION           new sensor list or interval, keeping the data
//   range FILE SELECTION [--bare] [--skip-empty] [--portion BYTES | --binary]
//                                      a range as the store reads it: text rows or raw records
//   write FILE [--bare START STEP [SENSOR...]]
//                                      writes the rows of stdin into the store
//   export FILE SELECTION TOPIC [--heading]
//                                      a range into an .xlsx workbook beside the file
//   layout FILE DEFINITION             new layout through the store (as relayout)
//   move-start FILE DATE               a new start day: cuts or puts missing days in front
//
// range, write, export, layout, archive, move-start and relayout run the
// binary data file store on a group of this one file: FILE follows the
// store's path rule (".DAT" added to a name without a point) and its folder
// is the binary data directory.
//
// START, END and DATE are relative date expressions ("TODAY-0/7/0",
// "03/01/2005"). Exit 0 ok, 1 the file was refused or the operation failed
// (with the reason), 2 usage error.

#include "cli/Commands.h"
#include "storage/DataFile.h"
#include "storage/FileServer.h"
#include "util/FormatText.h"
#include "util/QueryDate.h"

#include <QFile>
#include <QFileInfo>

#include <bit>
#include <optional>
#include <vector>

namespace qv::cli {

namespace {

// Printed in full after every usage error, below the one-line reason. SELECTION and DEFINITION are
// each one argument, so a caller must quote them in the shell.
const char* const kUsage =
    "usage: qvtool datafile create FILE DEFINITION [--force]\n"
    "       qvtool datafile info FILE\n"
    "       qvtool datafile read FILE START END [STEP]\n"
    "       qvtool datafile dump FILE [START END]\n"
    "       qvtool datafile validate FILE\n"
    "       qvtool datafile cut FILE DATE\n"
    "       qvtool datafile extend FILE DATE\n"
    "       qvtool datafile archive FILE DATE\n"
    "       qvtool datafile relayout FILE DEFINITION\n"
    "       qvtool datafile range FILE SELECTION [--bare] [--skip-empty] [--portion BYTES | --binary]\n"
    "       qvtool datafile write FILE [--bare START STEP [SENSOR...]]\n"
    "       qvtool datafile export FILE SELECTION TOPIC [--heading]\n"
    "       qvtool datafile layout FILE DEFINITION\n"
    "       qvtool datafile move-start FILE DATE\n"
    "SELECTION: \"START,END[,STEP[,SENSOR...]]\" (--binary: \"START,END\")\n"
    "DEFINITION: \"\\\"TITLE\\\",START,OFFSET,INTERVAL,YES|NO,STATION.SENSOR,DIGITS,...\"\n";

// Error texts carry the operator message and, after a line break, the reason.
QString oneLine(const QString& error) {
    // Error texts join the message and the reason with CRLF; the pair is printed on one line
    // instead. For example, "cannot open\r\nlocked" becomes "cannot open: locked". A lone LF is
    // left as it is.
    QString s = error;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(": "));
    return s;
}

// Exit code 1: the arguments were well formed, but the file or the operation refused them.
int refused(Io io, const QString& error) {
    io.err << "qvtool datafile: " << oneLine(error) << '\n';
    return 1;
}

// Exit code 2: the reason, then the whole usage text, both on the error stream.
int usage(Io io, const QString& why) {
    io.err << "qvtool datafile: " << why << '\n' << kUsage;
    return 2;
}

// A text QueryDate cannot parse gives nullopt. A result of 0 is also refused unless allowNone is
// set. START passes true, so it may come out as 0, and rangeArgs then clamps it to the file's
// start. END and DATE pass false.
std::optional<qint32> dateArg(const QString& text, bool allowNone) {
    bool ok = false;
    const qint32 t = QueryDate(text, 0, &ok);
    if (!ok || (t == 0 && !allowNone))
        return std::nullopt;
    return t;
}

// A missing value becomes an empty field, so a read line shows two commas in a row for it. Other
// values get the sensor's RightDigits as their digits.
QString valueText(float v, int digits) {
    if (IsMissingValue(v))
        return {};
    return FormatText("%1.*r", {digits, double(v)});
}

// Upper-case hex, padded to eight digits. For example, bits 0x1F print as "0000001F". The raw
// float bits show marker values exactly, which formatting them as numbers would hide.
QString hex8(quint32 bits) {
    return QString::number(bits, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// --force is accepted anywhere and removed before the arguments are counted. Without it, an
// existing path is refused before TDataFile touches it, so no data is lost by mistake.
int runCreate(const QStringList& a, Io io) {
    const bool force = a.contains(QStringLiteral("--force"));
    QStringList args = a;
    args.removeAll(QStringLiteral("--force"));
    if (args.size() != 2)
        return usage(io, QStringLiteral("create needs FILE and DEFINITION"));
    if (QFileInfo::exists(args[0]) && !force)
        return refused(io, args[0] + QStringLiteral(
                                         " exists; --force replaces it and all its data"));
    TDataFile f(args[0]);
    if (Status s = f.CreateFile(args[1]); !s)
        return refused(io, s.error());
    io.out << "created " << f.Path() << ": " << f.Sensors().Count() << " sensors, "
           << f.Header().HeaderSize << " bytes\n";
    return 0;
}

// Opens the file for reading only and prints the header fields, the sensor list and the definition
// text. A torn tail only adds a warning; the exit code is still 0.
int runInfo(const QStringList& args, Io io) {
    if (args.size() != 1)
        return usage(io, QStringLiteral("info needs FILE"));
    TDataFile f(args[0]);
    if (Status s = f.OpenReadOnly(); !s)
        return refused(io, s.error());
    const THeaderRec& h = f.Header();
    io.out << "title: " << h.Title << '\n'
           << "start day: " << FormatText("%d", {h.StartDay}) << '\n'
           << "interval: " << FormatText("%t", {h.Interval}) << '\n'
           << "offset: " << FormatText("%t", {h.TimeOffset}) << '\n'
           << "end of interval: " << FormatText("%b", {h.EndOfInterval != 0}) << '\n'
           << "end time: " << FormatText("%j", {qint32(f.EndTime())}) << '\n'
           << "records: " << f.RecordCount() << '\n'
           << "sensors: " << h.SensorCount << '\n';
    for (const TSensorRec& s : f.Sensors().Items)
        io.out << "sensor " << s.Index << ": " << s.Name << ' ' << s.RightDigits << '\n';
    if (f.TornTailBytes() > 0)
        io.out << "warning: the file ends in " << f.TornTailBytes()
               << " bytes of an unfinished record (an interrupted write); they are not part "
                  "of the file\n";
    io.out << "definition: " << DataFileDefinitionText(h, f.Sensors()) << '\n';
    return 0;
}

// The record times of [START, END], within the file.
struct Range {
    qint64 first = 0;
    qint64 last = 0;
};

// Converts both dates with StoreTime and clamps them to the file: first is at least StartTime,
// last at most EndTime - 1. When the range misses the file, first ends up greater than last, and
// callers then print nothing.
std::optional<Range> rangeArgs(TDataFile& f, const QString& start, const QString& end) {
    const auto a = dateArg(start, true);
    const auto b = dateArg(end, false);
    if (!a || !b)
        return std::nullopt;
    Range r;
    r.first = std::max<qint64>(f.StoreTime(*a), f.StartTime());
    r.last = std::min<qint64>(f.StoreTime(*b), f.EndTime() - 1);
    return r;
}

int runRead(const QStringList& args, Io io) {
    if (args.size() != 3 && args.size() != 4)
        return usage(io, QStringLiteral("read needs FILE START END [STEP]"));
    TDataFile f(args[0]);
    if (Status s = f.OpenReadOnly(); !s)
        return refused(io, s.error());
    const auto range = rangeArgs(f, args[1], args[2]);
    if (!range)
        return usage(io, QStringLiteral("START or END is not a date"));
    // STEP is tried as whole seconds first, then as hh:mm:ss. It is never smaller than the file
    // interval. With an interval of 900, STEP 60 becomes 900, and STEP 1800 prints every second
    // record.
    qint64 step = f.Header().Interval;
    if (args.size() == 4) {
        qint32 s = 0;
        bool ok = false;
        s = args[3].toInt(&ok);
        if (!ok)
            ok = ScanText(args[3], "%t", {&s}) && s > 0;
        if (!ok || s <= 0)
            return usage(io, QStringLiteral("STEP is seconds or hh:mm:ss"));
        step = std::max<qint64>(s, f.Header().Interval);
    }
    // The buffer holds one float per sensor in the header; ReadRecord fills it for each record
    // time.
    std::vector<float> v(f.Header().SensorCount);
    // A failing read ends the command with exit 1, after the lines already printed.
    for (qint64 t = range->first; t <= range->last; t += step) {
        const qint32 r = qint32(t);
        if (Status s = f.ReadRecord(r, v.data()); !s)
            return refused(io, s.error());
        QString line = FormatText("%j", {f.TagTime(r)});
        for (int i = 0; i < f.Sensors().Count(); ++i)
            line += QLatin1Char(',') + valueText(v[size_t(i)], f.Sensors().at(i).RightDigits);
        io.out << line << '\n';
    }
    return 0;
}

int runDump(const QStringList& args, Io io) {
    if (args.size() != 1 && args.size() != 3)
        return usage(io, QStringLiteral("dump needs FILE [START END]"));
    TDataFile f(args[0]);
    if (Status s = f.OpenReadOnly(); !s)
        return refused(io, s.error());
    // Without START and END, the whole file is dumped.
    Range range{f.StartTime(), f.EndTime() - 1};
    if (args.size() == 3) {
        const auto r = rangeArgs(f, args[1], args[2]);
        if (!r)
            return usage(io, QStringLiteral("START or END is not a date"));
        range = *r;
    }
    const qint64 interval = f.Header().Interval;
    std::vector<float> v(f.Header().SensorCount);
    // Rounds the first time down to a record boundary. For example, with start 0, interval 900 and
    // first 1000, t begins at 900. The printed index is (t - start) / interval, here 1.
    for (qint64 t = range.first - (range.first - f.StartTime()) % interval; t <= range.last;
         t += interval) {
        if (Status s = f.ReadRecord(qint32(t), v.data()); !s)
            return refused(io, s.error());
        QString line = QString::number((t - f.StartTime()) / interval) + QLatin1Char(' ') +
                       FormatText("%j", {f.TagTime(qint32(t))});
        for (float x : v)
            line += QLatin1Char(' ') + hex8(std::bit_cast<quint32>(x));
        io.out << line << '\n';
    }
    return 0;
}

// Reads every record of the file, so any unreadable record refuses the whole file. Keep markers
// and repeated names only give warnings; the exit code stays 0.
int runValidate(const QStringList& args, Io io) {
    if (args.size() != 1)
        return usage(io, QStringLiteral("validate needs FILE"));
    TDataFile f(args[0]);
    if (Status s = f.OpenReadOnly(); !s)
        return refused(io, s.error());
    // Values the system never writes: keep markers (they are replaced before
    // a record reaches the file).
    qint64 keeps = 0;
    std::vector<float> v(f.Header().SensorCount);
    for (qint64 t = f.StartTime(); t < f.EndTime(); t += f.Header().Interval) {
        if (Status s = f.ReadRecord(qint32(t), v.data()); !s)
            return refused(io, s.error());
        for (float x : v)
            keeps += IsKeepMarker(x) ? 1 : 0;
    }
    // Each sensor's name must lead Find back to its own position, counted from 1. A later sensor
    // that repeats a name gets the earlier position from Find and is counted here.
    const qint64 names = [&f] {
        qint64 n = 0;
        for (int i = 0; i < f.Sensors().Count(); ++i)
            n += f.Sensors().Find(f.Sensors().at(i).Name) != i + 1 ? 1 : 0;
        return n;
    }();
    if (f.TornTailBytes() > 0)
        io.out << "warning: the file ends in " << f.TornTailBytes()
               << " bytes of an unfinished record (an interrupted write); the next record "
                  "written replaces them\n";
    if (keeps > 0)
        io.out << "warning: " << keeps << " values hold the keep marker FFFFFFF9\n";
    if (names > 0)
        io.out << "warning: " << names
               << " sensors repeat an earlier name; their values cannot be reached by name\n";
    io.out << "ok: " << f.Path() << ", " << f.Sensors().Count() << " sensors, "
           << f.RecordCount() << " records from " << FormatText("%d", {f.Header().StartDay})
           << " to " << FormatText("%j", {qint32(f.EndTime())}) << '\n';
    return 0;
}

// The store on a group of one file: FILE by the path rule, its folder the
// binary data directory.
struct OneFileStore {
    // The data file path after the store's path rule; messages name the file by this path.
    QString path;
    QString name; // the file name, as the group lists it
    std::unique_ptr<TFileServer> server;

    // A group holding only this file. BinaryPath is the part up to and including the last slash.
    // It is empty when the path names no folder, so the working folder is used.
    explicit OneFileStore(const QString& file) {
        // The path as given (relative to the working folder when it names no
        // folder), so that messages name the file as the operator wrote it.
        path = DataFilePath(file, QString());
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        name = path.mid(slash + 1);
        TDataStoreGroupSetup g;
        g.StoreType = 1;
        g.Enabled = true;
        g.BinaryPath = slash < 0 ? QString() : path.left(slash + 1);
        g.BinaryFile = name;
        server = std::make_unique<TFileServer>(g);
        server->SetBinaryDirectory(g.BinaryPath);
    }
    // Opens the file as the store (the writer's lock included).
    Status connect() {
        QString err;
        if (!server->Connect(QStringLiteral("qvtool"), err))
            return Error{err};
        if (!server->StoreExists(path)) {
            const QStringList notes = server->Notices();
            return Error{notes.isEmpty() ? path + QStringLiteral(" cannot be opened")
                                         : notes.join(QStringLiteral("\r\n"))};
        }
        return {};
    }
    // The store's own description of the file, printed after archive, move-start and layout.
    QString longInfo() {
        QString text;
        server->GetStoreInfo(name, false, text);
        return text;
    }
};

// Handles four subcommands. DATE is parsed here only to check it. archive and move-start pass the
// original DATE text to the store. cut and extend open the file directly and pass the parsed time.
int runMove(const QStringList& args, Io io, const QString& which) {
    if (args.size() != 2)
        return usage(io, which + QStringLiteral(" needs FILE and DATE"));
    const auto t = dateArg(args[1], false);
    if (!t)
        return usage(io, QStringLiteral("DATE is not a date"));
    if (which == QLatin1String("archive") || which == QLatin1String("move-start")) {
        OneFileStore store(args[0]);
        if (Status s = store.connect(); !s)
            return refused(io, s.error());
        TFileServer& server = *store.server;
        const bool ok = which == QLatin1String("archive")
                            ? server.ArchiveStoreStart(store.name, args[1])
                            : server.MoveStoreStart(store.name, args[1]);
        if (!ok)
            return refused(io, server.LastError());
        // After a successful archive or move-start, the file object now held by the store is read
        // back for the new start and the record count.
        TDataFile& f = *server.StoreFile(store.name);
        if (which == QLatin1String("archive")) {
            io.out << which << ": " << f.Path() << " now starts on "
                   << FormatText("%d", {f.Header().StartDay}) << " and holds " << f.RecordCount()
                   << " records\n";
            io.out << "archive: " << DataFileArchivePath(f.Path()) << '\n';
        }
        io.out << store.longInfo() << '\n';
        return 0;
    }
    TDataFile f(args[0]);
    if (Status s = f.OpenFile(); !s)
        return refused(io, s.error());
    // Truncates the time to the start of its day. For example, 3 × 86400 + 3600 gives 259200. The
    // refusal texts show this day number.
    const qint64 day = qint64(*t) / 86400 * 86400;
    Status s;
    // cut and extend both call MoveStart; only these checks decide the direction. cut needs a day
    // after the start, extend a day before it. An equal day is refused by both.
    if (which == QLatin1String("cut")) {
        if (day <= f.StartTime())
            return refused(io, QStringLiteral("%1 does not lie after the start %2; nothing to cut")
                                   .arg(FormatText("%d", {quint16(day / 86400)}),
                                        FormatText("%d", {f.Header().StartDay})));
        s = f.MoveStart(*t);
    } else {
        if (day >= f.StartTime())
            return refused(io, QStringLiteral("%1 does not lie before the start %2; nothing to "
                                              "extend")
                                   .arg(FormatText("%d", {quint16(day / 86400)}),
                                        FormatText("%d", {f.Header().StartDay})));
        s = f.MoveStart(*t);
    }
    if (!s)
        return refused(io, s.error());
    io.out << which << ": " << f.Path() << " now starts on "
           << FormatText("%d", {f.Header().StartDay}) << " and holds " << f.RecordCount()
           << " records\n";
    return 0;
}

int runRelayout(const QStringList& args, Io io, bool layout) {
    if (args.size() != 2)
        return usage(io, (layout ? QStringLiteral("layout") : QStringLiteral("relayout")) +
                             QStringLiteral(" needs FILE and DEFINITION"));
    // The definition is parsed before the store opens, so a malformed one is refused without
    // locking or touching the file.
    Result<DataFileDefinition> def = ParseDataFileDefinition(args[1]);
    if (!def)
        return refused(io, def.error());
    OneFileStore store(args[0]);
    if (Status s = store.connect(); !s)
        return refused(io, s.error());
    if (!store.server->SaveStoreLayout(store.name, args[1]))
        return refused(io, store.server->LastError());
    // layout prints the store's long description. relayout prints a summary of the new layout
    // instead.
    if (layout) {
        io.out << store.longInfo() << '\n';
        return 0;
    }
    TDataFile& f = *store.server->StoreFile(store.name);
    io.out << "relayout: " << f.Path() << ", " << f.Sensors().Count() << " sensors at "
           << FormatText("%t", {f.Header().Interval}) << ", " << f.RecordCount()
           << " records\n";
    return 0;
}

// Raw bytes to standard output, after what the text stream holds.
bool writeRaw(Io io, const QByteArray& bytes) {
    // Flushes the text stream first, so text already queued comes out before the raw bytes.
    // Unbuffered output sends each portion at once. A short write returns false.
    io.out.flush();
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    return out.write(bytes) == bytes.size();
}

// Options may stand anywhere among the arguments; --portion takes the next one as its number. The
// default portion is 4096 bytes. A portion of 0 turns continuation off, so the whole range comes
// from one read.
int runRange(const QStringList& a, Io io) {
    QStringList args;
    bool bare = false, skipEmpty = false, binary = false, portionGiven = false;
    qint64 portion = 4096;
    for (int i = 0; i < a.size(); ++i) {
        const QString& x = a[i];
        if (x == QLatin1String("--bare")) {
            bare = true;
        } else if (x == QLatin1String("--skip-empty")) {
            skipEmpty = true;
        } else if (x == QLatin1String("--binary")) {
            binary = true;
        } else if (x == QLatin1String("--portion")) {
            bool ok = false;
            portion = i + 1 < a.size() ? a[i + 1].toLongLong(&ok) : -1;
            if (!ok || portion < 0)
                return usage(io, QStringLiteral("--portion needs a number of bytes"));
            portionGiven = true;
            ++i;
        } else if (x.startsWith(QLatin1String("--"))) {
            return usage(io, QStringLiteral("unknown option ") + x);
        } else {
            args << x;
        }
    }
    if (args.size() != 2)
        return usage(io, QStringLiteral("range needs FILE and SELECTION"));
    if (binary && portionGiven)
        return usage(io, QStringLiteral("--portion and --binary do not go together"));
    // The file is opened for each read alone, for reading only: a range can
    // be read while the storage application writes the file.
    OneFileStore store(args[0]);
    TFileServer& server = *store.server;
    const QString selection = args[1];
    int pos = 1;
    QString startText, endText, rest;
    // Splits SELECTION into START, END and everything after them. On each later call START is
    // replaced by the next start the store reports, while END and the rest stay the same.
    ScanText(selection, pos, "%P%P%S", {&startText, &endText, &rest});
    QString start = startText;
    QString err, log;
    // Each pass reads one portion into a fresh buffer. The loop ends on a final portion, on an end
    // marker, or when the read stops moving on.
    for (int calls = 0;; ++calls) {
        StoreDataBuffer b;
        b.Binary = binary;
        b.Bare = bare;
        b.SkipEmpty = skipEmpty;
        b.Continued = !binary && portion > 0;
        b.Capacity = binary ? 0 : portion;
        QString sel = start + QLatin1Char(',') + endText;
        if (!rest.isEmpty())
            sel += QLatin1Char(',') + rest;
        if (!server.ReadStoreData(store.name, sel, err, log, b))
            return refused(io, err);
        // In binary mode the first four bytes are the next start tag, with byte 3 the most
        // significant. For example, bytes 10 20 30 40 give 0x40302010. A tag of 0 ends the read;
        // otherwise the next call starts at that tag.
        if (binary) {
            qint32 tag = 0;
            for (int k = 3; k >= 0; --k)
                tag = qint32((quint32(tag) << 8) | quint8(b.Text[k]));
            if (!writeRaw(io, b.Text.mid(4)))
                return refused(io, QStringLiteral("cannot write to standard output"));
            if (tag == 0)
                return 0;
            start = FormatText("%j", {tag});
            continue;
        }
        QByteArray text = b.Text;
        QString next;
        // A continued text begins with a line holding the next start, which is cut off. On later
        // calls the heading line below it is dropped as well, unless the output is bare.
        if (b.Continued) {
            const qsizetype eol = text.indexOf("\r\n");
            next = QString::fromLatin1(text.left(eol));
            text = text.mid(eol + 2);
            if (calls > 0 && !bare)
                text = text.mid(text.indexOf("\r\n") + 2); // the heading, printed once
        }
        io.out << QString::fromLatin1(text);
        // The read ended in one portion. Any second line of the log is the reason for a problem,
        // and it goes to the error stream on one line.
        if (!b.Continued) {
            if (log.contains(QStringLiteral("\r\n")))
                io.err << "qvtool datafile: " << oneLine(log.mid(log.indexOf(u'\n') + 1))
                       << '\n';
            return 0;
        }
        // A next start of this shape ends the loop with exit 0.
        if (next.startsWith(QLatin1String("00")) && next.contains(QLatin1String("0000")))
            return 0;
        // A portion that reports its own start as the next one would repeat forever, so the read
        // is refused.
        if (next == start)
            return refused(io, QStringLiteral("the read does not move on from ") + next);
        start = next;
    }
}

// Without --bare, the selection stays empty and the rows on stdin carry their own layout. With
// --bare, START must be a positive date and time and STEP must not be negative. Each SENSOR is
// then appended to the selection with %P.
int runWrite(const QStringList& args, Io io) {
    if (args.isEmpty())
        return usage(io, QStringLiteral("write needs FILE"));
    StoreDataBuffer b;
    QString selection;
    if (args.size() > 1) {
        if (args[1] != QLatin1String("--bare") || args.size() < 4)
            return usage(io, QStringLiteral("write takes FILE [--bare START STEP [SENSOR...]]"));
        b.Bare = true;
        qint32 t = 0, step = 0;
        if (!ScanText(args[2], "%J", {&t}) || t <= 0)
            return usage(io, QStringLiteral("START is a date and time MM/DD/YYYY hh:mm:ss"));
        if (!ScanText(args[3], "%T", {&step}) || step < 0)
            return usage(io, QStringLiteral("STEP is a time hh:mm:ss"));
        selection = FormatText("%j%T", {t, step});
        for (int i = 4; i < args.size(); ++i)
            FormatText(selection, "%P", {args[i]});
    }
    // All argument checks come before the store opens. The whole of stdin is read at once and
    // handed to the store in one write.
    OneFileStore store(args[0]);
    if (Status s = store.connect(); !s)
        return refused(io, s.error());
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return refused(io, QStringLiteral("cannot read standard input"));
    b.Text = in.readAll();
    QString err, log;
    const bool ok = store.server->WriteStoreData(store.name, selection, err, log, b);
    // The store's log is shown even when the write fails, with its CRLF line ends turned into LF,
    // before any refusal.
    if (!log.isEmpty())
        io.out << QString(log).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << '\n';
    if (!ok)
        return refused(io, err);
    return 0;
}

int runExport(const QStringList& a, Io io) {
    QStringList args = a;
    const bool heading = args.removeAll(QStringLiteral("--heading")) > 0;
    if (args.size() != 3)
        return usage(io, QStringLiteral("export needs FILE, SELECTION and TOPIC"));
    OneFileStore store(args[0]);
    StoreDataBuffer b;
    b.Bare = heading;
    QString err, log;
    const QString selection = args[1] + QStringLiteral(">qvtool|") + args[2] +
                              QStringLiteral("!R1C1");
    if (!store.server->ReadStoreData(store.name, selection, err, log, b))
        return refused(io, err);
    io.out << store.server->LastWorkbook() << '\n';
    return 0;
}

} // namespace

// Dispatches on the first argument and passes the rest on. cut, extend, archive and move-start
// share runMove, keyed by the subcommand name. layout and relayout share runRelayout. Any other
// name is a usage error, exit 2.
int runDataFile(const QStringList& args, Io io) {
    if (args.isEmpty())
        return usage(io, QStringLiteral("missing subcommand"));
    const QString sub = args.first();
    const QStringList rest = args.mid(1);
    if (sub == QLatin1String("create"))
        return runCreate(rest, io);
    if (sub == QLatin1String("info"))
        return runInfo(rest, io);
    if (sub == QLatin1String("read"))
        return runRead(rest, io);
    if (sub == QLatin1String("dump"))
        return runDump(rest, io);
    if (sub == QLatin1String("validate"))
        return runValidate(rest, io);
    if (sub == QLatin1String("cut") || sub == QLatin1String("extend") ||
        sub == QLatin1String("archive") || sub == QLatin1String("move-start"))
        return runMove(rest, io, sub);
    if (sub == QLatin1String("relayout") || sub == QLatin1String("layout"))
        return runRelayout(rest, io, sub == QLatin1String("layout"));
    if (sub == QLatin1String("range"))
        return runRange(rest, io);
    if (sub == QLatin1String("write"))
        return runWrite(rest, io);
    if (sub == QLatin1String("export"))
        return runExport(rest, io);
    return usage(io, QStringLiteral("unknown subcommand '") + sub + QLatin1Char('\''));
}

static const Registration registerDataFile{
    "datafile",
    "create|info|read|dump|validate|cut|extend|archive|relayout|range|write|export|layout|"
    "move-start FILE ...",
    "create, inspect, check, cut, extend, archive and re-lay out binary data files; read, "
    "write and export ranges through the store", &runDataFile};

} // namespace qv::cli
