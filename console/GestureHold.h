#pragma once
#include <vector>

/**
    The change gestures the user holds open on the parameters of one instance, counted
    per parameter.

    JUCE nests drag notifications (a double click sends its own begin and end inside the
    second click's press), so only the outermost pair is the user's gesture: that pair is
    what the instance hears, and the parameter is held from its first begin to its last end.
    Message thread only.
*/
class GestureHold
{
public:
    /** Holds nothing on any of the given number of parameters (indices 0 ... count - 1). */
    explicit GestureHold (int count = 1);

    /** Counts a begin at index; true when it opens the gesture. An index outside counts nothing. */
    bool begin (int index = 0);

    /** Counts an end at index; true when it closes the gesture. An end with no begin open
        counts nothing. */
    bool end (int index = 0);

    /** Forgets the open begins at index; true when a gesture was open there. */
    bool release (int index = 0);

    /** True while a gesture is open at index. */
    bool isHeld (int index = 0) const noexcept;

private:
    std::vector<int> depths;
};
