#pragma once

#include "editor/WebSliderRelay.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Binds one parameter to one slider channel, both ways.

    A change from the page sets the parameter as a host-side change would: inside a drag as part of
    the drag's gesture (begun and ended with the drag), outside one as a complete gesture of its
    own. A change from the host or from automation, on any thread, reaches the page on the message
    thread. On the page's request the attachment sends the properties ("start", "end", "skew",
    "interval", "numSteps", "defaultValue", "name", "label", "parameterIndex") and then the value.

    Create and destroy on the message thread; destroying it ends a gesture still open. */
class WebSliderParameterAttachment : private WebSliderRelay::Listener
{
public:
    WebSliderParameterAttachment (juce::RangedAudioParameter& parameter, WebSliderRelay& slider,
                                  juce::UndoManager* undoManager);
    ~WebSliderParameterAttachment() override;

    /** Sends the properties and the current value to the page. */
    void sendInitialUpdate();

private:
    void sliderValueChanged (WebSliderRelay*) override;
    void sliderDragStarted (WebSliderRelay*) override;
    void sliderDragEnded (WebSliderRelay*) override;
    void initialUpdateRequested (WebSliderRelay*) override;

    juce::RangedAudioParameter& parameter;
    WebSliderRelay& slider;
    juce::ParameterAttachment attachment;
    bool inGesture = false;
};
