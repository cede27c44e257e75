/*
 * Keeps one parameter and one slider relay in step. The ParameterAttachment's callback sends
 * parameter changes to the pages through slider.setValue. As the relay's listener, this object
 * turns the page's value changes and drags into parameter writes and gestures. The inGesture flag
 * pairs each beginGesture with one endGesture, even when the attachment is destroyed mid-drag.
 */
#include "editor/WebSliderParameterAttachment.h"

// The callback uses setValue, so a change that a page's own message caused is not echoed back to
// that page.
WebSliderParameterAttachment::WebSliderParameterAttachment (juce::RangedAudioParameter& parameterToUse,
                                                            WebSliderRelay& sliderToUse,
                                                            juce::UndoManager* undoManager)
    : parameter (parameterToUse)
    , slider (sliderToUse)
    , attachment (
          parameter, [this] (float newValue) { slider.setValue (newValue); }, undoManager)
{
    slider.addListener (this);
    // Sent at once, so pages that are already connected get the range and value without asking.
    sendInitialUpdate();
}

WebSliderParameterAttachment::~WebSliderParameterAttachment()
{
    slider.removeListener (this);

    // Without this, the host would be left in a gesture that never ends if the attachment goes
    // away mid-drag.
    if (inGesture)
        attachment.endGesture();
}

void WebSliderParameterAttachment::sendInitialUpdate()
{
    const auto& range = parameter.getNormalisableRange();
    auto properties = juce::DynamicObject::Ptr (new juce::DynamicObject());
    properties->setProperty ("eventType", "propertiesChanged");
    properties->setProperty ("start", range.start);
    properties->setProperty ("end", range.end);
    properties->setProperty ("skew", range.skew);
    properties->setProperty ("interval", range.interval);
    properties->setProperty ("numSteps", parameter.getNumSteps());
    // The default is stored in 0..1 and converted to the plain unit the page works in, like the
    // value below.
    properties->setProperty ("defaultValue", parameter.convertFrom0to1 (parameter.getDefaultValue()));
    properties->setProperty ("name", parameter.getName (100));
    properties->setProperty ("label", parameter.getLabel());
    properties->setProperty ("parameterIndex", parameter.getParameterIndex());
    slider.emitEvent (properties.get());
    // Asked for by a page, so that page must hear it too: not through the echo-free path.
    slider.setValueForEveryPage (parameter.convertFrom0to1 (parameter.getValue()));
}

void WebSliderParameterAttachment::sliderValueChanged (WebSliderRelay*)
{
    // The relay has already stored the page's value. Inside a drag it joins the drag's gesture;
    // outside one it becomes a gesture of its own.
    if (inGesture)
        attachment.setValueAsPartOfGesture (slider.getValue());
    else
        attachment.setValueAsCompleteGesture (slider.getValue());
}

void WebSliderParameterAttachment::sliderDragStarted (WebSliderRelay*)
{
    // A second start without an end is ignored, so begin and end stay paired.
    if (inGesture)
        return;

    inGesture = true;
    attachment.beginGesture();
}

void WebSliderParameterAttachment::sliderDragEnded (WebSliderRelay*)
{
    if (!inGesture)
        return;

    inGesture = false;
    attachment.endGesture();
}

void WebSliderParameterAttachment::initialUpdateRequested (WebSliderRelay*)
{
    sendInitialUpdate();
}
