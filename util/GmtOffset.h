#pragma once
// This machine's offset from GMT as the decoder and DDS pages show it: the
// whole hours that GMT is ahead of local time at the current instant
// (daylight time included while it applies), rounded to the nearest hour
// with halves to even (Kolkata, 5:30 ahead of GMT, gives -6; St John's in
// January, 3:30 behind, gives 4).
//
// The zone and the instant are seams: tests install a zone with
// setGmtOffsetZone, and the instant comes from qv::clock().

#include <QDateTime>
#include <QTimeZone>

namespace qv {

// The offset for a zone at an instant.
int GmtOffsetHours(const QTimeZone& zone, const QDateTime& instant);
// The offset of the machine's zone now.
int MachineGmtOffsetHours();
// Installs the zone MachineGmtOffsetHours uses; an invalid zone restores the
// system's.
void setGmtOffsetZone(const QTimeZone& zone);

} // namespace qv
