#pragma once
// Small helpers for tests that look at what an operation raises.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>

// The message of what `f` raises, or "(nothing raised)".
inline std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// The exception of type E that `f` raises (the test fails when none).
template <class E, class F>
std::optional<E> Catch(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "nothing raised";
    return std::nullopt;
}
