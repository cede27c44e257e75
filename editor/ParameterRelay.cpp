/*
 * Builds one slider relay per parameter in the fixed order of ParameterIdsInOrder, and adds each
 * relay's bindings to the bridge options in that same order, each step taking the previous step's
 * result.
 */
#include "editor/ParameterRelay.h"

#include "plugin/PluginParameters.h"

const std::array<const char*, ParameterRelay::count>& ParameterRelay::ParameterIdsInOrder()
{
    // Built once on first call and kept, so every call returns the same array, which the
    // constructor indexes ten times.
    static const std::array<const char*, count> ids {
        ParameterIds::dryWetMix, ParameterIds::resampler, ParameterIds::inputGain,  ParameterIds::outputGain,
        ParameterIds::treble,    ParameterIds::bass,      ParameterIds::reverbTime, ParameterIds::predelay,
        ParameterIds::trim,      ParameterIds::attack,
    };
    return ids;
}

ParameterRelay::ParameterRelay (WebBridge& bridgeToUse)
    : bridge (bridgeToUse)
    , sliders { { { bridge, ParameterIdsInOrder()[0] },
                  { bridge, ParameterIdsInOrder()[1] },
                  { bridge, ParameterIdsInOrder()[2] },
                  { bridge, ParameterIdsInOrder()[3] },
                  { bridge, ParameterIdsInOrder()[4] },
                  { bridge, ParameterIdsInOrder()[5] },
                  { bridge, ParameterIdsInOrder()[6] },
                  { bridge, ParameterIdsInOrder()[7] },
                  { bridge, ParameterIdsInOrder()[8] },
                  { bridge, ParameterIdsInOrder()[9] } } }
{
}

WebBridge::Options ParameterRelay::buildOptions (const WebBridge::Options& options)
{
    auto result = options;

    for (auto& slider : sliders)
        result = slider.buildOptions (result);

    return result;
}
