# cmake -DTTL=<bundle>/dsp.ttl -P Lv2ReadOnlyMeters.cmake
#
# Runs after JUCE's LV2 helper wrote a bundle's description. That helper lists
# every parameter under patch:writable, so hosts offer the meters (read-only
# outputs, whose names begin with "METER") as automatable inputs. This takes the
# meters out of patch:writable; they stay under patch:readable, where the helper
# lists every parameter too. Running it twice changes nothing.

cmake_minimum_required(VERSION 3.22)

if(NOT TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2ReadOnlyMeters: no description at '${TTL}'")
endif()

file(READ "${TTL}" text)

# The meters: parameters whose label begins with "METER". (Turtle's ";" would
# split CMake's lists, so the search runs on a copy without it.)
string(REPLACE ";" "," searchable "${text}")
string(REGEX MATCHALL "\n[^ \t\n]+\n\ta lv2:Parameter ,\n\trdfs:label \"METER " blocks "${searchable}")
set(meters "")
foreach(block IN LISTS blocks)
    string(REGEX REPLACE "^\n([^ \t\n]+)\n.*" "\\1" subject "${block}")
    list(APPEND meters "${subject}")
endforeach()
if(NOT meters)
    return()
endif()

# The writable list: one subject per line after "\tpatch:writable", separated by
# " ," and ended by " ;".
set(head "\tpatch:writable\n")
string(FIND "${text}" "${head}" start)
if(start EQUAL -1)
    return()
endif()
string(LENGTH "${head}" headLength)
math(EXPR bodyStart "${start} + ${headLength}")
string(SUBSTRING "${text}" ${bodyStart} -1 rest)
string(FIND "${rest}" " ;\n" bodyLength)
if(bodyLength EQUAL -1)
    message(FATAL_ERROR "Lv2ReadOnlyMeters: patch:writable has no end in '${TTL}'")
endif()
string(SUBSTRING "${rest}" 0 ${bodyLength} body)
math(EXPR afterBody "${bodyStart} + ${bodyLength} + 3")

string(REGEX MATCHALL "[^ \t\n,]+" subjects "${body}")
set(kept "")
foreach(subject IN LISTS subjects)
    if(NOT subject IN_LIST meters)
        list(APPEND kept "\t\t${subject}")
    endif()
endforeach()

list(LENGTH subjects before)
list(LENGTH kept after)
if(before EQUAL after)
    return()
endif()

string(SUBSTRING "${text}" 0 ${start} prefix)
string(SUBSTRING "${text}" ${afterBody} -1 suffix)
if(kept)
    list(JOIN kept " ,\n" writable)
    set(text "${prefix}${head}${writable} ;\n${suffix}")
else()
    set(text "${prefix}${suffix}")
endif()
file(WRITE "${TTL}" "${text}")
