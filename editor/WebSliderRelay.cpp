/*
 * Carries one slider's events between the bridge and its listeners. buildOptions registers the
 * slider's name and an event listener; handleEvent checks each page message, updates value and
 * dragging, and tells the listeners. setValue and setValueForEveryPage work the other way: they
 * store the value and emit it through the bridge. A page disconnect ends an open drag through
 * pageDisconnected.
 */
#include "editor/WebSliderRelay.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

WebSliderRelay::WebSliderRelay (WebBridge& bridgeToUse, juce::StringRef sliderName)
    : bridge (bridgeToUse)
    , name (sliderName)
    , eventId (eventIdFor (name))
{
    // Held in a scoped_connection, so the lambda that captures this is disconnected when the relay
    // is destroyed.
    disconnection = bridge.pageDisconnected.connect ([this] { endDrag(); });
}

WebSliderRelay::~WebSliderRelay() = default;

void WebSliderRelay::addListener (Listener* listener)
{
    listeners.push_back (listener);
}

void WebSliderRelay::removeListener (Listener* listener)
{
    // Erase-remove drops every copy of the pointer, so a listener added twice is fully removed.
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

template <typename Call>
void WebSliderRelay::CallListeners (Call call)
{
    // A listener may remove itself while being told, so walk a copy and skip the removed.
    const auto snapshot = listeners;

    // Checking the live list skips a listener that an earlier call in this walk removed. A
    // listener added during the walk is not told this time.
    for (auto* listener : snapshot)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            call (*listener);
}

juce::var WebSliderRelay::ValuePayload (float newValue)
{
    auto payload = juce::DynamicObject::Ptr (new juce::DynamicObject());
    payload->setProperty ("eventType", "valueChanged");
    payload->setProperty ("value", newValue);
    return payload.get();
}

void WebSliderRelay::setValue (float newValue)
{
    value = newValue;
    bridge.emitEventToOtherPages (eventId, ValuePayload (newValue));
}

void WebSliderRelay::setValueForEveryPage (float newValue)
{
    value = newValue;
    emitEvent (ValuePayload (newValue));
}

void WebSliderRelay::emitEvent (const juce::var& payload)
{
    bridge.emitEventIfBrowserIsVisible (eventId, payload);
}

WebBridge::Options WebSliderRelay::buildOptions (const WebBridge::Options& options)
{
    // Every relay adds its name under the same key, so the page receives one list of all slider
    // names.
    return options.withInitialisationData ("__juce__sliders", name)
        .withEventListener (eventId, [this] (const juce::var& payload) { handleEvent (payload); });
}

void WebSliderRelay::handleEvent (const juce::var& payload)
{
    if (!payload.isObject())
        throw std::invalid_argument ("a slider event must be an object");

    const auto type = payload.getProperty ("eventType", {});

    if (type == juce::var ("valueChanged"))
    {
        const auto newValue = payload.getProperty ("value", {});

        // Bools and strings are refused even though juce::var would convert them; for one, the
        // string "0.5" throws. NaN and infinities are refused after the conversion to double.
        if (!(newValue.isInt() || newValue.isInt64() || newValue.isDouble())
            || !std::isfinite (static_cast<double> (newValue)))
            throw std::invalid_argument ("\"value\" must be a finite number");

        value = static_cast<float> (static_cast<double> (newValue));
        CallListeners ([this] (Listener& l) { l.sliderValueChanged (this); });
    }
    else if (type == juce::var ("sliderDragStarted"))
    {
        // A repeated start is ignored, so listeners see at most one start per drag.
        if (dragging)
            return;

        dragging = true;
        CallListeners ([this] (Listener& l) { l.sliderDragStarted (this); });
    }
    else if (type == juce::var ("sliderDragEnded"))
    {
        // Shared with the disconnect handler: it tells listeners only if a drag is open.
        endDrag();
    }
    else if (type == juce::var ("requestInitialUpdate"))
    {
        CallListeners ([this] (Listener& l) { l.initialUpdateRequested (this); });
    }
    else
    {
        // An unknown type throws, just as a malformed value does, rather than being ignored.
        throw std::invalid_argument ("unknown slider \"eventType\"");
    }
}

void WebSliderRelay::endDrag()
{
    if (!dragging)
        return;

    dragging = false;
    CallListeners ([this] (Listener& l) { l.sliderDragEnded (this); });
}
