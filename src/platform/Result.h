#pragma once
// The one shape for "a value or the reason there is none" (C++20 has no std::expected).
// A Result holds exactly one of the two; asking for the other is a programming error.
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillex::platform {

// Wraps an error so that a Result whose value and error types are the same can still be built
// unambiguously: `return platform::failure(reason);`.
template <typename E>
struct Failure {
    E error;
};
template <typename E>
Failure<std::decay_t<E>> failure(E&& error) {
    return {std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
    Result(Failure<E> failure)
        : state_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT
    // A bare error converts too, unless it could be mistaken for a value.
    template <typename U = E>
    requires(!std::is_same_v<T, E> && std::is_same_v<std::decay_t<U>, E>) Result(U&& error)
        : state_(std::in_place_index<1>, std::forward<U>(error)) {}  // NOLINT

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return *std::get_if<0>(&checked(true)); }
    T& value() & { return *std::get_if<0>(&checked(true)); }
    T&& value() && { return std::move(*std::get_if<0>(&checked(true))); }
    const E& error() const& { return *std::get_if<1>(&checked(false)); }
    E&& error() && { return std::move(*std::get_if<1>(&checked(false))); }

    template <typename U>
    T valueOr(U&& fallback) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    const std::variant<T, E>& checked(bool wantValue) const {
        assert(ok() == wantValue);
        (void)wantValue;
        return state_;
    }
    std::variant<T, E>& checked(bool wantValue) {
        assert(ok() == wantValue);
        (void)wantValue;
        return state_;
    }
    std::variant<T, E> state_;
};

// Success without a value, or the error.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    using error_type = E;

    Result() = default;                                                           // success
    Result(Failure<E> failure) : error_(std::move(failure.error)), ok_(false) {}  // NOLINT
    Result(E error) : error_(std::move(error)), ok_(false) {}  // NOLINT: implicit

    static Result success() { return {}; }
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const E& error() const& {
        assert(!ok_);
        return error_;
    }

private:
    E error_{};
    bool ok_ = true;
};

}  // namespace quillex::platform
