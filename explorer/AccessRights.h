#pragma once
// Access rights of the current user: the set of flags made from a plain
// access code, the level name shown for a set, and the rule that enables the
// main window's commands.

#include <QString>
#include <QtGlobal>

namespace qv {

// Areas of a CUSTOM access code, digits 2 to 11 in this order.
enum class RightsArea : int {
    Stations = 0,
    Sensors,
    ComPorts,
    PollGroups,
    DataStorage,
    RtuServer,
    Decoder,
    Mux,
    Dds,
    SystemInit,
    Count_
};

class AccessRights {
public:
    AccessRights() = default;

    static AccessRights none();
    static AccessRights full();
    // Flags of a plain access code: level "1" FULL, "2" READ-ONLY, "3" CUSTOM
    // (one area per following digit, "1" full, "2" read-only), anything else NONE.
    static AccessRights fromCode(const QString& plainCode);

    bool isEmpty() const { return m_bits == 0; }
    bool hasNone() const { return m_bits & kNone; }
    bool hasFull() const { return m_bits & kFull; }
    bool hasReadOnly() const { return m_bits & kReadOnly; }
    bool areaFull(RightsArea a) const { return m_bits & areaFullBit(a); }
    bool areaReadOnly(RightsArea a) const { return m_bits & areaReadOnlyBit(a); }

    // "NONE", "FULL", "READ-ONLY" or "CUSTOM".
    QString levelName() const;

    // How a page of an area opens.
    enum class PageAccess { Closed, ReadOnly, Editable };
    PageAccess pageAccess(RightsArea a) const;
    // The Users page: editable with FULL only, read-only with any set that holds
    // neither FULL nor NONE, closed otherwise.
    PageAccess usersPageAccess() const;

    // True when the user may change things somewhere (FULL or a CUSTOM area
    // with full rights).
    bool mayEdit() const;

    friend bool operator==(const AccessRights&, const AccessRights&) = default;

private:
    static constexpr quint32 kNone = 1u << 0;
    static constexpr quint32 kFull = 1u << 1;
    static constexpr quint32 kReadOnly = 1u << 2;
    static quint32 areaFullBit(RightsArea a) { return 1u << (3 + 2 * int(a)); }
    static quint32 areaReadOnlyBit(RightsArea a) { return 1u << (4 + 2 * int(a)); }

    quint32 m_bits = 0;
};

// Level names by index, as the lists show them.
QString AccessLevelName(int index);

} // namespace qv
