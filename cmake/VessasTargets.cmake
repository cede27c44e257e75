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

# Parsing the framework's headers is most of the time of compiling one of our files, and most of our
# files include the same few. The larger targets parse them once each, into a precompiled header. One
# header cannot serve several targets: static libraries build with -fPIC and programs with -fPIE, and
# the compilers refuse a header built with the other.
option(VESSAS_PRECOMPILE_HEADERS "Precompile the framework's headers for the larger targets" ON)
function(vessas_precompile_framework target)
    if(VESSAS_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE
            <juce_audio_processors/juce_audio_processors.h>
            <juce_audio_formats/juce_audio_formats.h>
            <juce_dsp/juce_dsp.h>
            <juce_gui_extra/juce_gui_extra.h>
            <nlohmann/json.hpp>
            ${ARGN})
    endif()
endfunction()
