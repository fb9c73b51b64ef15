#pragma once

namespace trc
{
/** One step of a one-pole glide: the value moves by `coeff` of its distance to the target.
    Close to the target the step can round back to the value itself, and the glide would then
    stop one rounding short for good (a fader left at -89.99999 dB never cuts); such a step
    lands on the target instead, so every glide ends exactly where it was sent. */
template <typename Value>
Value glideStep (Value value, Value target, Value coeff) noexcept
{
    const Value next = value + (target - value) * coeff;
    return next == value ? target : next;
}
}
