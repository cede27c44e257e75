#include "plugin/SavedState.h"

#include "foundation/BoundedJson.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

/** A chunk made before a parameter existed, or edited by hand, may lack its PARAM child. Such a
    parameter keeps its current value; the framework alone would reset it to its default. */
void KeepAbsentParameters (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameterState)
{
    for (auto* parameter : parameterState.processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || tree.getChildWithProperty (idProperty, ranged->paramID).isValid())
            continue;

        juce::ValueTree child ("PARAM");
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        tree.appendChild (child, nullptr);
    }
}

/** A damaged chunk can spell a value as "nan" or "inf", which the framework would hand straight
    to the parameter and from there into the audio path. Such a child is treated like one without a
    value: the parameter returns to its default. */
void DropNonFiniteValues (juce::ValueTree& tree)
{
    for (auto child : tree)
        if (child.hasProperty (valueProperty)
            && !std::isfinite (static_cast<double> (child.getProperty (valueProperty))))
            child.removeProperty (valueProperty, nullptr);
}
/** Our chunk nests two levels. The framework's XML parser recurses once per level and has no limit
    of its own, so a crafted chunk of nested elements could exhaust the host's stack. The count is
    an upper bound: anything that looks like an opening tag counts, so nothing deep slips through. */
bool NestsDeeperThan (const void* data, int sizeInBytes, int maximumDepth)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    int depth = 0;

    for (int i = 0; i + 1 < sizeInBytes; ++i)
    {
        if (bytes[i] == '<')
        {
            const auto next = bytes[i + 1];

            if (next == '/')
                depth = std::max (0, depth - 1);
            else if (next != '?' && next != '!' && ++depth > maximumDepth)
                return true;
        }
        else if (bytes[i] == '/' && bytes[i + 1] == '>')
        {
            depth = std::max (0, depth - 1);
        }
    }

    return false;
}

/** The framework decodes the chunk's text as UTF-8 without checking it, and a byte that is not
    UTF-8 (0xff, say) makes its decoder step over the text's terminator, so its XML parser reads past
    the end of the text. Our chunks are always UTF-8; one that is not is damaged. The range checked is
    the one the framework parses: after the magic number and length, up to the stated length. */
bool HoldsUtf8Text (const void* data, int sizeInBytes)
{
    constexpr int header = 8;

    if (sizeInBytes <= header)
        return true;

    const auto stated =
        static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const auto* text = static_cast<const char*> (data) + header;
    return stated <= 0
           || juce::CharPointer_UTF8::isValidString (text, std::min (sizeInBytes - header, stated));
}

/** XML allows each attribute once per element, but the framework's parser keeps a repeat, and its
    value tree then restores the first while saving the last: a parameter would come back with one
    value and be saved with another. Such a chunk is damaged. Recursion is bounded by the depth check
    made before parsing. */
bool RepeatsAnAttribute (const juce::XmlElement& element)
{
    std::set<juce::String> names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (!names.insert (element.getAttributeName (i)).second)
            return true;

    for (const auto* child : element.getChildIterator())
        if (RepeatsAnAttribute (*child))
            return true;

    return false;
}
} // namespace

void SavedState::Write (juce::AudioProcessorValueTreeState& parameterState,
                        const std::optional<nlohmann::json>& irSelection, juce::MemoryBlock& destination,
                        const std::optional<nlohmann::json>& captureSettings)
{
    auto selection = nlohmann::json::object();

    if (irSelection.has_value())
        selection[irSelectionKey] = *irSelection;

    if (captureSettings.has_value())
        selection[captureKey] = *captureSettings;

    const auto tree = parameterState.copyState();
    const auto xml = tree.createXml();

    if (xml == nullptr)
        return;

    xml->setAttribute (
        selectionAttribute,
        juce::String::fromUTF8 (
            selection.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str()));

    destination.reset();
    juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

std::optional<nlohmann::json> SavedState::Read (juce::AudioProcessorValueTreeState& parameterState,
                                                const void* data, int sizeInBytes,
                                                std::optional<nlohmann::json>* captureSettings)
{
    if (data == nullptr || sizeInBytes <= 0 || NestsDeeperThan (data, sizeInBytes, maximumXmlDepth)
        || !HoldsUtf8Text (data, sizeInBytes))
        return std::nullopt;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || RepeatsAnAttribute (*xml))
        return std::nullopt;

    if (xml->hasTagName (parameterState.state.getType()))
    {
        auto tree = juce::ValueTree::fromXml (*xml);
        DropNonFiniteValues (tree);
        KeepAbsentParameters (tree, parameterState);
        parameterState.replaceState (tree);
    }

    const auto text = xml->getStringAttribute (selectionAttribute).toStdString();
    nlohmann::json selection;

    try
    {
        selection = ParseBoundedJson (text);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }

    if (!selection.is_object())
        return std::nullopt;

    if (captureSettings != nullptr && selection.contains (captureKey))
        *captureSettings = std::move (selection[captureKey]);

    if (!selection.contains (irSelectionKey))
        return std::nullopt;

    // Moved out, not copied: even a bounded value need not be walked twice.
    return std::move (selection[irSelectionKey]);
}
