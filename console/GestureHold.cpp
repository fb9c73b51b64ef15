/*
 * Keeps a nesting depth per parameter and reports only when a gesture opens or closes, so nested
 * pairs collapse into the outermost one.
 */
#include "console/GestureHold.h"
#include <cstddef>
#include <utility>

GestureHold::GestureHold (int count)
    : depths ((std::size_t) (count > 0 ? count : 0), 0)
{
}

bool GestureHold::begin (int index)
{
    if (index < 0 || (std::size_t) index >= depths.size())
        return false;

    // Tests the depth before counting: begin, begin, end, end returns true, false, false, true.
    return depths[(std::size_t) index]++ == 0;
}

bool GestureHold::end (int index)
{
    if (! isHeld (index))
        return false;

    return --depths[(std::size_t) index] == 0;
}

bool GestureHold::release (int index)
{
    return isHeld (index) && std::exchange (depths[(std::size_t) index], 0) > 0;
}

bool GestureHold::isHeld (int index) const noexcept
{
    return index >= 0 && (std::size_t) index < depths.size() && depths[(std::size_t) index] > 0;
}
