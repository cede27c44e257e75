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
    # Under the sanitizers our own code is optimised a little, as the sanitizers' authors advise:
    # unoptimised, a randomised host test took over ten minutes under AddressSanitizer. The
    # framework keeps the debug build's -O0.
    if(VESSAS_FUZZ)
        target_compile_options(${target} PRIVATE -O1)
    endif()
endfunction()
