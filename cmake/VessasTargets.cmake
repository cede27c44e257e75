# Our own sources build with the framework's recommended warnings, and every warning is an error.
function(vessas_enable_warnings target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)
    target_compile_options(${target} PRIVATE -Werror)
endfunction()

# Compiles a target of ours against the framework exactly as the plug-in's shared code was built.
# Framework headers are system headers for us: their own warnings must not fail our build.
function(vessas_use_framework target)
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:Vessas,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Vessas,COMPILE_DEFINITIONS>)
endfunction()
