// error.h -- the engine's failures as values: an Error and an Expected<T>.
//
// Engine calls never throw and never print.  A failure comes back as an Error
// whose message holds what went wrong in the engine's words (naming the
// argument and value for bad input) followed by the library's own log lines
// produced by that call, and by that call only.
#ifndef NURV_ENGINE_ERROR_H
#define NURV_ENGINE_ERROR_H

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace nurv::engine {

struct Error {
    enum class Kind : std::uint8_t {
        InvalidArgument,  // the caller's input is at fault; nothing was computed
        CurveBuild,       // a rate or credit curve could not be built from valid input
        Pricing,          // a price, par spread or curve query failed
    };
    Kind kind;
    std::string message;
};

// Either a T or an Error.  Accessing the side that is not held is a bug
// (asserted in debug builds).
template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::move(value)) {}
    Expected(Error error) : v_(std::move(error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    const T &value() const & {
        assert(ok());
        return std::get<0>(v_);
    }
    T &value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    T &&value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    const Error &error() const {
        assert(!ok());
        return std::get<1>(v_);
    }

private:
    std::variant<T, Error> v_;
};

// Success or an Error, for calls that write their results elsewhere.
template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Error error) : error_(std::move(error)), ok_(false) {}

    bool ok() const noexcept { return ok_; }
    explicit operator bool() const noexcept { return ok_; }
    const Error &error() const {
        assert(!ok_);
        return error_;
    }

private:
    Error error_{Error::Kind::InvalidArgument, {}};
    bool ok_ = true;
};

using Status = Expected<void>;

}  // namespace nurv::engine

#endif
