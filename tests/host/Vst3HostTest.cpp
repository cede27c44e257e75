// Loads the built Vessas.vst3 through the framework's own VST3 hosting, the way a DAW does, and
// checks what a host sees: identity, parameters, layouts, audio and saved state.

#include "HostListening.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace
{
using Set = juce::AudioChannelSet;

// The scan must find exactly one type. The description is copied out because the OwnedArray
// deletes its entries on return.
std::unique_ptr<juce::PluginDescription> FindVessas()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, VESSAS_VST3_BUNDLE);

    if (found.size() != 1)
        return nullptr;

    return std::make_unique<juce::PluginDescription> (*found[0]);
}

std::unique_ptr<juce::AudioPluginInstance> Instantiate()
{
    const auto description = FindVessas();
    if (description == nullptr)
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, 48000.0, 512, error);
    // A creation error is recorded without stopping the test; the caller still checks the pointer.
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// A layout of one input bus and one output bus, the shape each negotiation below proposes.
juce::AudioProcessor::BusesLayout Layout (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

TEST (Vst3Host, FindsOneReverbEffectNamedVessas)
{
    const auto description = FindVessas();
    ASSERT_NE (description, nullptr) << "no plug-in found in " << VESSAS_VST3_BUNDLE;

    EXPECT_EQ (description->name, "Vessas");
    EXPECT_EQ (description->version, "1.0.5");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
    // The host's category string must name both the effect and reverb kinds.
    EXPECT_TRUE (description->category.contains ("Fx")) << description->category;
    EXPECT_TRUE (description->category.contains ("Reverb")) << description->category;
}

TEST (Vst3Host, SeesTheTenParametersWithTheirDefaultsAndABypass)
{
    const auto instance = Instantiate();
    ASSERT_NE (instance, nullptr);

    AudioPluginAudioProcessor reference;
    const auto expected = reference.GetCore().parameters.All();
    const auto& hosted = instance->getParameters();

    ASSERT_EQ (hosted.size(), 11) << "ten parameters and the wrapper's bypass";

    // Relies on the hosted parameters coming in the same order as the reference list; the
    // eleventh, the bypass, is checked separately.
    for (size_t index = 0; index < expected.size(); ++index)
    {
        const auto* parameter = hosted[static_cast<int> (index)];
        SCOPED_TRACE (expected[index]->paramID);

        EXPECT_EQ (parameter->getName (100), expected[index]->getName (100));
        // A fresh instance's normalised value should equal the reference's current plain value
        // mapped to 0..1.
        EXPECT_NEAR (parameter->getValue(), expected[index]->convertTo0to1 (expected[index]->get()), 1.0e-6f);
        EXPECT_NEAR (parameter->getDefaultValue(),
                     static_cast<const juce::AudioProcessorParameter*> (expected[index])->getDefaultValue(),
                     1.0e-6f);
        EXPECT_EQ (parameter->isAutomatable(), expected[index]->isAutomatable());
    }

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
}

TEST (Vst3Host, NamesItsOneProgram)
{
    // Validators flag a program list whose program has no name. The framework's host shows no
    // programs for a single one, so the program list is read through the VST3 interfaces.
    const auto instance = Instantiate();
    ASSERT_NE (instance, nullptr);

    // The visitor is told only when the instance is a VST3 client; otherwise component stays null.
    struct ComponentVisitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        void* component = nullptr;
    } visitor;
    instance->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    // A successful queryInterface hands back a counted reference, which release gives up at the
    // end.
    ASSERT_EQ (static_cast<Steinberg::Vst::IComponent*> (visitor.component)
                   ->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)),
               Steinberg::kResultOk);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);
    // String128 is a UTF-16 buffer; zeroing it keeps the read name terminated.
    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (
                   reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))),
               "Default");
    units->release();
}

