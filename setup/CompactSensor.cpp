/*
 * Stores a sensor record as a sorted vector of slots, one for each field that differs from a
 * single shared default record, and rebuilds or edits that record on demand. Every operation walks
 * TSensorSetup::fields(), a table of member pointers held in a variant. std::visit picks a branch
 * by field type: text fields keep their string, and all other fields keep a 32-bit pattern made by
 * toBits and read back by fromBits. The station, sensor name and tag name fields are compared
 * against the station and name the caller passes in, not against the shared default, so callers
 * must pass the same station and name to assign, setText, text and expand. put and assign keep
 * m_slots sorted by field index with at most one slot per field, which the binary search in find
 * relies on.
 */
#include "setup/CompactSensor.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

using Member = FieldMember<TSensorSetup>;

// Packs a value into 32 bits. A float keeps its exact bit pattern, so -0.0 (0x80000000) and a NaN
// stay distinct from 0.0 and compare equal only to the same bits. Integers and bools convert
// directly.
template <class T>
quint32 toBits(T v) {
    if constexpr (std::is_same_v<T, float>) {
        quint32 b = 0;
        std::memcpy(&b, &v, sizeof b);
        return b;
    } else {
        return quint32(v);
    }
}

// Undoes toBits. A bool reads as true for any non-zero pattern, and other types convert back from
// the stored bits.
template <class T>
T fromBits(quint32 b) {
    if constexpr (std::is_same_v<T, float>) {
        float f = 0;
        std::memcpy(&f, &b, sizeof f);
        return f;
    } else if constexpr (std::is_same_v<T, bool>) {
        return b != 0;
    } else {
        return T(b);
    }
}

// Finds the position of a text member in fields() by comparing member pointers. Returns -1 when no
// text entry holds it, a value no real field index can equal.
int indexOf(QString TSensorSetup::*member) {
    const auto& fields = TSensorSetup::fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (const auto* mp = std::get_if<QString TSensorSetup::*>(&fields[i].member);
            mp && *mp == member)
            return int(i);
    }
    return -1;
}

// The fields whose default is the sensor's own station or name.
struct NameFields {
    int station = indexOf(&TSensorSetup::StationId);
    int sensor = indexOf(&TSensorSetup::SensorName);
    int tag = indexOf(&TSensorSetup::TagName);
};

// The three lookups over fields() run once, on first use, because the result is a function-local
// static.
const NameFields& names() {
    static const NameFields n;
    return n;
}

// The default text of a text field of the sensor `name` of `station`.
const QString& defaultText(int index, QString TSensorSetup::*mp, const QString& station,
                           const QString& name) {
    // The station field defaults to the passed station, and the sensor and tag fields default to
    // the passed name. Every other text field takes the shared default's value. The result is a
    // reference, so the passed strings must outlive its use.
    const NameFields& n = names();
    if (index == n.station)
        return station;
    if (index == n.sensor || index == n.tag)
        return name;
    return SharedDefaultSensor().*mp;
}

} // namespace

const TSensorSetup& SharedDefaultSensor() {
    // Built once with an empty station and name, so its three name fields are empty; compact
    // sensors fill those from the caller instead.
    static const TSensorSetup def = DefaultSensor(QString(), QString());
    return def;
}

// Binary search on the field index. Returns null when the field has no slot, meaning it is at its
// default.
const CompactSensor::Slot* CompactSensor::find(int index) const {
    auto it = std::lower_bound(m_slots.begin(), m_slots.end(), index,
                               [](const Slot& s, int i) { return int(s.field) < i; });
    return it != m_slots.end() && int(it->field) == index ? &*it : nullptr;
}

// Keeps m_slots sorted and unique. A default value erases any existing slot; a changed value
// overwrites its slot in place or is inserted at its sorted position. Example: with slots for
// fields 3 and 9, putting field 5 inserts it between them.
void CompactSensor::put(Slot&& slot, bool isDefault) {
    auto it = std::lower_bound(m_slots.begin(), m_slots.end(), int(slot.field),
                               [](const Slot& s, int i) { return int(s.field) < i; });
    const bool have = it != m_slots.end() && it->field == slot.field;
    if (isDefault) {
        if (have)
            m_slots.erase(it);
    } else if (have) {
        *it = std::move(slot);
    } else {
        m_slots.insert(it, std::move(slot));
    }
}

