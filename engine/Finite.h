#pragma once

namespace trc
{

/** True when every value is finite. x - x is 0 for a finite x and not a number for an
    infinite one or one that is not a number, so one comparison of the sum tells for all,
    without a branch per value. For the once-per-block checks of recursive states: a single
    NaN or infinity that reaches a recursion would otherwise stay in it for good. */
template <typename... Values>
inline bool allFinite (Values... values) noexcept
{
    return ((values - values) + ... + 0.0) == 0.0;
}

/** allFinite over an array. */
inline bool allFinite (const double* values, int count) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += values[i] - values[i];
    return sum == 0.0;
}

} // namespace trc