TEST (Vst3Host, NegotiatesOnlyTheSupportedLayouts)
{
    const auto instance = Instantiate();
    ASSERT_NE (instance, nullptr);

    EXPECT_TRUE (instance->checkBusesLayoutSupported (Layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (Layout (Set::mono(), Set::mono())));
    // Mono in and stereo out is accepted, but stereo in and mono out is not, nor 5.1.
    EXPECT_TRUE (instance->checkBusesLayoutSupported (Layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (Layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (Layout (Set::create5point1(), Set::create5point1())));
}

TEST (Vst3Host, PassesAudioThroughAtDefaultsOnceFadedIn)
{
    const auto instance = Instantiate();
    ASSERT_NE (instance, nullptr);

    instance->prepareToPlay (48000.0, 512);
    juce::Random random (11);
    juce::MidiBuffer midi;

    // Without an IR the default half-wet mix of a flat equaliser is the input; the gains fade in
    // over the first tenth of a second after preparation.
    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

        const juce::AudioBuffer<float> original (buffer);
        instance->processBlock (buffer, midi);

        // 4800 samples is 0.1 s at 48 kHz: blocks 0 to 9 (up to 4608 samples) are skipped, so
        // checking starts at block 10.
        if (block * 512 < 4800)
            continue;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (buffer.getSample (channel, i), original.getSample (channel, i), 1.0e-5f)
                    << "block " << block << ", channel " << channel << ", sample " << i;
    }

    instance->releaseResources();
}

TEST (Vst3Host, DryWetSetThroughTheHostDecidesWhetherTheWetToneIsHeard)
{
    const auto instance = Instantiate();
    ASSERT_NE (instance, nullptr);

    auto& parameters = instance->getParameters();
    // Parameters are reached by position; index 0 is asserted at the end to hold the last dry/wet
    // value set.
    auto* dryWet = parameters[0];
    auto* bass = parameters[3];
    bass->setValueNotifyingHost (1.0f); // +6 dB, on the wet path only
    instance->prepareToPlay (48000.0, 512);

    // Each call reseeds the noise with 5, so both settings hear the same input, and measures only
    // blocks 12 to 23, from 6144 samples (0.128 s at 48 kHz) on.
    const auto deviation = [&instance] (float dryWetValue)
    {
        instance->getParameters()[0]->setValueNotifyingHost (dryWetValue);
        juce::Random random (5);
        juce::MidiBuffer midi;
        float largest = 0.0f;

        // Let the gain fades and the mix settle, then measure how far the output is from the input.
        for (int block = 0; block < 24; ++block)
        {
            auto buffer = HostListening::NoiseBlock (random);

            const juce::AudioBuffer<float> original (buffer);
            instance->processBlock (buffer, midi);

            if (block >= 12)
                largest = std::max (largest, HostListening::LargestDifference (buffer, original));
        }
        return largest;
    };

    EXPECT_LT (deviation (0.0f), 1.0e-5f) << "all dry: the bass boost is not heard";
    EXPECT_GT (deviation (1.0f), 0.05f) << "all wet: the bass boost is heard";
    // Exact equality holds because 1.0 was the last value set through the host.
    EXPECT_EQ (dryWet->getValue(), 1.0f);
    instance->releaseResources();
}

TEST (Vst3Host, RestoresASavedStateIntoASecondInstance)
{
    const auto first = Instantiate();
    ASSERT_NE (first, nullptr);

    // Ten distinct normalised values, one per parameter, so a swapped or lost parameter shows up.
    const float values[] = { 0.1f, 0.9f, 0.25f, 0.75f, 0.3f, 0.6f, 0.2f, 0.45f, 0.8f, 0.05f };
    for (int index = 0; index < 10; ++index)
        first->getParameters()[index]->setValueNotifyingHost (values[index]);

    juce::MemoryBlock chunk;
    first->getStateInformation (chunk);

    const auto second = Instantiate();
    ASSERT_NE (second, nullptr);
    // The second instance is never prepared: the state alone must carry the values.
    second->setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));

    for (int index = 0; index < 10; ++index)
        EXPECT_NEAR (second->getParameters()[index]->getValue(), values[index], 1.0e-5f) << index;
}

namespace
{
/** A host keeps the plug-in's own chunk as the component state of its container. */
juce::MemoryBlock AsHostPreset (const juce::MemoryBlock& pluginChunk)
{
    // Wraps the plug-in's chunk as base64 text in an IComponent child, the container the
    // framework's VST3 host reads through setStateInformation.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginChunk.toBase64Encoding());
    juce::MemoryBlock preset;
    juce::AudioProcessor::copyXmlToBinary (state, preset);
    return preset;
}

// Undoes AsHostPreset on the instance's current state. Any failed step, whether XML, the child, or
// base64, gives false, so RestoreAndListen keeps waiting.
bool StateNamesAnIr (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostChunk;
    instance.getStateInformation (hostChunk);
    const auto container =
        juce::AudioProcessor::getXmlFromBinary (hostChunk.getData(), static_cast<int> (hostChunk.getSize()));
    const auto* component = container != nullptr ? container->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock chunk;

    return component != nullptr && chunk.fromBase64Encoding (component->getAllSubText())
           && HostListening::ChunkNamesAnIr (chunk);
}
} // namespace

TEST (Vst3Host, AProjectSavedWithAnIrSoundsTheSameWhenReopened)
{
    // The user's vessa lives in a folder of their own; the project names it by path. The page's
    // choice, made in an instance of our own, reaches the hosted plug-in as a preset.
    const HostListening::DemoVessa demo;
    // Plain 70 for dry/wet is expected back as 0.7 normalised in the reopened instance.
    const auto preset = HostListening::ChunkNaming (
        demo.selection, { { "dry_wet_mix_parameter", 70.0f }, { "reverb_time_parameter", 60.0f } });
    ASSERT_GT (preset.getSize(), 0u) << "the demo hall did not load";

    const auto first = Instantiate();
    ASSERT_NE (first, nullptr);
    const auto firstResponse =
        HostListening::RestoreAndListen (*first, AsHostPreset (preset), StateNamesAnIr);
    ASSERT_TRUE (firstResponse.has_value()) << "the first instance never played the IR";

    // The host saves the project and reopens it in a new instance.
    juce::MemoryBlock project;
    // The second instance gets the first one's whole host state, not the preset, so the reopen
    // goes through the host's own save format.
    first->getStateInformation (project);
    const auto second = Instantiate();
    ASSERT_NE (second, nullptr);
    const auto secondResponse = HostListening::RestoreAndListen (*second, project, StateNamesAnIr);
    ASSERT_TRUE (secondResponse.has_value()) << "the reopened project never played the IR";

    EXPECT_GT (HostListening::TailEnergy (*firstResponse), 1.0e-3);
    EXPECT_NEAR (second->getParameters()[0]->getValue(), 0.7f, 1.0e-5f);

    // A host that renders a project's tail, or suspends a silent plug-in, asks how long it rings.
    EXPECT_GT (second->getTailLengthSeconds(), 1.0) << "the demo hall rings for seconds";
    // Both responses come from RestoreAndListen, each after its own settling runs, so they can be
    // compared sample by sample.
    EXPECT_LT (HostListening::LargestDifference (*firstResponse, *secondResponse), 1.0e-5f)
        << "the same reverb";
}
