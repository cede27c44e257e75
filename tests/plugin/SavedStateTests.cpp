#include "plugin/AudioPluginAudioProcessor.h"
#include "plugin/SavedState.h"

#include <gtest/gtest.h>

namespace
{
std::vector<float> Values (AudioPluginAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.GetCore().parameters.All())
        values.push_back (parameter->get());
    return values;
}

void SetAll (AudioPluginAudioProcessor& processor, const std::vector<float>& values)
{
    const auto handles = processor.GetCore().parameters.All();
    for (size_t i = 0; i < handles.size(); ++i)
        *handles[i] = values[i];
}

const std::vector<float> moved { 12.5f, -3.0f, -20.0f, 4.5f, -1.5f, 40.0f, 75.0f, 120.0f, 30.0f, 60.0f };

juce::MemoryBlock Chunk (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

/** A chunk whose root sets Dry/Wet 80 and Predelay 250, optionally Trim, and names one unknown id. */
juce::MemoryBlock ParamsChunk (const juce::String& rootTag, const juce::String& selection, float trim,
                               bool withTrim)
{
    juce::XmlElement root (rootTag);
    root.setAttribute ("selection", selection);

    const auto addParam = [&root] (const juce::String& id, double value)
    {
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    };

    addParam ("dry_wet_mix_parameter", 80.0);
    addParam ("predelay_parameter", 250.0);
    if (withTrim)
        addParam ("trim_parameter", static_cast<double> (trim));
    addParam ("no_such_parameter", 3.0);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

std::optional<nlohmann::json> Restore (AudioPluginAudioProcessor& processor, const juce::MemoryBlock& chunk)
{
    return SavedState::Read (processor.GetCore().parameterState, chunk.getData(),
                             static_cast<int> (chunk.getSize()));
}
} // namespace

TEST (SavedState, RoundTripsEveryParameterIntoAFreshInstance)
{
    AudioPluginAudioProcessor original;
    SetAll (original, moved);
    juce::MemoryBlock chunk;
    original.getStateInformation (chunk);

    AudioPluginAudioProcessor restored;
    restored.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));

    const auto values = Values (restored);
    for (size_t i = 0; i < moved.size(); ++i)
        EXPECT_FLOAT_EQ (values[i], moved[i]) << i;
}

TEST (SavedState, WritesTheDocumentedContainer)
{
    AudioPluginAudioProcessor processor;
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);

    const auto* bytes = static_cast<const char*> (chunk.getData());
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length + 9u, chunk.getSize());
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    const juce::String text = juce::String::fromUTF8 (bytes + 8, static_cast<int> (length));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "vessas_parameter_tree");
    EXPECT_EQ (xml->getStringAttribute ("selection"), "{}");
    EXPECT_EQ (xml->getNumChildElements(), 10);
    const auto* reverbTime = xml->getChildByAttribute ("id", "reverb_time_parameter");
    ASSERT_NE (reverbTime, nullptr);
    EXPECT_EQ (reverbTime->getTagName(), "PARAM");
    EXPECT_EQ (reverbTime->getDoubleAttribute ("value"), 100.0);
}

TEST (SavedState, WritesAPresentSelectionUnderIrSelection)
{
    AudioPluginAudioProcessor processor;
    const auto selection = nlohmann::json { { "irId", "hall \"A\" <1>" }, { "vessaId", "x&y" } };
    juce::MemoryBlock chunk;
    SavedState::Write (processor.GetCore().parameterState, selection, chunk);

    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("selection").toStdString(),
               R"({"irSelection":{"irId":"hall \"A\" <1>","vessaId":"x&y"}})");
    EXPECT_EQ (Restore (processor, chunk), selection);
}

TEST (SavedState, DamagedChunksChangeNothing)
{
    juce::MemoryBlock valid;
    {
        AudioPluginAudioProcessor other;
        SetAll (other, moved);
        other.getStateInformation (valid);
    }

    juce::MemoryBlock wrongMagic (valid);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock negativeLength (valid);
    static_cast<char*> (negativeLength.getData())[7] = static_cast<char> (0x80);
    juce::MemoryBlock brokenXml (valid);
    static_cast<char*> (brokenXml.getData())[8] = '{'; // the text no longer starts with a tag

    const struct
    {
        const char* name;
        juce::MemoryBlock chunk;
    } cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "negative length", negativeLength },
        { "broken XML", brokenXml },
        { "truncated", juce::MemoryBlock (valid.getData(), valid.getSize() / 3) },
    };

    for (const auto& c : cases)
    {
        AudioPluginAudioProcessor processor;
        const auto before = Values (processor);
        processor.setStateInformation (c.chunk.getData(), static_cast<int> (c.chunk.getSize()));
        EXPECT_EQ (Values (processor), before) << c.name;
        EXPECT_FALSE (Restore (processor, c.chunk).has_value()) << c.name;
    }
}

TEST (SavedState, ForeignRootKeepsParametersButOffersItsSelection)
{
    AudioPluginAudioProcessor processor;
    const auto before = Values (processor);
    const auto selection =
        Restore (processor, ParamsChunk ("some_other_tree", R"({"irSelection":{"irId":"a"}})", 5.0f, true));

    EXPECT_EQ (Values (processor), before);
    ASSERT_TRUE (selection.has_value());
    EXPECT_EQ ((*selection)["irId"], "a");
}

TEST (SavedState, MissingParameterKeepsItsCurrentValue)
{
    AudioPluginAudioProcessor processor;
    *processor.GetCore().parameters.trim = 42.0f;
    Restore (processor, ParamsChunk ("vessas_parameter_tree", "{}", 0.0f, false));

    EXPECT_EQ (processor.GetCore().parameters.trim->get(), 42.0f);
    EXPECT_EQ (processor.GetCore().parameters.dryWetMix->get(), 80.0f);
    EXPECT_EQ (processor.GetCore().parameters.predelay->get(), 250.0f);
}

TEST (SavedState, UnreadableSelectionStillRestoresParameters)
{
    for (const juce::String selection : { "{\"irSelection\":", "[1,2]", "{}", "" })
    {
        AudioPluginAudioProcessor processor;
        const auto restored =
            Restore (processor, ParamsChunk ("vessas_parameter_tree", selection, 7.0f, true));

        EXPECT_FALSE (restored.has_value()) << selection;
        EXPECT_EQ (processor.GetCore().parameters.trim->get(), 7.0f) << selection;
        EXPECT_EQ (processor.GetCore().parameters.dryWetMix->get(), 80.0f) << selection;
    }
}

TEST (SavedState, NonFiniteValuesFallBackToDefaults)
{
    AudioPluginAudioProcessor processor;
    *processor.GetCore().parameters.dryWetMix = 10.0f;
    *processor.GetCore().parameters.outputGain = -3.0f;
    Restore (processor, Chunk ("<vessas_parameter_tree selection=\"{}\">"
                               "<PARAM id=\"dry_wet_mix_parameter\" value=\"nan\"/>"
                               "<PARAM id=\"output_gain_parameter\" value=\"inf\"/>"
                               "</vessas_parameter_tree>"));

    EXPECT_EQ (processor.GetCore().parameters.dryWetMix->get(), 50.0f);
    EXPECT_EQ (processor.GetCore().parameters.outputGain->get(), 0.0f);
}
