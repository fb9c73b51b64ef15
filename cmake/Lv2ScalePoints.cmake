# cmake -DTTL=<bundle>/dsp.ttl -P Lv2ScalePoints.cmake
#
# Runs after JUCE's LV2 helper wrote a bundle's description. That helper gives
# each choice and switch (an lv2:enumeration) the range of its plain values,
# 0 … number of items − 1, but places its scale points at the normalised values
# 0, 1/(n − 1) … 1. Hosts send a scale point's value as the plain value, so a
# three-item choice labelled its second item at 0.5 (which selects the first)
# and its third at 1 (which selects the second). This puts the k-th scale point
# on minimum + k, the plain value of the k-th item; two-item enumerations, whose
# range is 0 … 1, keep their values. Running it twice changes nothing.

cmake_minimum_required(VERSION 3.22)

if(NOT TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2ScalePoints: no description at '${TTL}'")
endif()

file(READ "${TTL}" text)

# One list element per line. (Turtle's ";" would split CMake's lists and its
# brackets would join them, so they stand as markers the file cannot hold while
# the lines are worked on.)
string(REPLACE ";" "<KQ-SEMICOLON>" text "${text}")
string(REPLACE "[" "<KQ-OPEN>" text "${text}")
string(REPLACE "]" "<KQ-CLOSE>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(out "")
set(block "")
set(changed FALSE)

# Rewrites the scale points of the block just read when it describes an
# enumeration, then appends the block to the output.
macro(flush_block)
    if(enumeration AND points)
        list(LENGTH points count)
        math(EXPR span "${count} - 1")
        if(NOT minimum MATCHES "^-?[0-9]+$" OR NOT maximum MATCHES "^-?[0-9]+$")
            message(FATAL_ERROR "Lv2ScalePoints: ${subject} has a range of ${minimum} … ${maximum}, not whole numbers")
        endif()
        math(EXPR width "${maximum} - ${minimum}")
        if(NOT width EQUAL span)
            message(FATAL_ERROR "Lv2ScalePoints: ${subject} has ${count} scale points over ${minimum} … ${maximum}")
        endif()
        set(k 0)
        foreach(at IN LISTS points)
            math(EXPR value "${minimum} + ${k}")
            list(GET block ${at} pointLine)
            string(REGEX REPLACE "rdf:value [^ \t]+ " "rdf:value ${value} " fixed "${pointLine}")
            if(NOT fixed STREQUAL pointLine)
                set(changed TRUE)
                list(REMOVE_AT block ${at})
                list(INSERT block ${at} "${fixed}")
            endif()
            math(EXPR k "${k} + 1")
        endforeach()
    endif()
    list(APPEND out ${block})
    set(block "")
endmacro()

set(subject "")
set(enumeration FALSE)
set(points "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[^ \t@]")
        flush_block()
        set(subject "${line}")
        set(enumeration FALSE)
        set(points "")
        set(minimum "")
        set(maximum "")
    elseif(line MATCHES "^\tlv2:minimum ([^ \t]+)")
        set(minimum "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\tlv2:maximum ([^ \t]+)")
        set(maximum "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\tlv2:portProperty .*lv2:enumeration")
        set(enumeration TRUE)
    elseif(line MATCHES "^\t\trdf:value ")
        list(LENGTH block at)
        list(APPEND points ${at})
    endif()
    # An empty element would vanish from the list: a line holds at least the marker of its end.
    list(APPEND block "${line}<KQ-EOL>")
endforeach()
flush_block()

if(NOT changed)
    return()
endif()

list(JOIN out "\n" text)
string(REPLACE "<KQ-EOL>" "" text "${text}")
string(REPLACE "<KQ-SEMICOLON>" ";" text "${text}")
string(REPLACE "<KQ-OPEN>" "[" text "${text}")
string(REPLACE "<KQ-CLOSE>" "]" text "${text}")
file(WRITE "${TTL}" "${text}")
