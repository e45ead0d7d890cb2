// Binary data file store figures on a year of 50 sensors at 5 minutes, each
// beside a baseline measured in the same run on the same file:
//   - text reads in 4096- and 60000-byte portions  vs  pread + snprintf of the same text
//   - binary reads                                 vs  pread of the same blocks
//   - text writes                                  vs  strtof + pwrite per record
//   - binary writes                                vs  pwrite (+ fdatasync, the same
//                                                      durability) of the same blocks
//   - the spreadsheet export                       vs  one save of the same workbook
//
//   bench_fileserver [DIR] [DAYS]   (default: a temporary directory, 365 days)

#include "storage/DataFile.h"
#include "storage/FileServer.h"
#include "storage/XlsxWriter.h"
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/FormatText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace qv;

namespace {

// With 300-second records, a day holds 86400 / 300 = 288 records, and the default 365 days holds
// 105,120.
constexpr int kSensors = 50;
constexpr int kInterval = 300;

// Builds the definition text that CreateFile takes: a quoted name, the start date and time, the
// interval, a "No" field, then one ",ST.Sn,2" pair per sensor, in sensor order.
QString definition() {
    QString d = QStringLiteral("\"Bench\",01/01/2020,00:00:00,00:05:00,No");
    for (int i = 0; i < kSensors; ++i)
        d += QStringLiteral(",ST.S%1,2").arg(i);
    return d;
}

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// The ratio is 0 when the baseline is not positive. Example: 1.2 s against a 0.5 s baseline gives
// 2.40, which is within a target of 3, so no marker is printed.
void figure(const char* what, double mine, double base, double target) {
    const double ratio = base > 0 ? mine / base : 0;
    std::printf("%-34s %8.3f s   baseline %8.3f s   ratio %5.2f  (target within %.0fx)%s\n", what,
                mine, base, ratio, target, ratio <= target ? "" : "  ** over **");
}

// Opens store type 1 on the binary file BENCH in dir. If connecting or selecting the file fails,
// the process exits with code 1, so callers never get back a store that failed to open.
std::unique_ptr<TFileServer> openStore(const QString& dir) {
    TDataStoreGroupSetup g;
    g.StoreType = 1;
    g.BinaryPath = dir + QLatin1Char('/');
    g.BinaryFile = QStringLiteral("BENCH");
    auto s = std::make_unique<TFileServer>(g);
    s->SetBinaryDirectory(dir + QLatin1Char('/'));
    QString err;
    if (!s->Connect(QStringLiteral("bench"), err) || !s->StoreFile(QStringLiteral("BENCH"))) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(err));
        std::exit(1);
    }
    return s;
}

