#pragma once
// The one error type of the platform layer and of every backend written on it.
//
// plat::Error is a code and a reason text. The code is either an errno value (the domain
// "errno") or a value of an enum of its own domain: a wrapper over a library turns the
// library's way of failing (an exception, a return code, a GError) into one Error at its
// edge, with its domain's enum, and nothing above it sees the library's kind. The reason
// is a whole sentence for a log line, naming what was being done ("cannot open
// /a/b: No such file or directory").
//
// A domain enum declares its name through an errorDomain() function found by argument-
// dependent lookup:
//     enum class MetadataError { Unreadable = 1, Unsupported };
//     constexpr const char* errorDomain(MetadataError) { return "metadata"; }
//     return plat::Error::fromCode(MetadataError::Unreadable, "cannot read " + path);
//     if (error.is(MetadataError::Unsupported)) ...
//
// plat::ErrorOr<T> is a T or an Error (ErrorOr<void>: nothing or an Error). TRY(expr)
// evaluates an ErrorOr expression and returns its Error from the calling function (which
// returns an ErrorOr of any type), otherwise gives its value:
//     plat::ErrorOr<Header> readHeader(int fd) { auto bytes = TRY(readAll(fd)); ... }
// TRY uses a statement expression (GCC and Clang).
//
// Page-facing error codes (the file plugin's codes, the transfer records) are not these:
// a plugin maps an Error to its page's code where it answers. Value types; any thread.
#include <cerrno>
#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace plat {

template<typename E>
concept ErrorCodeEnum = std::is_enum_v<E> && requires(E code) {
    { errorDomain(code) } -> std::convertible_to<const char*>;
};

class Error {
public:
    static constexpr const char* kErrnoDomain = "errno";

    // An errno value; the reason says what failed (strerror's text is appended).
    static Error fromErrno(int code, const std::string& what);
    // The current errno.
    static Error fromErrno(const std::string& what) { return fromErrno(errno, what); }
    // A value of a domain's enum, with the reason as it stands.
    template<ErrorCodeEnum E>
    static Error fromCode(E code, std::string reason)
    {
        return Error(errorDomain(code), static_cast<int>(code), std::move(reason));
    }
    // No error yet: the empty domain and code 0 (an out-parameter before it is filled).
    Error() = default;
    // A domain named by text (codes kept as numbers by an older interface).
    Error(std::string domain, int code, std::string reason)
        : m_domain(std::move(domain))
        , m_code(code)
        , m_reason(std::move(reason))
    {
    }

    const std::string& domain() const { return m_domain; }
    int code() const { return m_code; }
    const std::string& reason() const { return m_reason; }

    bool isErrno() const { return m_domain == kErrnoDomain; }
    bool isErrno(int code) const { return isErrno() && m_code == code; }
    template<ErrorCodeEnum E>
    bool is(E code) const
    {
        return m_domain == errorDomain(code) && m_code == static_cast<int>(code);
    }

    // The reason with a prefix: "copy: " + reason.
    Error withContext(const std::string& context) const { return Error(m_domain, m_code, context + m_reason); }

private:
    std::string m_domain;
    int m_code = 0;
    std::string m_reason;
};

template<typename T>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(const T& value) : m_value(value) {}
    ErrorOr(T&& value) : m_value(std::move(value)) {}
    template<typename U>
        requires(std::constructible_from<T, U &&> && !std::same_as<std::remove_cvref_t<U>, Error>
                 && !std::same_as<std::remove_cvref_t<U>, ErrorOr>)
    ErrorOr(U&& value) : m_value(std::in_place_index<0>, std::forward<U>(value))
    {
    }
    ErrorOr(Error error) : m_value(std::in_place_index<1>, std::move(error)) {}

    bool isError() const { return m_value.index() == 1; }
    explicit operator bool() const { return !isError(); }

    T& value() & { return std::get<0>(m_value); }
    const T& value() const& { return std::get<0>(m_value); }
    T&& value() && { return std::get<0>(std::move(m_value)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& { return std::get<1>(m_value); }
    Error&& error() && { return std::get<1>(std::move(m_value)); }

    // For TRY: the value, moved out.
    T releaseValue() { return std::get<0>(std::move(m_value)); }
    Error releaseError() { return std::get<1>(std::move(m_value)); }

private:
    std::variant<T, Error> m_value;
};

template<>
class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default;
    ErrorOr(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool isError() const { return m_failed; }
    explicit operator bool() const { return !m_failed; }
    const Error& error() const& { return m_error; }
    void releaseValue() { }
    Error releaseError() { return std::move(m_error); }

private:
    Error m_error;
    bool m_failed = false;
};

// For code that still reports through an Error* out-parameter: whether `result` succeeded;
// its error goes to `error` when given.
inline bool succeeded(ErrorOr<void> result, Error* error)
{
    if (result.isError() && error)
        *error = result.releaseError();
    return !result.isError();
}

}  // namespace plat

// Evaluates an ErrorOr expression; on an error returns it from the calling function,
// otherwise the expression's value (nothing for ErrorOr<void>).
#define TRY(expression)                                       \
    ({                                                        \
        auto _tryResult = (expression);                       \
        if (_tryResult.isError())                             \
            return _tryResult.releaseError();                 \
        _tryResult.releaseValue();                            \
    })
