#pragma once

#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Lets the page's resize grip resize the editor: `begin_resize_native`, `resize_native` and
    `end_resize_native`, the first two with the pointer at {"x":N,"y":N} in page pixels. The
    editor grows and shrinks to the right and bottom only, so the page's origin stays put and the
    pointer's movement since the drag began is applied one to one, within the constrainer's limits.

    Until the editor hands it the component (after setting its limits) a call changes nothing; a
    resize without a begin measures from a start of zero. Off screen (vessas-ui-server) it only
    resizes the editor's invisible bounds. Message thread only. */
class ResizeRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

    /** The component to resize and its constrainer, which may be null. */
    void SetComponent (juce::Component* componentToResize,
                       juce::ComponentBoundsConstrainer* constrainerToUse);

private:
    void Begin (juce::Point<int> position);
    void Resize (juce::Point<int> position);
    void End();

    juce::Point<int> dragStart;
    juce::Rectangle<int> startBounds;
    juce::Component::SafePointer<juce::Component> component;
    juce::ComponentBoundsConstrainer* constrainer = nullptr;
};
