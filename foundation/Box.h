#pragma once

#include <memory>
#include <utility>

/** An immutable, reference-counted value shared between threads: rendered IRs, base IRs and
    spectrograms travel as boxes.

    A box is made once by MakeBox and never written afterwards, so any thread may read it and keep
    it for as long as it likes; the last holder frees it. Copying a box copies a pointer.

        const Box<juce::AudioBuffer<float>> ir = MakeBox<juce::AudioBuffer<float>> (std::move (buffer));

    Freeing the value is the one costly thing a box can do: the audio thread must never drop the
    last reference to a large one. */
template <typename T>
using Box = std::shared_ptr<const T>;

template <typename T, typename... Args>
Box<T> MakeBox (Args&&... args)
{
    return std::make_shared<const T> (std::forward<Args> (args)...);
}
