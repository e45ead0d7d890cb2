#pragma once
// What the workbook and XML document stores share with each other: the
// quality setups that name their quality files, time tags, and the fields of
// a GOES quality line.

#include "setup/Records.h"
#include "setup/SetupServer.h"

#include <QString>

#include <optional>

namespace qv {

// The decoder and RTU polling server setups as the setup server has them
// (their defaults under the home directory when it does not answer).
void LoadQualitySetups(IQVSetupCom* setup, TDecoderSetup& decoder, TRTUServerSetup& rtu);

// A time tag read with "%J"; nullopt when it does not read.
std::optional<qint32> ReadTimeTag(const QString& timeTag);
// The time a stored record is filed under: its time tag, or now when the tag
// is empty; nullopt when the tag does not read.
std::optional<qint32> RecordTime(const QString& timeTag);

// `name` with its extension (in the last path component) replaced by `ext`
// (".XML"), or `ext` added when it has none.
QString ChangeExtension(const QString& name, const QString& ext);

// The fields of a GOES quality line: 29 comma-separated fields, the values
// at the odd positions 5 to 29.
struct GoesQualityFields {
    QString channel, address, failureCode, signalStrength, frequencyOffset, modulationIndex,
        dataQuality, spacecraft, uplinkStatus, messageLength, actualLength, parity, bufferEmpty;
};
// nullopt when the line does not scan; `address` then still receives the
// seventh field when there is one.
std::optional<GoesQualityFields> ScanGoesQuality(const QString& line, QString* address = nullptr);

} // namespace qv
