/*
 * Result<T> holds either a value or an error text. Building it from a T fills the optional;
 * building it from an Error leaves the optional empty and keeps the message, so ok() only asks
 * whether a value is present. Result<void>, named Status, holds a flag that starts true and that
 * an Error turns false.
 */
#pragma once
// Result<T>: a value or an error text. Lower layers return these; they never
// show anything to the operator.

#include <QString>
#include <optional>
#include <utility>

namespace qv {

struct Error {
    QString message;
};

template <class T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error e) : m_error(std::move(e.message)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // These accessors dereference the optional unchecked, so call them only when ok() is true.
    const T& value() const& { return *m_value; }
    T& value() & { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    const T& operator*() const& { return *m_value; }
    const T* operator->() const { return &*m_value; }
    T valueOr(T def) const { return m_value ? *m_value : std::move(def); }
    const QString& error() const { return m_error; }

private:
    std::optional<T> m_value;
    QString m_error;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error e) : m_ok(false), m_error(std::move(e.message)) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString& error() const { return m_error; }

private:
    bool m_ok = true;
    QString m_error;
};

using Status = Result<void>;

} // namespace qv
