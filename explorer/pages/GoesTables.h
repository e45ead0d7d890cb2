#pragma once
// The two keyed tables of the satellite pages: the channel table ("Channel,"
// + channel holds the channel's message format) and the demodulator table
// ("DEMOD," + number holds channel, location, baud and threshold).
//
// The pages hold their rows as fields and only show them as fixed-width
// lines ("%8p %25p" and "%7p %8p %6p %9p %15p %p"): a save writes the
// fields, never a text split back out of a line (a DSR DRGS channel longer
// than its column would be cut).
//
// A save sends the whole table change as one batch (setup/SetupBatch.h):
// the keys read at the load that no row keeps are deleted, the rows are
// written, and the page's records put, all or nothing. Keys another client
// added since the load stay.

#include "setup/SetupBatch.h"
#include "setup/SetupServer.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qv {

struct ChannelRow {
    QString channel; // left-padded with "0" to 3 characters
    QString format;
    friend bool operator==(const ChannelRow&, const ChannelRow&) = default;
};

struct DemodRow {
    QString number;   // the key's number as typed ("03" for a DDRGS)
    QString channel;  // left-padded with "0" to 3 characters
    QString location; // "E", "W" or "C"
    QString baud;     // left-padded with "0" to 4 characters ("0300")
    QString format;
    QString threshold;
    friend bool operator==(const DemodRow&, const DemodRow&) = default;
};

// "GOESTimed", "GOESRandom", "ARGOS", "INTLTimed", "INTLRandom".
QStringList ChannelFormats();
// "E", "W", "C".
QStringList DemodLocations();
// "100", "300", "1200".
QStringList DemodBauds();
// The position of `text` in `list` without regard to (ASCII) case; -1 when absent.
int ListPosition(const QStringList& list, const QString& text);

// `text` left-padded with `fill` to `width` characters (never cut).
QString PadLeft(const QString& text, int width, QChar fill = u'0');
// Trailing characters below 33 removed.
QString TrimRight(const QString& text);

// The shown lines.
QString ChannelRowText(const ChannelRow& row);
QString DemodRowText(const DemodRow& row);

// A channel or threshold that a key path or a comma list cannot carry: a
// comma, "=" (channels), a control character, or nothing at all (channels).
bool IsStorableChannel(const QString& channel);
bool IsStorableThreshold(const QString& threshold);

// The keys of a table as the server lists them ("-CHANNEL,*", "-DEMOD,*");
// none for "ERROR", an empty answer or a failed read.
QStringList TableKeys(IQVSetupCom& server, const QString& listPath);

// Reads the channel table: the keys (unchanged) and one row per key.
void ReadChannelTable(IQVSetupCom& server, QStringList& keys, QList<ChannelRow>& rows);
// Reads the demodulator table: the keys (unchanged) and one row per key.
void ReadDemodTable(IQVSetupCom& server, QStringList& keys, QList<DemodRow>& rows);

// The channel table's part of a save: deletes of the loaded keys that no row
// keeps, then one write per row.
void AddChannelTable(SetupBatch& batch, const QStringList& loadedKeys, const QList<ChannelRow>& rows);
// The demodulator table's part: deletes of the loaded keys no row keeps,
// then per row its demodulator key and its channel's format.
void AddDemodTable(SetupBatch& batch, const QStringList& loadedKeys, const QList<DemodRow>& rows);

} // namespace qv
