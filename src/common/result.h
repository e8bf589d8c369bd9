#pragma once

// The one way a lower layer (the key store, the log, the viewer's queries,
// the platform backends) reports a failure: it returns what failed with the
// reason, and the engine or the window decides what the user sees. Only where
// the design orders a message box at that very step does the lower layer show it.

#include <QString>

#include <optional>
#include <utility>

struct Failure
{
    QString reason;
};

// A value, or the reason there is none.
template <typename T>
class Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_reason(std::move(failure.reason)) {}

    bool has_value() const { return m_value.has_value(); }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *m_value; }
    T& operator*() { return *m_value; }
    const T* operator->() const { return &*m_value; }
    // Empty when there is a value.
    const QString& reason() const { return m_reason; }

private:
    std::optional<T> m_value;
    QString m_reason;
};

// A step without a value: done, or the reason it failed.
class Status
{
public:
    Status() = default;
    Status(Failure failure) : m_failed(true), m_reason(std::move(failure.reason)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // Empty when it is done.
    const QString& reason() const { return m_reason; }

private:
    bool m_failed = false;
    QString m_reason;
};
