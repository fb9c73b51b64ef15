#pragma once
#include <cmath>
#include <limits>

namespace trc
{

/** True when every value is finite. Each value is tested on its own and the results are
    combined bitwise, so there is no branch per value and no chain of dependent arithmetic.
    For the once-per-block checks of recursive states: a single NaN or infinity that reaches
    a recursion would otherwise stay in it for good. */
template <typename... Values>
inline bool allFinite (Values... values) noexcept
{
    constexpr double largest = std::numeric_limits<double>::max();
    return ((std::abs (values) <= largest) & ...);   // false for not-a-number too
}

/** allFinite over the values of an array. */
inline bool allFiniteIn (const double* values, int count) noexcept
{
    bool finite = true;
    for (int i = 0; i < count; ++i)
        finite &= std::abs (values[i]) <= std::numeric_limits<double>::max();
    return finite;
}

} // namespace trc
