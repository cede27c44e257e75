#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The processor's parameter state and timers need the framework's message manager, so every test
// runs inside one initialised framework, on the thread that plays the message thread.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
