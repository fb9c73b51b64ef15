# JUCE from the system, compiled once for everything that is not a plug-in.
#
# JUCE modules are INTERFACE libraries: every target linking them compiles them
# again. The plug-ins compile their own copy (juce_add_plugin needs that); the
# desk app, the tests and the tools share the static library kq_juce. Shared code
# that the plug-ins link too only sees JUCE's headers, through kq_juce_api.

find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KQ_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)

set(KQ_JUCE_MODULES
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
    juce::juce_audio_processors juce::juce_audio_utils juce::juce_dsp)

# Every target that compiles JUCE uses exactly these settings.
set(KQ_JUCE_DEFINITIONS
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1)

add_library(kq_juce STATIC)
target_link_libraries(kq_juce
    PRIVATE ${KQ_JUCE_MODULES}
    PUBLIC juce::juce_recommended_config_flags
           juce::juce_recommended_warning_flags
           PkgConfig::KQ_IMAGE_LIBS)
target_compile_definitions(kq_juce PUBLIC ${KQ_JUCE_DEFINITIONS})
target_include_directories(kq_juce INTERFACE
    $<TARGET_PROPERTY:kq_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(kq_juce INTERFACE
    $<TARGET_PROPERTY:kq_juce,COMPILE_DEFINITIONS>)

# Headers and settings of JUCE without its code, for libraries that the
# plug-ins link as well (they bring their own compiled JUCE).
add_library(kq_juce_api INTERFACE)
target_include_directories(kq_juce_api INTERFACE
    $<TARGET_PROPERTY:kq_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(kq_juce_api INTERFACE
    $<TARGET_PROPERTY:kq_juce,COMPILE_DEFINITIONS>)
# Programs that link our libraries get JUCE's code from kq_juce, placed after
# every library that needs it. Plug-ins (KQ_PLUGIN set) bring their own.
target_link_libraries(kq_juce_api INTERFACE
    $<$<NOT:$<BOOL:$<TARGET_PROPERTY:KQ_PLUGIN>>>:kq_juce>)

# kq_add_library(name DIR dir [FILES ...] [DEPS ...]): a static library of every .cpp in dir
# (an interface library while the folder has no sources yet).
# With FILES, only the named files of dir (.cpp and .h, names relative to dir): a folder
# that holds several libraries of one concept lists each library's files, so that every
# include stays "folder/File.h" wherever a file lands.
function(kq_add_library name)
    cmake_parse_arguments(ARG "" "DIR" "FILES;DEPS" ${ARGN})
    if(ARG_FILES)
        set(sources "")
        set(headers "")
        foreach(file ${ARG_FILES})
            set(path "${CMAKE_SOURCE_DIR}/${ARG_DIR}/${file}")
            if(NOT EXISTS "${path}")
                message(FATAL_ERROR "${name}: ${ARG_DIR}/${file} does not exist")
            endif()
            if(file MATCHES "\\.cpp$")
                list(APPEND sources "${path}")
            else()
                list(APPEND headers "${path}")
            endif()
        endforeach()
    else()
        file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.cpp")
        file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.h")
    endif()
    if(sources)
        add_library(${name} STATIC ${sources} ${headers})
        set(scope PUBLIC)
    else()
        add_library(${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${name} ${scope} "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} ${scope} kq_juce_api ${ARG_DEPS})
    target_compile_features(${name} ${scope} cxx_std_17)
endfunction()

# kq_plugin_settings(target lib...): the settings every plug-in target shares,
# and our libraries' code. That code goes into the plug-in's own archive beside
# its copy of JUCE, so the linker finds every JUCE symbol our code calls (an
# archive linked after JUCE's would leave them unresolved).
function(kq_plugin_settings target)
    target_compile_definitions(${target} PUBLIC ${KQ_JUCE_DEFINITIONS})
    target_link_libraries(${target} PRIVATE ${KQ_JUCE_MODULES}
        PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
    foreach(lib ${ARGN})
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
        target_include_directories(${target} PRIVATE
            $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
        add_dependencies(${target} ${lib})
    endforeach()
    foreach(kind "" _VST3 _LV2 _Standalone)
        if(TARGET ${target}${kind})
            set_target_properties(${target}${kind} PROPERTIES KQ_PLUGIN TRUE)
        endif()
    endforeach()
endfunction()

# kq_add_plugin(target PRODUCT name CODE code SLUG slug FORMATS ... CATEGORIES ...
#               ENTRY file LIBS ...):
# one of our plug-ins, with the settings both share. CATEGORIES are the VST3
# sub-categories after "Fx". JUCE 7's LV2 generator writes every effect as a
# plain lv2:Plugin and takes no class of ours. The e-mail is a mailto: address,
# as both LV2 (foaf:mbox) and VST3 hosts read it. Debian's JUCE ignores the
# LV2URI argument and uses the product name, which no LV2 host takes as a URI,
# so the same URI is also defined for the LV2 wrapper here.
function(kq_add_plugin target)
    cmake_parse_arguments(ARG "" "PRODUCT;CODE;SLUG;ENTRY" "FORMATS;CATEGORIES;LIBS" ${ARGN})
    set(uri "https://kq-studio.example/plugins/${ARG_SLUG}")
    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_PRODUCT}"
        COMPANY_NAME "KQ Studio"
        COMPANY_WEBSITE "https://kq-studio.example"
        COMPANY_EMAIL "mailto:plugins@kq-studio.example"
        BUNDLE_ID "example.kq-studio.${ARG_SLUG}"
        PLUGIN_MANUFACTURER_CODE KqSt
        PLUGIN_CODE ${ARG_CODE}
        FORMATS ${ARG_FORMATS}
        LV2URI "${uri}"
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        VST3_CATEGORIES Fx ${ARG_CATEGORIES}
        COPY_PLUGIN_AFTER_BUILD FALSE)
    target_sources(${target} PRIVATE ${ARG_ENTRY})
    target_compile_definitions(${target} PUBLIC JucePlugin_LV2URI="${uri}")
    kq_plugin_settings(${target} ${ARG_LIBS})
    if(TARGET ${target}_LV2)
        # JUCE's helper lists the meters as writable and puts the choices' scale
        # points on normalised values; these steps, which run after that helper's
        # (a target's post-build steps run in order), make the meters readable
        # only and put each scale point on the value that selects its item.
        add_custom_command(TARGET ${target}_LV2 POST_BUILD
            COMMAND "${CMAKE_COMMAND}" "-DTTL=$<TARGET_FILE_DIR:${target}_LV2>/dsp.ttl"
                    -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Lv2ReadOnlyMeters.cmake"
            COMMAND "${CMAKE_COMMAND}" "-DTTL=$<TARGET_FILE_DIR:${target}_LV2>/dsp.ttl"
                    -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Lv2ScalePoints.cmake"
            VERBATIM)
    endif()
    kq_install_plugin(${target} "${ARG_PRODUCT}")
endfunction()
