#pragma once
// The descriptor-table machinery behind every setup record.
//
// Each record type R (TStationSetup, TSensorSetup, ...) is a plain struct
// with one member per field, plus a table of FieldDef<R> in exchange order.
// The table drives, generically:
//   - the exchanged array: one QVariant per field, in table order, with the
//     wire type of the field (QString, bool, uchar, ushort, int, double);
//   - the key-path view: each field's key within the record's section and its
//     text form (what GetValue answers and SetValue accepts).

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <span>
#include <variant>

namespace qv {

// Wire / storage type of a field.
enum class FieldType : quint8 { Text, Bool, Byte, UInt16, Int32, Float };

// Text form of a field in the key-path view.
enum class TextForm : quint8 {
    Plain,    // text as is; integers in decimal; floats in shortest round-trip form
    YesNo,    // booleans: "YES" / "NO" (read back with the "%b" keywords)
    Index,    // byte index: the upper-case name of its table entry; decimal past the table
    Duration, // signed seconds as "hh:mm:ss" ("-" first when negative; hours not limited)
    Time,     // SecondsTime as "MM/DD/YYYY hh:mm:ss"; decimal when negative
};

// An index table: names by index, position 0 first.
struct IndexTable {
    std::span<const char* const> names;
};

template <class R>
using FieldMember = std::variant<QString R::*, bool R::*, quint8 R::*, quint16 R::*, qint32 R::*,
                                 float R::*>;

template <class R>
struct FieldDef {
    const char* name;      // field name in the record ("UnitId")
    FieldMember<R> member; // the struct member
    const char* key;       // key in the key-path view
    TextForm form;
    const IndexTable* table = nullptr; // for TextForm::Index
    const char* alias = nullptr;       // a second key that reaches the same field
};

template <class R>
constexpr FieldType fieldTypeOf(const FieldMember<R>& m) {
    return static_cast<FieldType>(m.index());
}

// ---- Generic, type-erased helpers on single values (Record.cpp) ----

// Converts one array element to a field type. False when it does not convert
// (null, a list, a text that is not a number, a number out of range).
bool ElementToText(const QVariant& v, QString& out);
bool ElementToBool(const QVariant& v, bool& out);
bool ElementToByte(const QVariant& v, quint8& out);
bool ElementToUInt16(const QVariant& v, quint16& out);
bool ElementToInt32(const QVariant& v, qint32& out);
bool ElementToFloat(const QVariant& v, float& out);

// Text form <-> value.
QString IntToText(qint64 v, TextForm form, const IndexTable* table);
bool TextToInt(const QString& text, TextForm form, const IndexTable* table, qint64 lo, qint64 hi,
               qint64& out);
QString BoolToText(bool v);
bool TextToBool(const QString& text, bool& out);
QString FloatToText(float v);
bool TextToFloat(const QString& text, float& out);

// ASCII-only case-insensitive equality of keys, sections and names.
bool KeyEquals(QStringView a, QStringView b);
bool KeyEquals(QStringView a, const char* b);

// ---- Per-record templates ----

template <class R>
QVariantList ToArray(const R& rec) {
    QVariantList out;
    const auto& fields = R::fields();
    out.reserve(qsizetype(fields.size()));
    for (const auto& f : fields) {
        std::visit(
            [&](auto mp) {
                using T = std::remove_cvref_t<decltype(rec.*mp)>;
                if constexpr (std::is_same_v<T, float>)
                    out.append(QVariant(double(rec.*mp)));
                else
                    out.append(QVariant::fromValue(rec.*mp));
            },
            f.member);
    }
    return out;
}

// Reads an exchanged array into `out`, all or nothing: `out` is changed only
// when every element the record needs is present and converts. Elements past
// the last one are ignored. A null or non-list variant fails. `why`, when
// given, receives the reason of a failure.
template <class R>
bool FromArray(const QVariant& array, R& out, QString* why) {
    auto fail = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (array.isNull() || !array.isValid())
        return fail(QStringLiteral("no record (null)"));
    if (array.metaType().id() != QMetaType::QVariantList)
        return fail(QStringLiteral("the record is not an array"));
    const QVariantList list = array.toList();
    const auto& fields = R::fields();
    if (list.size() < qsizetype(fields.size()))
        return fail(QStringLiteral("the array has %1 elements; %2 are needed")
                        .arg(list.size())
                        .arg(fields.size()));
    R fresh = out;
    for (size_t i = 0; i < fields.size(); ++i) {
        const QVariant& e = list.at(qsizetype(i));
        bool ok = std::visit(
            [&](auto mp) {
                using T = std::remove_cvref_t<decltype(fresh.*mp)>;
                if constexpr (std::is_same_v<T, QString>)
                    return ElementToText(e, fresh.*mp);
                else if constexpr (std::is_same_v<T, bool>)
                    return ElementToBool(e, fresh.*mp);
                else if constexpr (std::is_same_v<T, quint8>)
                    return ElementToByte(e, fresh.*mp);
                else if constexpr (std::is_same_v<T, quint16>)
                    return ElementToUInt16(e, fresh.*mp);
                else if constexpr (std::is_same_v<T, qint32>)
                    return ElementToInt32(e, fresh.*mp);
                else
                    return ElementToFloat(e, fresh.*mp);
            },
            fields[i].member);
        if (!ok)
            return fail(QStringLiteral("element %1 (%2) does not convert")
                            .arg(i)
                            .arg(QLatin1String(fields[i].name)));
    }
    out = std::move(fresh);
    if (why)
        why->clear();
    return true;
}

template <class R>
bool FromArray(const QVariant& array, R& out) {
    return FromArray(array, out, static_cast<QString*>(nullptr));
}

// Index of the field that `key` names in the record's section (key or alias,
// case ignored), or -1.
template <class R>
int FieldIndexByKey(QStringView key) {
    const auto& fields = R::fields();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (KeyEquals(key, fields[i].key) || (fields[i].alias && KeyEquals(key, fields[i].alias)))
            return int(i);
    }
    return -1;
}

