#pragma once
// A sensor record held as the fields that differ from the default sensor.
//
// A large setup holds hundreds of thousands of sensors, most of whose 75
// fields stay at their defaults. The store keeps each sensor as the short
// list of its changed fields, in field order, against one default record
// shared by every sensor. The station, sensor name and tag name fields
// default to the sensor's own station and name (as DefaultSensor builds
// them), so they are not held while they follow them.

#include "setup/Records.h"

#include <QString>
#include <QStringView>
#include <vector>

namespace qv {

class CompactSensor {
public:
    // The whole record of the sensor `name` of `station`.
    TSensorSetup expand(const QString& station, const QString& name) const;
    // Holds `rec`, a record of the sensor `name` of `station`.
    void assign(const TSensorSetup& rec, const QString& station, const QString& name);

    // Sets field `index` from its text form (as a settings file holds it).
    // False, with nothing changed, when the text does not read as the field.
    bool setText(int index, const QString& text, const QString& station, const QString& name);
    // The text form of field `index`.
    QString text(int index, const QString& station, const QString& name) const;
    // Whether field `index` differs from its default.
    bool differs(int index) const;

    // The fields that differ from their defaults, in field order: fn(index, text).
    template <class F>
    void forEachChanged(F fn) const {
        for (const Slot& s : m_slots)
            fn(int(s.field), slotText(s));
    }
    qsizetype changedCount() const { return qsizetype(m_slots.size()); }

    // Gives back room kept for fields to come (a load holds each sensor's
    // fields in no more room than they need).
    void squeeze() { m_slots.shrink_to_fit(); }

    // The station was renamed: the station field takes the new name.
    void stationRenamed();

    friend bool operator==(const CompactSensor&, const CompactSensor&) = default;

private:
    // One changed field: a text, or a number's bits (a float's as they
    // stand, so -0 and NaN come back exactly).
    struct Slot {
        quint8 field = 0;
        quint32 bits = 0;
        QString text;
        friend bool operator==(const Slot&, const Slot&) = default;
    };
    static QString slotText(const Slot& s);
    // Holds `slot` for its field, or drops the field's slot when the value
    // is the default.
    void put(Slot&& slot, bool isDefault);
    const Slot* find(int index) const;

    std::vector<Slot> m_slots; // sorted by field
};

// The default sensor every compact sensor is held against (station and
// names empty).
const TSensorSetup& SharedDefaultSensor();

} // namespace qv
