/*
 * Turns the page's drag messages into bounds changes for one component. Each native function
 * parses a pointer position where it needs one, calls Begin, Resize or End, and completes with an
 * empty result. Begin stores the pointer and the component's current bounds. Resize applies the
 * pointer's offset from that start to the stored width and height, keeping the top-left fixed. End
 * tells the constrainer the drag is over. Before SetComponent, or once the SafePointer's component
 * is deleted, calls only record the pointer.
 */
#include "editor/ResizeRelay.h"

#include "editor/RelayArgument.h"

#include <limits>

namespace
{
/** Far beyond any screen, and small enough that no sum of sizes and offsets overflows. */
constexpr int maximumCoordinate = 1'000'000;

// Throws RelayArgument::Invalid when x or y is missing, is not an integer or lies beyond
// ±maximumCoordinate. The throw happens while Begin's or Resize's argument is built, so neither
// runs.
juce::Point<int> Position (const juce::Array<juce::var>& arguments)
{
    const auto position = RelayArgument::Json (arguments);
    return { RelayArgument::Integer (position, "x", -maximumCoordinate, maximumCoordinate),
             RelayArgument::Integer (position, "y", -maximumCoordinate, maximumCoordinate) };
}

int GrownBy (int size, int delta)
{
    // The sum is taken in 64 bits and clamped to [0, INT_MAX]: a width of 400 with a delta of -500
    // gives 0 rather than a negative size.
    const auto grown = static_cast<std::int64_t> (size) + delta;
    return static_cast<int> (std::clamp<std::int64_t> (grown, 0, std::numeric_limits<int>::max()));
}
} // namespace

WebBridge::Options ResizeRelay::buildOptions (const WebBridge::Options& options)
{
    return options
        .withNativeFunction ("begin_resize_native",
                             [this] (const juce::Array<juce::var>& arguments,
                                     const WebBridge::NativeFunctionCompletion& complete)
                             {
                                 Begin (Position (arguments));
                                 complete ({});
                             })
        .withNativeFunction (
            "end_resize_native",
            [this] (const juce::Array<juce::var>&, const WebBridge::NativeFunctionCompletion& complete)
            {
                End();
                complete ({});
            })
        .withNativeFunction ("resize_native",
                             [this] (const juce::Array<juce::var>& arguments,
                                     const WebBridge::NativeFunctionCompletion& complete)
                             {
                                 Resize (Position (arguments));
                                 complete ({});
                             });
}

void ResizeRelay::SetComponent (juce::Component* componentToResize,
                                juce::ComponentBoundsConstrainer* constrainerToUse)
{
    component = componentToResize;
    constrainer = constrainerToUse;
}

void ResizeRelay::Begin (juce::Point<int> position)
{
    // The pointer is stored before the null check. With no component, startBounds keeps whatever
    // it held before.
    dragStart = position;

    if (component == nullptr)
        return;

    startBounds = component->getBounds();

    // Our framework lets no host take over a drag from a corner: on Linux the editor sits in the
    // host's window, and its bounds reach the host through the plug-in wrapper as it is resized.
    if (constrainer != nullptr)
        constrainer->resizeStart();
}

void ResizeRelay::Resize (juce::Point<int> position)
{
    if (component == nullptr)
        return;

    // Example: a drag from (100, 50) to (130, 40) on 600×400 bounds moves by (30, -10) and gives
    // 630×390 at the same top-left.
    const auto moved = position - dragStart;
    const auto bounds = startBounds.withSize (GrownBy (startBounds.getWidth(), moved.x),
                                              GrownBy (startBounds.getHeight(), moved.y));

    // The four flags tell the constrainer that only the bottom and right edges are stretching, so
    // its limits never move the top-left. Without a constrainer, a positioner gets the bounds if
    // the component has one.
    if (constrainer != nullptr)
        constrainer->setBoundsForComponent (component, bounds, false, false, true, true);
    else if (auto* positioner = component->getPositioner())
        positioner->applyNewBounds (bounds);
    else
        component->setBounds (bounds);
}

void ResizeRelay::End()
{
    // Pairs with resizeStart in Begin; without a constrainer there is nothing to finish.
    if (component != nullptr && constrainer != nullptr)
        constrainer->resizeEnd();
}