// The text form of field `index`.
template <class R>
QString FieldText(const R& rec, int index) {
    const auto& f = R::fields()[size_t(index)];
    return std::visit(
        [&](auto mp) -> QString {
            using T = std::remove_cvref_t<decltype(rec.*mp)>;
            if constexpr (std::is_same_v<T, QString>)
                return rec.*mp;
            else if constexpr (std::is_same_v<T, bool>)
                return BoolToText(rec.*mp);
            else if constexpr (std::is_same_v<T, float>)
                return FloatToText(rec.*mp);
            else
                return IntToText(qint64(rec.*mp), f.form, f.table);
        },
        f.member);
}

// Sets field `index` from its text form. False (field unchanged) when the
// text does not read as the field's type and form.
template <class R>
bool SetFieldText(R& rec, int index, const QString& text) {
    const auto& f = R::fields()[size_t(index)];
    return std::visit(
        [&](auto mp) -> bool {
            using T = std::remove_cvref_t<decltype(rec.*mp)>;
            if constexpr (std::is_same_v<T, QString>) {
                rec.*mp = text;
                return true;
            } else if constexpr (std::is_same_v<T, bool>) {
                return TextToBool(text, rec.*mp);
            } else if constexpr (std::is_same_v<T, float>) {
                return TextToFloat(text, rec.*mp);
            } else {
                qint64 v = 0;
                constexpr qint64 lo = std::numeric_limits<T>::min();
                constexpr qint64 hi = std::numeric_limits<T>::max();
                if (!TextToInt(text, f.form, f.table, lo, hi, v))
                    return false;
                rec.*mp = T(v);
                return true;
            }
        },
        f.member);
}

} // namespace qv
