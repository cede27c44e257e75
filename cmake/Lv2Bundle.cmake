# Completes the LV2 bundle after the framework's helper has written its description: our own
# statements go into a file of their own, which the manifest names; of the helper's own files only
# the maintainer's empty addresses are dropped (Lv2BundleStep.cmake).
configure_file(${PROJECT_SOURCE_DIR}/plugin/lv2/description.ttl.in
    ${CMAKE_CURRENT_BINARY_DIR}/lv2/description.ttl @ONLY)

add_custom_command(TARGET Vessas_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND}
        -D "bundle=$<TARGET_GENEX_EVAL:Vessas_LV2,$<TARGET_PROPERTY:Vessas_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
        -D "uri=${VESSAS_LV2_URI}"
        -D "description=${CMAKE_CURRENT_BINARY_DIR}/lv2/description.ttl"
        -P ${PROJECT_SOURCE_DIR}/cmake/Lv2BundleStep.cmake
    VERBATIM)
# The step runs only when the plug-in links, so a changed description relinks it.
set_property(TARGET Vessas_LV2 APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/lv2/description.ttl)

# The LV2 wrapper's message thread is ours (see the header in this folder): found before the
# framework's own header of the same path.
target_include_directories(Vessas_LV2 BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/plugin/lv2/framework)
