#pragma once
// Observable state: a value plus a change signal. Receivers hear only real changes (equal values are
// dropped); an optional did-set hook runs after every assignment, equal or not, for stores that persist.

#include <sigc++/sigc++.h>

#include <functional>
#include <utility>

namespace corvalune::app {

template <class T>
class Published {
public:
    explicit Published(T initial = T{}) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value)
    {
        const bool differs = !(value == value_);
        value_ = std::move(value);
        if (differs) changed_.emit(value_);
        if (didSet_) didSet_();
    }
    Published& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

    // Emitted with the new value after each real change.
    sigc::signal<void(const T&)>& changed() { return changed_; }

    // Runs after every assignment; used by the settings stores to write and announce.
    void setDidSet(std::function<void()> hook) { didSet_ = std::move(hook); }

private:
    T value_;
    sigc::signal<void(const T&)> changed_;
    std::function<void()> didSet_;
};

} // namespace corvalune::app