// The text of record times [a, b) the way a reader would build it itself.
void baselineRow(char* out, size_t& n, qint32 tag, const float* v) {
    // Appends one row at offset n and advances n: the month/day/year date, each value with two
    // decimals, then CR LF. snprintf is given 64 and 32 bytes of room past n, so out needs that
    // much slack; baselineText sizes its buffer at portion + 4096 for this.
    const DateTimeParts p = DecodeSecondsTime(tag);
    n += size_t(std::snprintf(out + n, 64, "%02d/%02d/%04d %02d:%02d:%02d", p.month, p.day, p.year,
                              p.hour, p.minute, p.second));
    for (int i = 0; i < kSensors; ++i)
        n += size_t(std::snprintf(out + n, 32, ",%.2f", double(v[i])));
    out[n++] = '\r';
    out[n++] = '\n';
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Writes may not run more than a day ahead of the clock.
    setClock(std::make_shared<FixedClock>(QDateTime(QDate(2030, 1, 1), QTime(0, 0))));
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const int days = argc > 2 ? std::atoi(argv[2]) : 365;
    // Example: 365 days * 86400 / 300 = 105,120 records, and at 50 four-byte values each about
    // 21.0 MB, as printed below.
    const qint64 records = qint64(days) * 86400 / kInterval;
    const QString path = dir + QStringLiteral("/BENCH.DAT");
    // This is the seconds time of midnight on 01/01/2020, the same start the definition gives, so
    // record k lies at start + k * 300.
    const qint32 start = qint32(DayNumber(2020, 1, 1)) * 86400;
    std::printf("store: %d sensors at 5 minutes, %d days = %lld records (%.1f MB)\n", kSensors,
                days, static_cast<long long>(records),
                double(records) * kSensors * 4 / 1e6);

    // ---- Text writes: rows of a heading's sensors, 1000 rows per call.
    QFile::remove(path);
    {
        // The scope ends this TDataFile before openStore opens the same path.
        TDataFile f(path);
        if (!f.CreateFile(definition()))
            return 1;
    }
    QByteArray heading = "DATE/TIME";
    for (int i = 0; i < kSensors; ++i)
        heading += ",ST.S" + QByteArray::number(i);
    heading += "\r\n";
    std::vector<QByteArray> chunks;
    // Chunks hold at most 1000 rows and each repeats the heading: 105,120 records make 106 chunks,
    // the last with 120 rows. Row j, sensor i writes j % 1000 + i / 100; for example row 1234,
    // sensor 7 writes 234.07.
    for (qint64 k = 0; k < records; k += 1000) {
        QByteArray text = heading;
        for (qint64 j = k; j < std::min(records, k + 1000); ++j) {
            text += FormatText("%j", {qint32(start + j * kInterval)}).toLatin1();
            for (int i = 0; i < kSensors; ++i)
                text += ',' + QByteArray::number(double(j % 1000) + i / 100.0, 'f', 2);
            text += "\r\n";
        }
        chunks.push_back(text);
    }
    // Only the WriteStoreData calls are timed; the chunk text was all built beforehand.
    double writeText = 0;
    {
        auto s = openStore(dir);
        QElapsedTimer t;
        t.start();
        for (const QByteArray& c : chunks) {
            StoreDataBuffer b;
            b.Text = c;
            QString err, log;
            if (!s->WriteStoreData(QStringLiteral("BENCH"), QString(), err, log, b)) {
                std::fprintf(stderr, "text write: %s\n", qPrintable(err));
                return 1;
            }
        }
        writeText = seconds(t);
    }
    double writeTextBase = 0;
    {
        const QString basePath = dir + QStringLiteral("/BASE.DAT");
        QFile::copy(path, basePath);
        const int fd = ::open(QFile::encodeName(basePath).constData(), O_RDWR);
        QElapsedTimer t;
        t.start();
        std::vector<float> rec(kSensors);
        // The baseline puts record data at 180 + 50 * 50 = 2680 bytes, with 200 bytes per record;
        // a row 600 s after start is index 2, so it goes at offset 3080.
        const off_t header = 180 + 50 * kSensors;
        for (const QByteArray& c : chunks) {
            // Skips the heading, parses the date with sscanf, jumps to the first comma, then reads
            // each value with strtof starting one character past the previous end, and finally
            // steps past the row's '\n'.
            const char* p = c.constData() + heading.size();
            const char* end = c.constData() + c.size();
            while (p < end) {
                int mo, d, y, h, mi, se;
                std::sscanf(p, "%d/%d/%d %d:%d:%d", &mo, &d, &y, &h, &mi, &se);
                const qint32 when = EncodeSecondsTime(y, mo, d, h, mi, se);
                p = std::strchr(p, ',');
                for (int i = 0; i < kSensors; ++i) {
                    char* next = nullptr;
                    rec[size_t(i)] = std::strtof(p + 1, &next);
                    p = next;
                }
                p = std::strchr(p, '\n') + 1;
                const off_t pos = header + off_t(when - start) / kInterval * kSensors * 4;
                if (::pwrite(fd, rec.data(), kSensors * 4, pos) != kSensors * 4)
                    return 1;
            }
        }
        writeTextBase = seconds(t);
        ::close(fd);
        QFile::remove(basePath);
    }

    // ---- Text reads in continued 4096-byte portions and in 60000-byte reads.
    const QString end = FormatText("%j", {qint32(start + (records - 1) * kInterval)});
    auto s = openStore(dir);
    qint64 textBytes = 0;
    QElapsedTimer t;
    t.start();
    {
        QString from = FormatText("%j", {start});
        for (;;) {
            StoreDataBuffer b;
            // With Continued set, each call returns one portion. The loop stops when the reply
            // starts with "00"; otherwise the next call starts at the 19-character date and time
            // that the reply begins with.
            b.Continued = true;
            QString err, log;
            if (!s->ReadStoreData(QStringLiteral("BENCH"), from + QLatin1Char(',') + end, err, log,
                                  b)) {
                std::fprintf(stderr, "text read: %s\n", qPrintable(err));
                return 1;
            }
            textBytes += b.Text.size();
            if (b.Text.startsWith("00"))
                break;
            from = QString::fromLatin1(b.Text.left(19));
        }
    }
    const double read4096 = seconds(t);
    t.restart();
    {
        qint32 from = start;
        for (;;) {
            StoreDataBuffer b;
            b.Bare = false;
            QString err, log;
            if (!s->ReadStoreData(QStringLiteral("BENCH"),
                                  FormatText("%j", {from}) + QLatin1Char(',') + end, err, log, b))
                return 1;
            // The caller goes on after the last row it got.
            const qsizetype lastRow = b.Text.lastIndexOf("\r\n", b.Text.size() - 3) + 2;
            qint32 last = 0;
            ScanText(QString::fromLatin1(b.Text.mid(lastRow, 19)), "%J", {&last});
            // Stops once the log holds no newline; otherwise the next read starts one interval
            // after the last row received, so no row is read twice.
            if (!log.contains(QLatin1Char('\n')))
                break;
            from = last + kInterval;
        }
    }
    const double read60000 = seconds(t);
    // Baseline: pread of the records and snprintf of the same rows.
    auto baselineText = [&](size_t portion) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        std::vector<char> out(portion + 4096);
        std::vector<float> v(kSensors);
        const off_t header = 180 + 50 * kSensors;
        QElapsedTimer bt;
        bt.start();
        size_t n = 0;
        volatile size_t sink = 0;
        for (qint64 k = 0; k < records; ++k) {
            if (::pread(fd, v.data(), kSensors * 4, header + off_t(k) * kSensors * 4) !=
                kSensors * 4)
                break;
            baselineRow(out.data(), n, qint32(start + k * kInterval), v.data());
            if (n >= portion) {
                sink = sink + n;
                n = 0;
            }
        }
        ::close(fd);
        return seconds(bt);
    };
    const double base4096 = baselineText(4096);
    const double base60000 = baselineText(60000);

    // ---- Binary reads: the whole year in continued calls.
    t.restart();
    qint64 binaryBytes = 0;
    {
        QString from = FormatText("%j", {start});
        for (;;) {
            StoreDataBuffer b;
            b.Binary = true;
            QString err, log;
            if (!s->ReadStoreData(QStringLiteral("BENCH"), from + QLatin1Char(',') + end, err, log,
                                  b))
                return 1;
            // The first 4 bytes of each reply are a time tag, and the rest is counted as data. A
            // tag of 0 ends the loop; any other tag is where the next call starts.
            binaryBytes += b.Length - 4;
            qint32 tag = 0;
            std::memcpy(&tag, b.Text.constData(), 4);
            if (tag == 0)
                break;
            from = FormatText("%j", {tag});
        }
    }
    const double readBinary = seconds(t);
    double readBinaryBase = 0;
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        std::vector<char> buf(4096);
        // Whole records only: 4096 / 200 = 20 records, so 4000-byte reads.
        const int block = 4096 / (kSensors * 4) * (kSensors * 4);
        QElapsedTimer bt;
        bt.start();
        // Reads the same number of data bytes the store returned, in 4000-byte steps from the
        // header offset.
        for (qint64 at = 0; at < binaryBytes; at += block)
            if (::pread(fd, buf.data(), size_t(block), 180 + 50 * kSensors + at) < 0)
                return 1;
        readBinaryBase = seconds(bt);
        ::close(fd);
    }

    // ---- Binary writes: 1000 values a call (20 records), flushed to disk.
    QByteArray values;
    // 1000 comma-separated values, 0.00, 0.25 and so on up to 249.75; at 50 sensors that fills 20
    // records.
    for (int i = 0; i < 1000; ++i)
        values += QByteArray::number(i / 4.0, 'f', 2) + ',';
    values.chop(1);
    // Example: 105,120 * 50 / 1000 = 5256 calls, capped at 2000. Each call starts 20 records (6000
    // s) after the previous one, so the calls do not overlap.
    const int binaryCalls = int(std::min<qint64>(records * kSensors / 1000, 2000));
    t.restart();
    for (int c = 0; c < binaryCalls; ++c) {
        StoreDataBuffer b;
        b.Binary = true;
        b.Text = values;
        QString err, log;
        if (!s->WriteStoreData(QStringLiteral("BENCH"),
                               FormatText("%j", {qint32(start + c * 20 * kInterval)}), err, log,
                               b)) {
            std::fprintf(stderr, "binary write: %s\n", qPrintable(err));
            return 1;
        }
    }
    const double writeBinary = seconds(t);
    double writeBinaryBase = 0, writeBinaryBareBase = 0;
    {
        const QString basePath = dir + QStringLiteral("/BASE.DAT");
        QFile::copy(path, basePath);
        const int fd = ::open(QFile::encodeName(basePath).constData(), O_RDWR);
        // Each baseline write is 1000 floats (4000 bytes) at consecutive offsets. The first loop
        // syncs after every write, matching the store's flushing; the second loop repeats the
        // writes without syncing.
        std::vector<float> block(1000, 1.5f);
        QElapsedTimer bt;
        bt.start();
        for (int c = 0; c < binaryCalls; ++c) {
            if (::pwrite(fd, block.data(), 4000, 180 + 50 * kSensors + off_t(c) * 4000) != 4000)
                return 1;
            ::fdatasync(fd);
        }
        writeBinaryBase = seconds(bt);
        bt.restart();
        for (int c = 0; c < binaryCalls; ++c)
            if (::pwrite(fd, block.data(), 4000, 180 + 50 * kSensors + off_t(c) * 4000) != 4000)
                return 1;
        writeBinaryBareBase = seconds(bt);
        ::close(fd);
        QFile::remove(basePath);
    }

    // ---- Export of 65,001 rows of 10 sensors beside one save of the same workbook.
    QString sensors;
    for (int i = 0; i < 10; ++i)
        sensors += QStringLiteral(",ST.S%1").arg(i);
    // end is start + 65000 intervals, so the inclusive range covers records 0 to 65,000, which is
    // 65,001 rows. The request appends the interval, the ten sensor names and the ">bench|X!R1C1"
    // target.
    const QString exportEnd = FormatText("%j", {qint32(start + 65000 * kInterval)});
    t.restart();
    {
        StoreDataBuffer b;
        b.Bare = true;
        QString err, log;
        if (!s->ReadStoreData(QStringLiteral("BENCH"),
                              FormatText("%j", {start}) + QLatin1Char(',') + exportEnd +
                                  QStringLiteral(",00:05:00") + sensors + QStringLiteral(">bench|X!R1C1"),
                              err, log, b)) {
            std::fprintf(stderr, "export: %s\n", qPrintable(err));
            return 1;
        }
    }
    const double exportTime = seconds(t);
    t.restart();
    {
        TDataFile f(path);
        f.OpenReadOnly();
        TXlsxWriter w(dir + QStringLiteral("/Y.xlsx"));
        w.AddSheet(QStringLiteral("Y"));
        std::vector<float> v(kSensors);
        int row = 1, sheet = 1;
        w.BeginRow(row++);
        w.Text(1, QStringLiteral("Date/Time"));
        for (int i = 0; i < 10; ++i)
            w.Text(2 + i, QStringLiteral("ST.S%1").arg(i));
        w.EndRow();
        // The heading takes row 1, so data records 0 to 64,998 fill rows 2 to 65,000. Record
        // 64,999 finds row at 65,001 and starts sheet "Y2" at row 1, so that sheet holds the last
        // two records.
        for (qint64 k = 0; k <= 65000; ++k) {
            if (row > 65000) {
                w.AddSheet(QStringLiteral("Y%1").arg(++sheet));
                row = 1;
            }
            f.ReadRecord(qint32(start + k * kInterval), v.data());
            w.BeginRow(row++);
            // Each row takes its time from TagTime of the record time and its values as "%1.*r"
            // text with precision 2, matching the export's rows.
            w.Text(1, FormatText("%j", {f.TagTime(qint32(start + k * kInterval))}));
            for (int i = 0; i < 10; ++i)
                w.Number(2 + i, FormatText("%1.*r", {2, double(v[size_t(i)])}));
            w.EndRow();
        }
        if (!w.Close())
            return 1;
    }
    const double exportBase = seconds(t);

    // The 4096-byte text read figure covers this many megabytes of text.
    std::printf("text read: %.1f MB of text\n", double(textBytes) / 1e6);
    figure("text read, 4096-byte portions", read4096, base4096, 3);
    figure("text read, 60000-byte reads", read60000, base60000, 3);
    figure("binary read, 4096-byte blocks", readBinary, readBinaryBase, 2);
    figure("text write, one record a row", writeText, writeTextBase, 3);
    figure("binary write, 1000 values a call", writeBinary, writeBinaryBase, 2);
    std::printf("  (pwrite alone, without flushing to disk: %.3f s)\n", writeBinaryBareBase);
    figure("export, 65,001 rows x 10 sensors", exportTime, exportBase, 3);
    return 0;
}
