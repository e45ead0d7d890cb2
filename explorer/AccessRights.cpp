/*
 * Turns a plain access code into a 32-bit flag set and answers level names and page access from
 * it. Bit 0 is NONE, bit 1 FULL, bit 2 READ-ONLY, and each area then takes two bits: full at 3+2a,
 * read-only at 4+2a, so the ten areas reach bit 22.
 */
#include "explorer/AccessRights.h"

namespace qv {

AccessRights AccessRights::none() {
    AccessRights r;
    r.m_bits = kNone;
    return r;
}

AccessRights AccessRights::full() {
    AccessRights r;
    r.m_bits = kFull;
    return r;
}

AccessRights AccessRights::fromCode(const QString& code) {
    AccessRights r;
    const QChar level = code.isEmpty() ? QChar() : code.at(0);
    if (level == u'1') {
        r.m_bits = kFull;
    } else if (level == u'2') {
        r.m_bits = kReadOnly;
    } else if (level == u'3') {
        // Area i reads the digit at position i+1; a shorter code leaves the remaining areas
        // closed. For example, "312" makes Stations full and Sensors read-only.
        for (int i = 0; i < int(RightsArea::Count_); ++i) {
            const int pos = i + 1;
            if (pos >= code.size())
                break;
            const auto area = RightsArea(i);
            if (code.at(pos) == u'1')
                r.m_bits |= areaFullBit(area);
            else if (code.at(pos) == u'2')
                r.m_bits |= areaReadOnlyBit(area);
        }
    } else {
        r.m_bits = kNone;
    }
    return r;
}

QString AccessRights::levelName() const {
    // A "3" code with no area digit 1 or 2 sets no bit, so it reads NONE.
    if (isEmpty() || hasNone())
        return QStringLiteral("NONE");
    if (hasFull())
        return QStringLiteral("FULL");
    if (hasReadOnly())
        return QStringLiteral("READ-ONLY");
    return QStringLiteral("CUSTOM");
}

AccessRights::PageAccess AccessRights::pageAccess(RightsArea a) const {
    // A full area wins over a read-only level, and the read-only checks run only when no edit
    // right applies.
    if (hasFull() || areaFull(a))
        return PageAccess::Editable;
    if (hasReadOnly() || areaReadOnly(a))
        return PageAccess::ReadOnly;
    return PageAccess::Closed;
}

AccessRights::PageAccess AccessRights::usersPageAccess() const {
    if (hasFull())
        return PageAccess::Editable;
    if (!isEmpty() && !hasNone())
        return PageAccess::ReadOnly;
    return PageAccess::Closed;
}

bool AccessRights::mayEdit() const {
    if (hasFull())
        return true;
    // Read-only area bits never count here.
    for (int i = 0; i < int(RightsArea::Count_); ++i)
        if (areaFull(RightsArea(i)))
            return true;
    return false;
}

QString AccessLevelName(int index) {
    switch (index) {
    case 1: return QStringLiteral("FULL");
    case 2: return QStringLiteral("READ-ONLY");
    case 3: return QStringLiteral("CUSTOM");
    // Index 0 and any index outside 1 to 3 give NONE.
    default: return QStringLiteral("NONE");
    }
}

} // namespace qv
