#pragma once

#include "editor/OptionsBuilder.h"
#include "editor/WebSliderRelay.h"

#include <array>

/** The ten parameters' slider channels, in the order the page's controls list them. It adds no
    native function of its own; the editor binds each channel to its parameter. */
class ParameterRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    explicit ParameterRelay (WebBridge& bridge);

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

    static constexpr std::size_t count = 10;

    /** The parameter ids the channels are named after, in channel order. */
    static const std::array<const char*, count>& ParameterIdsInOrder();

    WebSliderRelay& GetSlider (std::size_t index) { return sliders[index]; }

private:
    WebBridge& bridge;
    std::array<WebSliderRelay, count> sliders;
};
