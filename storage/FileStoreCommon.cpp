/*
 * Gathers helpers that read setups, time tags, file names and GOES quality lines.
 * LoadQualitySetups builds defaults under a home directory and then lets the setup server override
 * them. ReadTimeTag and RecordTime turn a time-tag string into seconds. ChangeExtension swaps a
 * file extension. ScanGoesQuality splits a quality line into its named fields.
 */
#include "storage/FileStoreCommon.h"

#include "util/DateTime.h"
#include "util/FormatText.h"
#include "util/MachineSettings.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace qv {

void LoadQualitySetups(IQVSetupCom* setup, TDecoderSetup& decoder, TRTUServerSetup& rtu) {
    // The home directory comes from machine settings, falls back to the user's home, and always
    // ends in a slash before the defaults are built from it.
    QString home = MachineSettings::value(u"Settings"_s, u"Home"_s).toString();
    if (home.isEmpty())
        home = QDir::homePath();
    if (!home.endsWith(u'/'))
        home += u'/';
    DefaultDecoder(decoder, home);
    DefaultRtuServer(rtu, home);
    // With a null setup, or a call that fails, the matching defaults stand; each setup is replaced
    // only by a successful answer.
    if (setup) {
        if (const auto r = setup->GetDecoderSetup(); r.ok())
            FromArray(*r, decoder);
        if (const auto r = setup->GetRTUServerSetup(); r.ok())
            FromArray(*r, rtu);
    }
}

std::optional<qint32> ReadTimeTag(const QString& timeTag) {
    qint32 t = 0;
    // A tag that does not scan, or scans to zero or less, gives nullopt.
    if (!ScanText(timeTag, "%J", {&t}) || t <= 0)
        return std::nullopt;
    return t;
}

std::optional<qint32> RecordTime(const QString& timeTag) {
    if (timeTag.isEmpty())
        return NowSeconds();
    return ReadTimeTag(timeTag);
}

QString ChangeExtension(const QString& name, const QString& ext) {
    // Either separator counts, and a dot counts only after the last one: "dir.v1/file" gives
    // "dir.v1/file.XML", while "a/b.txt" gives "a/b.XML".
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > slash)
        return name.left(dot) + ext;
    return name + ext;
}

std::optional<GoesQualityFields> ScanGoesQuality(const QString& line, QString* address) {
    // f is indexed by field position 1 to 29. The single-character fields 9, 17 and 19 go into
    // chars instead, so f[0], f[9], f[17] and f[19] stay unused.
    QString f[30];
    char failure = 0, quality = 0, craft = 0;
    const bool scanned = ScanText(
        line, "%P%P%P%P%P%P%P%P%C%P%P%P%P%P%P%P%C%P%C%P%P%P%P%P%P%P%P%P%p",
        {&f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &failure, &f[10], &f[11],
         &f[12], &f[13], &f[14], &f[15], &f[16], &quality, &f[18], &craft, &f[20], &f[21],
         &f[22], &f[23], &f[24], &f[25], &f[26], &f[27], &f[28], &f[29]});
    if (address) {
        if (scanned) {
            *address = f[7];
        } else {
            // A line too short for the full scan still yields its seventh field as the address
            // when at least seven fields scan.
            QString g[8];
            ScanText(line, "%P%P%P%P%P%P%P", {&g[1], &g[2], &g[3], &g[4], &g[5], &g[6], &g[7]});
            *address = g[7];
        }
    }
    if (!scanned)
        return std::nullopt;
    // A character field that scanned as zero becomes an empty string.
    auto one = [](char c) { return c ? QString(QLatin1Char(c)) : QString(); };
    GoesQualityFields q;
    q.channel = f[5];
    q.address = f[7];
    q.failureCode = one(failure);
    q.signalStrength = f[11];
    q.frequencyOffset = f[13];
    q.modulationIndex = f[15];
    q.dataQuality = one(quality);
    q.spacecraft = one(craft);
    q.uplinkStatus = f[21];
    q.messageLength = f[23];
    q.actualLength = f[25];
    q.parity = f[27];
    q.bufferEmpty = f[29];
    return q;
}

} // namespace qv