// Starts from the shared default with the caller's station and name in the three name fields, then
// overlays each held slot, so a held station or name slot wins over the passed value.
TSensorSetup CompactSensor::expand(const QString& station, const QString& name) const {
    TSensorSetup r = SharedDefaultSensor();
    r.StationId = station;
    r.SensorName = name;
    r.TagName = name;
    const auto& fields = TSensorSetup::fields();
    for (const Slot& s : m_slots) {
        std::visit(
            [&](auto mp) {
                using T = std::remove_cvref_t<decltype(r.*mp)>;
                if constexpr (std::is_same_v<T, QString>)
                    r.*mp = s.text;
                else
                    r.*mp = fromBits<T>(s.bits);
            },
            fields[s.field].member);
    }
    return r;
}

// Rebuilds the slot list from scratch in field order, which leaves it sorted without any
// searching. Text fields are compared with defaultText and other fields by bit pattern with the
// shared default, so a value equal to its default leaves no slot.
void CompactSensor::assign(const TSensorSetup& rec, const QString& station, const QString& name) {
    const TSensorSetup& def = SharedDefaultSensor();
    const auto& fields = TSensorSetup::fields();
    std::vector<Slot> out;
    for (size_t i = 0; i < fields.size(); ++i) {
        std::visit(
            [&](auto mp) {
                using T = std::remove_cvref_t<decltype(rec.*mp)>;
                if constexpr (std::is_same_v<T, QString>) {
                    const QString& v = rec.*mp;
                    if (v != defaultText(int(i), mp, station, name))
                        out.push_back(Slot{quint8(i), 0, v});
                } else {
                    const quint32 b = toBits(rec.*mp);
                    if (b != toBits(def.*mp))
                        out.push_back(Slot{quint8(i), b, QString()});
                }
            },
            fields[i].member);
    }
    m_slots = std::move(out);
}

bool CompactSensor::setText(int index, const QString& text, const QString& station,
                            const QString& name) {
    // index must be a valid position in fields(); nothing here checks its range.
    const auto& f = TSensorSetup::fields()[size_t(index)];
    return std::visit(
        [&](auto mp) -> bool {
            using T = std::remove_cvref_t<decltype(SharedDefaultSensor().*mp)>;
            if constexpr (std::is_same_v<T, QString>) {
                // A text equal to its default text is stored as no slot at all.
                const bool isDefault = text == defaultText(index, mp, station, name);
                put(Slot{quint8(index), 0, isDefault ? QString() : text}, isDefault);
                return true;
            } else {
                // The field's own reading rules, on a record of its own.
                thread_local TSensorSetup scratch;
                // SetFieldText parses into a per-thread scratch record, and only the field at
                // index is read back, whatever earlier calls left in the rest. A parse failure
                // returns before put, so the slots stay unchanged.
                if (!SetFieldText(scratch, index, text))
                    return false;
                const quint32 b = toBits(scratch.*mp);
                // The parsed value is kept only when its bits differ from the default's.
                put(Slot{quint8(index), b, QString()}, b == toBits(SharedDefaultSensor().*mp));
                return true;
            }
        },
        f.member);
}

// Formats a slot's stored value with the field's own converter. Integers are widened to qint64 and
// passed with the field's form and table.
QString CompactSensor::slotText(const Slot& s) {
    const auto& f = TSensorSetup::fields()[s.field];
    return std::visit(
        [&](auto mp) -> QString {
            using T = std::remove_cvref_t<decltype(SharedDefaultSensor().*mp)>;
            if constexpr (std::is_same_v<T, QString>)
                return s.text;
            else if constexpr (std::is_same_v<T, bool>)
                return BoolToText(s.bits != 0);
            else if constexpr (std::is_same_v<T, float>)
                return FloatToText(fromBits<float>(s.bits));
            else
                return IntToText(qint64(fromBits<T>(s.bits)), f.form, f.table);
        },
        f.member);
}

// A held slot gives its own text. Otherwise text fields report their default text (the station or
// name for the three name fields), and other fields format the shared default's value.
QString CompactSensor::text(int index, const QString& station, const QString& name) const {
    if (const Slot* s = find(index))
        return slotText(*s);
    return std::visit(
        [&](auto mp) -> QString {
            using T = std::remove_cvref_t<decltype(SharedDefaultSensor().*mp)>;
            if constexpr (std::is_same_v<T, QString>)
                return defaultText(index, mp, station, name);
            else
                return FieldText(SharedDefaultSensor(), index);
        },
        TSensorSetup::fields()[size_t(index)].member);
}

// A field differs exactly when it has a slot, because put and assign never keep a slot equal to
// the default.
bool CompactSensor::differs(int index) const { return find(index) != nullptr; }

// Drops any held station slot so the field follows the station passed to later calls; remove_if
// keeps the remaining slots in order.
void CompactSensor::stationRenamed() {
    const int station = names().station;
    m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(),
                                 [&](const Slot& s) { return int(s.field) == station; }),
                  m_slots.end());
}

} // namespace qv
