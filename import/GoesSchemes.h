#pragma once
// GOES message decoding lines and the small GOES routines on the setup
// server: channel kinds and demodulator entries.
//
// A decoding line is a comma text of 15 fields (kind, format, block ID,
// bounds, blanks to skip, position, next, amount, interval, offset, next
// scheme, scheme name, roundoff, size); T4700Setup::BuildSchemes writes them
// and SchemeFromLine turns one into a TSensorDecodeSetup.

#include "setup/Records.h"
#include "setup/SetupServer.h"

#include <QString>

#include <optional>

namespace qv {

// The fields of one decoding line as the builder made them: what scanning
// the line gives back, without the scan.
struct SchemeFields {
    QString topic, format, blockId;
    qint32 bound1 = 0, bound2 = 0;
    quint16 skip = 0;
    qint32 pos = 0, next = 0;
    quint16 amount = 0;
    std::optional<qint32> interval, offset, roundoff; // seconds; empty field: none
    std::optional<quint16> size;
    QString more, name;
};

// The record of a line's fields; the same as SchemeFromLine of the line.
TSensorDecodeSetup SchemeFromFields(const SchemeFields& f, const QString& station,
                                    const QString& listName);

// The decoding scheme of one line for a station. The record starts from the
// defaults of kind "GOESTIMED"; the line's fields fill it, the next link
// becomes kind:station:name, and the scheme is active.
TSensorDecodeSetup SchemeFromLine(const QString& line, const QString& station,
                                  const QString& listName);

// Channel text trimmed of characters below 33 on both ends.
QString TrimChannel(const QString& channel);

// Registers the kind of a GOES channel ("Channel," + channel). An empty kind
// is "GOESTimed" for channels up to 100 and "GOESRandom" above. False on any
// failure (a channel that is not a number with an empty kind among them).
bool WriteChannelKind(IQVSetupCom& server, const QString& channel, const QString& kind);
// The registered kind of a channel, or the kind its number implies.
QString ReadChannelKind(IQVSetupCom& server, const QString& channel);

struct DemodEntry {
    QString first = QStringLiteral("000");
    QString second = QStringLiteral("?");
    QString third = QStringLiteral("00");
    QString fourth = QStringLiteral("100");
    friend bool operator==(const DemodEntry&, const DemodEntry&) = default;
};

// "DEMOD," + number: first, second, fourth and third value.
bool WriteDemod(IQVSetupCom& server, const QString& number, const DemodEntry& entry);
DemodEntry ReadDemod(IQVSetupCom& server, const QString& number);

} // namespace qv
