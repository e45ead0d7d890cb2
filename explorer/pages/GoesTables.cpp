/*
 * Holds the fixed choice lists, text helpers and the read and batch-write routines that the
 * satellite pages share for the channel and demodulator tables. A read lists a table's keys from
 * the server, then builds one row per key, padding channels and bauds. A write turns the loaded
 * keys and the current rows into deletes and writes on a SetupBatch. Both tables touch the
 * "Channel" keys, because a demodulator row also writes its channel's format.
 */
#include "explorer/pages/GoesTables.h"

#include "import/GoesSchemes.h"
#include "setup/Record.h"
#include "util/FormatText.h"

namespace qv {

QStringList ChannelFormats() {
    return {QStringLiteral("GOESTimed"), QStringLiteral("GOESRandom"), QStringLiteral("ARGOS"),
            QStringLiteral("INTLTimed"), QStringLiteral("INTLRandom")};
}

QStringList DemodLocations() { return {QStringLiteral("E"), QStringLiteral("W"), QStringLiteral("C")}; }

QStringList DemodBauds() { return {QStringLiteral("100"), QStringLiteral("300"), QStringLiteral("1200")}; }

int ListPosition(const QStringList& list, const QString& text) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (KeyEquals(list.at(i), text))
            return int(i);
    return -1;
}

QString PadLeft(const QString& text, int width, QChar fill) {
    // PadLeft("7", 3) gives "007"; a text already at or over the width comes back whole.
    if (text.size() >= width)
        return text;
    return QString(width - text.size(), fill) + text;
}

QString TrimRight(const QString& text) {
    qsizetype e = text.size();
    // Strips spaces, tabs and other control characters from the end only: " ab \t" gives " ab".
    while (e > 0 && text.at(e - 1).unicode() < 33)
        --e;
    return text.left(e);
}

QString ChannelRowText(const ChannelRow& row) {
    return FormatText("%8p %25p", {row.channel, row.format});
}

QString DemodRowText(const DemodRow& row) {
    return FormatText("%7p %8p %6p %9p %15p %p",
                      {row.number, row.channel, row.location, row.baud, row.format, row.threshold});
}

namespace {
bool HasControl(const QString& s) {
    for (QChar c : s)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}
} // namespace

bool IsStorableChannel(const QString& channel) {
    // Equality with the trimmed text rejects leading or trailing blanks, so " 05" fails even
    // though it has content.
    return !channel.trimmed().isEmpty() && channel == channel.trimmed() && !channel.contains(u',') &&
           !channel.contains(u'=') && !HasControl(channel);
}

bool IsStorableThreshold(const QString& threshold) {
    // An empty threshold is allowed, unlike an empty channel.
    return !threshold.contains(u',') && !HasControl(threshold);
}

QStringList TableKeys(IQVSetupCom& server, const QString& listPath) {
    const Result<QString> v = server.GetValue(listPath);
    QStringList keys;
    if (!v.ok() || v->isEmpty() || *v == QLatin1String("ERROR"))
        return keys;
    const QString& text = *v;
    // ScanText counts from 1 and advances pos past each "%P" item. Empty items are skipped, and a
    // scan that does not move pos ends the loop, so malformed text cannot loop forever.
    int pos = 1;
    while (pos <= text.size()) {
        QString key;
        const int before = pos;
        ScanText(text, pos, "%P", {&key});
        if (!key.isEmpty())
            keys.append(key);
        if (pos <= before)
            break;
    }
    return keys;
}

void ReadChannelTable(IQVSetupCom& server, QStringList& keys, QList<ChannelRow>& rows) {
    keys = TableKeys(server, QStringLiteral("-CHANNEL,*"));
    rows.clear();
    for (const QString& key : std::as_const(keys))
        rows.append(ChannelRow{PadLeft(key, 3), ReadChannelKind(server, key)});
}

void ReadDemodTable(IQVSetupCom& server, QStringList& keys, QList<DemodRow>& rows) {
    keys = TableKeys(server, QStringLiteral("-DEMOD,*"));
    rows.clear();
    for (const QString& key : std::as_const(keys)) {
        const DemodEntry e = ReadDemod(server, key);
        DemodRow r;
        r.number = key;
        r.channel = e.first;
        r.location = e.second;
        r.threshold = e.third;
        // The baud is padded to four characters: "300" gives "0300".
        r.baud = PadLeft(e.fourth, 4);
        r.format = ReadChannelKind(server, e.first);
        rows.append(r);
    }
}

void AddChannelTable(SetupBatch& batch, const QStringList& loadedKeys, const QList<ChannelRow>& rows) {
    // A loaded key counts as kept when any row's channel matches it; all deletes are queued before
    // any write.
    for (const QString& key : loadedKeys) {
        bool kept = false;
        for (const ChannelRow& r : rows)
            kept = kept || KeyEquals(r.channel, key);
        if (!kept)
            batch.deleteKey(QStringLiteral("Channel"), key);
    }
    for (const ChannelRow& r : rows)
        batch.writeKey(QStringLiteral("Channel"), r.channel, r.format);
}

void AddDemodTable(SetupBatch& batch, const QStringList& loadedKeys, const QList<DemodRow>& rows) {
    for (const QString& key : loadedKeys) {
        bool kept = false;
        for (const DemodRow& r : rows)
            kept = kept || KeyEquals(r.number, key);
        if (!kept)
            batch.deleteKey(QStringLiteral("DEMOD"), key);
    }
    for (const DemodRow& r : rows) {
        // First, second, fourth and third value: channel, location, baud, threshold.
        batch.writeKey(QStringLiteral("DEMOD"), r.number,
                       FormatText("%P%P%P%P", {r.channel, r.location, r.baud, r.threshold}));
        // A channel used by several demodulator rows gets one format write per row.
        batch.writeKey(QStringLiteral("Channel"), r.channel, r.format);
    }
}

} // namespace qv
