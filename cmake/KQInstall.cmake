# Where `cmake --install` puts things: programs in <prefix>/bin; plug-in bundles
# where Linux hosts look for them, <prefix>/lib/vst3 and <prefix>/lib/lv2 for a
# system prefix, ~/.vst3 and ~/.lv2 when the prefix lies in the user's home.

set(_kq_home "$ENV{HOME}")
if(_kq_home AND CMAKE_INSTALL_PREFIX MATCHES "^${_kq_home}(/|$)")
    set(_kq_vst3_default "${_kq_home}/.vst3")
    set(_kq_lv2_default "${_kq_home}/.lv2")
else()
    set(_kq_vst3_default "lib/vst3")
    set(_kq_lv2_default "lib/lv2")
endif()
if(NOT DEFINED KQ_VST3_INSTALL_DIR)
    set(KQ_VST3_INSTALL_DIR "${_kq_vst3_default}")
endif()
if(NOT DEFINED KQ_LV2_INSTALL_DIR)
    set(KQ_LV2_INSTALL_DIR "${_kq_lv2_default}")
endif()

# kq_install_plugin(target product): installs the bundles (and the standalone
# program, if the plug-in has one) that juce_add_plugin made for target.
function(kq_install_plugin target product)
    set(dir "$<TARGET_FILE_DIR:${target}>")
    if(TARGET ${target}_VST3)
        install(DIRECTORY "${dir}/VST3/${product}.vst3" DESTINATION "${KQ_VST3_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)
    endif()
    if(TARGET ${target}_LV2)
        install(DIRECTORY "${dir}/LV2/${product}.lv2" DESTINATION "${KQ_LV2_INSTALL_DIR}" USE_SOURCE_PERMISSIONS)
    endif()
    if(TARGET ${target}_Standalone)
        install(PROGRAMS "$<TARGET_FILE:${target}_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}")
    endif()
endfunction()
