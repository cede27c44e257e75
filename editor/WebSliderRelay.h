#pragma once

#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"

#include <juce_core/juce_core.h>

#include <vector>

/** One slider channel between the page and the native side, named after the parameter it carries.

    The page sends, on the event "__juce__slider" + name, objects with "eventType":
    "valueChanged" (with a finite number "value", the plain value in the parameter's unit),
    "sliderDragStarted", "sliderDragEnded" and "requestInitialUpdate". The native side sends on the
    same event "valueChanged" and "propertiesChanged" (the range and names, see
    WebSliderParameterAttachment). The page learns the slider names from the initialisation data
    "__juce__sliders".

    A drag the page leaves open when its connection ends is ended here, so the host never waits
    for a gesture that will not finish. Message thread only. */
class WebSliderRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sliderValueChanged (WebSliderRelay* slider) = 0;
        virtual void sliderDragStarted (WebSliderRelay* slider) = 0;
        virtual void sliderDragEnded (WebSliderRelay* slider) = 0;
        virtual void initialUpdateRequested (WebSliderRelay* slider) = 0;
    };

    WebSliderRelay (WebBridge& bridge, juce::StringRef name);
    ~WebSliderRelay() override;

    /** Sets the value and sends it to the pages, except to a page whose change this is; listeners
        are not told. */
    void setValue (float newValue);
    /** Sets the value and sends it to every page, the one being answered included. */
    void setValueForEveryPage (float newValue);
    float getValue() const noexcept { return value; }
    bool isDragging() const noexcept { return dragging; }
    const juce::String& getName() const noexcept { return name; }

    /** Sends any payload on this slider's event, such as its properties. */
    void emitEvent (const juce::var& payload);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

    static juce::String eventIdFor (const juce::String& sliderName) { return "__juce__slider" + sliderName; }

private:
    /** Throws std::invalid_argument for a payload the slider protocol does not know. */
    void handleEvent (const juce::var& payload);
    void endDrag();
    static juce::var ValuePayload (float newValue);
    template <typename Call>
    void CallListeners (Call call);

    WebBridge& bridge;
    const juce::String name;
    const juce::Identifier eventId;
    float value = 0.0f;
    bool dragging = false;
    std::vector<Listener*> listeners;
    boost::signals2::scoped_connection disconnection;
};
