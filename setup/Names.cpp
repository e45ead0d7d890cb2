/*
 * Implements the naming rules. CheckName scans every character for commas, colons and control
 * characters, then checks the ends, a leading quote and the reserved names, and returns the first
 * rule broken. refuse builds that error, and printable escapes control characters so the message
 * stays on one line. IsLaterSchemeKey and CheckSensorKeyCollision test for the scheme-key clash in
 * both directions, skipping the sensor's own old name during a rename.
 */
#include "setup/Names.h"

#include "setup/Record.h"

namespace qv {

namespace {

bool isControl(char16_t c) {
    // The C0 range, DEL and the C1 range, plus the Unicode line and paragraph separators.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool isBlank(QChar c) { return c.isSpace(); }

// The name as it can be shown inside a message: control characters appear
// as \xHH (or \uHHHH) so the message itself stays on one line.
QString printable(const QString& name) {
    QString out;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (isControl(u)) {
            if (u < 0x100)
                out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

Status refuse(NameKind kind, const QString& name, const QString& why) {
    return Error{QStringLiteral("%1 name \"%2\" %3").arg(NameKindText(kind), printable(name), why)};
}

} // namespace

QString NameKindText(NameKind kind) {
    switch (kind) {
    case NameKind::Station:
        return QStringLiteral("Station");
    case NameKind::Sensor:
        return QStringLiteral("Sensor");
    case NameKind::Port:
        return QStringLiteral("Port");
    case NameKind::PollGroup:
        return QStringLiteral("Poll group");
    case NameKind::DataStoreGroup:
        return QStringLiteral("Data store group");
    }
    return QStringLiteral("Item");
}

Status CheckName(NameKind kind, const QString& name) {
    if (name.isEmpty())
        return Error{QStringLiteral("%1 name cannot be empty.").arg(NameKindText(kind))};
    // The character scan runs before the end checks, so "A,B " is refused for its comma, not its
    // trailing blank.
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u',')
            return refuse(kind, name, QStringLiteral("cannot contain a comma."));
        if (u == u':')
            return refuse(kind, name, QStringLiteral("cannot contain a colon."));
        if (isControl(u))
            return refuse(kind, name, QStringLiteral("cannot contain control characters."));
    }
    // The empty check above makes front() and back() valid. isSpace also counts non-ASCII spaces
    // as blanks.
    if (isBlank(name.front()) || isBlank(name.back()))
        return refuse(kind, name, QStringLiteral("cannot begin or end with a blank."));
    if (name.front() == u'"' || name.front() == u'\'')
        return refuse(kind, name, QStringLiteral("cannot begin with a quote."));
    // An exact, case-sensitive compare: "error" is accepted.
    if (name == u"*" || name == u"ERROR")
        return refuse(kind, name, QStringLiteral("is reserved."));
    return {};
}

Status CheckStationName(const QString& name) { return CheckName(NameKind::Station, name); }
Status CheckSensorName(const QString& name) { return CheckName(NameKind::Sensor, name); }
Status CheckPortName(const QString& name) { return CheckName(NameKind::Port, name); }
Status CheckPollGroupName(const QString& name) { return CheckName(NameKind::PollGroup, name); }
Status CheckDataStoreGroupName(const QString& name) {
    return CheckName(NameKind::DataStoreGroup, name);
}

bool IsLaterSchemeKey(const QString& sensor, const QString& key) {
    const qsizetype n = sensor.size();
    // At least one digit must follow the dash, and the size test makes key.at(n) valid. Example:
    // sensor "FLOW" (n=4) and key "FLOW-12" pass; "FLOW-" has size 5, below 6, and fails.
    if (key.size() < n + 2 || key.at(n) != u'-')
        return false;
    if (!KeyEquals(QStringView(key).left(n), QStringView(sensor)))
        return false;
    for (qsizetype i = n + 1; i < key.size(); ++i) {
        const char16_t c = key.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

Status CheckSensorKeyCollision(const QString& name, const QStringList& others,
                               const QString& oldName) {
    for (const QString& other : others) {
        // While renaming, the sensor's own entry is skipped; otherwise renaming "FLOW" to "FLOW-1"
        // would collide with itself.
        if (!oldName.isEmpty() && KeyEquals(other, oldName))
            continue;
        if (IsLaterSchemeKey(other, name)) {
            return Error{QStringLiteral("Sensor name \"%1\" cannot be used: it is the key of a "
                                        "later decoding scheme of sensor \"%2\".")
                             .arg(printable(name), printable(other))};
        }
        // The reverse direction: renaming to "FLOW" while a sensor "FLOW-2" exists is refused.
        if (IsLaterSchemeKey(name, other)) {
            return Error{QStringLiteral("Sensor name \"%1\" cannot be used: the name of sensor "
                                        "\"%2\" is the key of one of its later decoding schemes.")
                             .arg(printable(name), printable(other))};
        }
    }
    return {};
}

Status CheckNewSensorName(const QString& name, const QStringList& others, const QString& oldName) {
    // The basic rules come first, so collision messages are only given for names that are
    // otherwise valid.
    if (Status s = CheckSensorName(name); !s)
        return s;
    return CheckSensorKeyCollision(name, others, oldName);
}

} // namespace qv
