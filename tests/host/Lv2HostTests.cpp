// Loads the built Vessas.lv2 as an LV2 host does: its description through lilv, and the plug-in
// through the framework's own LV2 hosting, which speaks to it only through its ports, its
// parameter messages and the LV2 state interface.

#include "HostListening.h"
#include "plugin/AudioPluginAudioProcessor.h"
#include "plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

extern "C"
{
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
}

#include <cstdlib>

#include <map>

namespace
{
const juce::String uri = VESSAS_LV2_URI;
const juce::String stateKey = uri + ":StateString";

juce::File Bundle()
{
    return juce::File (VESSAS_LV2_BUNDLE);
}

/** The framework's LV2 host, told where the built bundle lies. It also searches ~/.lv2, and the
    hosted plug-in keeps its preferences under ~/.config: HOME becomes a folder in the build tree
    (each test runs in a process of its own), so neither an installed copy nor the user's own
    files take part. */
std::unique_ptr<juce::LV2PluginFormat> Format()
{
    const juce::File home (VESSAS_LV2_TEST_HOME);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    auto format = std::make_unique<juce::LV2PluginFormat>();
    format->searchPathsForPlugins (juce::FileSearchPath (Bundle().getParentDirectory().getFullPathName()),
                                   false, false);
    return format;
}

std::unique_ptr<juce::AudioPluginInstance> Instantiate()
{
    const auto format = Format();
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, uri);

    if (found.size() != 1)
        return nullptr;

    juce::String error;
    auto instance = format->createInstanceFromDescription (*found[0], 44100.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

/** The hosted parameter with our id: an LV2 host knows it by the URI the description gives it,
    which the framework's host marks as a parameter's ("des:"). */
juce::AudioProcessorParameter* Parameter (juce::AudioPluginInstance& instance, const juce::String& id)
{
    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == "des:" + uri + ":" + id)
                return parameter;

    return nullptr;
}

/** Sets a parameter from the host, in its own unit: an LV2 host's range is the declared one,
    linear. */
void SetPlain (juce::AudioPluginInstance& instance, const juce::String& id, float value)
{
    AudioPluginAudioProcessor reference;
    for (const auto* parameter : reference.GetCore().parameters.All())
        if (parameter->paramID == id)
        {
            const auto& range = parameter->getNormalisableRange();
            Parameter (instance, id)
                ->setValueNotifyingHost ((value - range.start) / (range.end - range.start));
        }
}

/** A saved LV2 state holding `chunk`, as a host writes it into its session: the plug-in keeps its
    own chunk, base64-encoded, in one string property. */
juce::MemoryBlock AsLv2State (const juce::MemoryBlock& chunk)
{
    const juce::String text = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "\n"
                              "<urn:vessas:test:session>\n"
                              "    a pset:Preset ;\n"
                              "    lv2:appliesTo <"
                              + uri + "> ;\n    state:state [\n        <" + stateKey + "> \""
                              + chunk.toBase64Encoding() + "\"\n    ] .\n";
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** The plug-in's own chunk inside an LV2 state the host saved; empty when there is none. */
juce::MemoryBlock ChunkOf (const juce::MemoryBlock& lv2State)
{
    const auto text = lv2State.toString();
    const auto afterKey = text.fromFirstOccurrenceOf ("<" + stateKey + ">", false, false);
    const auto literal =
        afterKey.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock chunk;

    if (afterKey.isEmpty() || !chunk.fromBase64Encoding (literal))
        return {};

    return chunk;
}

bool StateNamesAnIr (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return HostListening::ChunkNamesAnIr (ChunkOf (state));
}

/** What the plug-in's IR engine makes of `selection` for a 44.1 kHz stereo host, in-process. */
juce::AudioBuffer<float> NormalisedIr (const IrSelection& selection)
{
    const juce::TemporaryFile settings;
    settings.getFile().createDirectory();
    juce::AudioBuffer<float> ir;
    {
        AudioPluginAudioProcessor processor (settings.getFile());
        processor.setRateAndBufferSizeDetails (44100.0, 512);
        processor.prepareToPlay (44100.0, 512);
        ir = PluginTestSupport::RenderedIr (processor, selection, 20000);
    }
    settings.getFile().deleteRecursively();
    return ir;
}

/** A description read the way LV2 hosts read it, with the built bundle as the only one. */
class Description
{
public:
    Description()
    {
        const auto bundleUri =
            lilv_new_file_uri (world, nullptr, (Bundle().getFullPathName() + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);
        lilv_world_load_resource (world, pluginUri);
    }

    ~Description()
    {
        lilv_node_free (pluginUri);
        lilv_world_free (world);
    }

    Description (const Description&) = delete;
    Description& operator= (const Description&) = delete;

    const LilvPlugin* Plugin() const
    {
        return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
    }

    std::vector<juce::String> Objects (const juce::String& subject, const char* predicate) const
    {
        LilvNode* s = lilv_new_uri (world, subject.toRawUTF8());
        LilvNode* p = lilv_new_uri (world, predicate);
        std::vector<juce::String> found;
        LilvNodes* nodes = lilv_world_find_nodes (world, s, p, nullptr);

        LILV_FOREACH (nodes, i, nodes)
        {
            const LilvNode* node = lilv_nodes_get (nodes, i);
            found.push_back (juce::String::fromUTF8 (lilv_node_as_string (node)));
        }

        lilv_nodes_free (nodes);
        lilv_node_free (p);
        lilv_node_free (s);
        return found;
    }

    std::optional<float> Number (const juce::String& subject, const char* predicate) const
    {
        const auto values = Objects (subject, predicate);
        if (values.size() != 1)
            return std::nullopt;
        return values.front().getFloatValue();
    }

private:
    LilvWorld* world = lilv_world_new();
    LilvNode* pluginUri = lilv_new_uri (world, uri.toRawUTF8());
};
} // namespace

TEST (Lv2Host, TheDescriptionDeclaresTheTenParametersAsTheProcessorHasThem)
{
    const Description description;
    ASSERT_NE (description.Plugin(), nullptr) << "no plug-in " << uri << " in " << Bundle().getFullPathName();

    const auto types = description.Objects (uri, LILV_NS_RDF "type");
    EXPECT_NE (std::find (types.begin(), types.end(), juce::String (LV2_CORE__ReverbPlugin)), types.end())
        << "hosts file it under reverbs";

    const auto writable = description.Objects (uri, LV2_PATCH__writable);
    const auto readable = description.Objects (uri, LV2_PATCH__readable);
    AudioPluginAudioProcessor reference;
    const auto parameters = reference.GetCore().parameters.All();
    ASSERT_EQ (writable.size(), parameters.size()) << "ten parameters and nothing else";
    EXPECT_EQ (readable.size(), parameters.size());

    for (const auto* parameter : parameters)
    {
        const auto property = uri + ":" + parameter->paramID;
        SCOPED_TRACE (property);
        const auto& range = parameter->getNormalisableRange();
        const auto defaultValue = range.convertFrom0to1 (
            static_cast<const juce::AudioProcessorParameter*> (parameter)->getDefaultValue());

        EXPECT_NE (std::find (writable.begin(), writable.end(), property), writable.end());
        EXPECT_EQ (description.Objects (property, LILV_NS_RDFS "label"),
                   std::vector<juce::String> { parameter->getName (1024) });
        EXPECT_EQ (description.Number (property, LV2_CORE__minimum), range.start);
        EXPECT_EQ (description.Number (property, LV2_CORE__maximum), range.end);
        ASSERT_TRUE (description.Number (property, LV2_CORE__default).has_value());
        EXPECT_NEAR (*description.Number (property, LV2_CORE__default), defaultValue, 1.0e-4f);

        // What a VST3 host learns from the automation flag, an LV2 host reads as a property.
        const auto properties = description.Objects (property, LV2_CORE__portProperty);
        const auto has = [&properties] (const char* name)
        {
            return std::find (properties.begin(), properties.end(), juce::String (name)) != properties.end();
        };
        EXPECT_EQ (has (LV2_PORT_PROPS__notAutomatic), !parameter->isAutomatable());
        EXPECT_EQ (has (LV2_PORT_PROPS__expensive), !parameter->isAutomatable());
    }
}

TEST (Lv2Host, FindsOneStereoEffectNamedVessasAtItsUri)
{
    juce::OwnedArray<juce::PluginDescription> found;
    Format()->findAllTypesForFile (found, uri);
    ASSERT_EQ (found.size(), 1) << "no plug-in " << uri << " near " << Bundle().getFullPathName();

    EXPECT_EQ (found[0]->name, "Vessas");
    EXPECT_EQ (found[0]->pluginFormatName, "LV2");
    EXPECT_EQ (found[0]->fileOrIdentifier, uri);
    EXPECT_FALSE (found[0]->isInstrument);
    EXPECT_EQ (found[0]->numInputChannels, 2);
    EXPECT_EQ (found[0]->numOutputChannels, 2);

    const auto instance = Instantiate();
    ASSERT_NE (instance, nullptr);
    AudioPluginAudioProcessor reference;
    EXPECT_EQ (instance->getParameters().size(), 11) << "ten parameters and the host's bypass";
    for (const auto* parameter : reference.GetCore().parameters.All())
    {
        const auto* hosted = Parameter (*instance, parameter->paramID);
        ASSERT_NE (hosted, nullptr) << parameter->paramID;
        EXPECT_EQ (hosted->getName (100), parameter->getName (100));
    }
}

TEST (Lv2Host, AStateNamingAnIrPlaysTheNormalisedIrAndAllDryPassesTheInput)
{
    const HostListening::DemoVessa demo;
    const auto chunk = HostListening::ChunkNaming (demo.selection, { { "dry_wet_mix_parameter", 100.0f } });
    ASSERT_GT (chunk.getSize(), 0u) << "the demo hall did not load";
    const auto expected = NormalisedIr (demo.selection);
    ASSERT_GT (expected.getNumSamples(), 44100) << "the demo hall rings for seconds";

    const auto instance = Instantiate();
    ASSERT_NE (instance, nullptr);
    const auto response = HostListening::RestoreAndListen (*instance, AsLv2State (chunk), StateNamesAnIr);
    ASSERT_TRUE (response.has_value()) << "the restored IR was never heard";

    // All wet, flat: the impulse's 0.5 times the IR, from the first sample to the end of the IR.
    juce::AudioBuffer<float> scaled (expected);
    scaled.applyGain (0.5f);
    ASSERT_GE (response->getNumSamples(), scaled.getNumSamples());
    EXPECT_LT (HostListening::LargestDifference (*response, scaled), 2.0e-5f);
    EXPECT_LT (
        response->getMagnitude (scaled.getNumSamples(), response->getNumSamples() - scaled.getNumSamples()),
        1.0e-6f)
        << "nothing after the IR ends";

    // The host moves Dry/Wet to 0 %: with the reverb loaded, the input passes unchanged.
    SetPlain (*instance, "dry_wet_mix_parameter", 0.0f);
    juce::Random random (3);
    juce::MidiBuffer midi;
    float largest = 0.0f;

    for (int block = 0; block < 400; ++block)
    {
        auto buffer = HostListening::NoiseBlock (random);

        const juce::AudioBuffer<float> original (buffer);
        instance->processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        // After the mix has moved and the last wet tail, 3 s of it, has gone.
        if (block >= 300)
            largest = std::max (largest, HostListening::LargestDifference (buffer, original));
    }

    EXPECT_LT (largest, 1.0e-5f) << "all dry is the input";
}

TEST (Lv2Host, AStateSavedAndRestoredInASecondInstanceSoundsTheSame)
{
    const HostListening::DemoVessa demo;
    const auto chunk = HostListening::ChunkNaming (demo.selection, { { "dry_wet_mix_parameter", 70.0f },
                                                                     { "reverb_time_parameter", 60.0f },
                                                                     { "bass_parameter", 2.0f } });
    ASSERT_GT (chunk.getSize(), 0u) << "the demo hall did not load";

    const auto first = Instantiate();
    ASSERT_NE (first, nullptr);
    ASSERT_TRUE (HostListening::RestoreAndListen (*first, AsLv2State (chunk), StateNamesAnIr).has_value());

    // The host moves a parameter that re-renders the IR and may not be automated: the session keeps it.
    SetPlain (*first, "predelay_parameter", 40.0f);
    HostListening::ImpulseResponseOf (*first, 1.0);
    const auto firstResponse = [&]
    {
        HostListening::ImpulseResponseOf (*first, 3.0);
        return HostListening::ImpulseResponseOf (*first, 3.0);
    }();
    EXPECT_LT (firstResponse.getMagnitude (1, 44100 * 40 / 1000 - 2), 1.0e-5f)
        << "the predelay holds the reverb back: only the dry impulse comes first";
    EXPECT_GT (firstResponse.getMagnitude (44100 * 40 / 1000, 4410), 1.0e-3f);

    juce::MemoryBlock session;
    first->getStateInformation (session);
    const auto second = Instantiate();
    ASSERT_NE (second, nullptr);
    const auto secondResponse = HostListening::RestoreAndListen (*second, session, StateNamesAnIr);
    ASSERT_TRUE (secondResponse.has_value()) << "the reopened session never played the IR";

    EXPECT_GT (HostListening::TailEnergy (firstResponse), 1.0e-3);
    EXPECT_LT (HostListening::LargestDifference (firstResponse, *secondResponse), 1.0e-5f)
        << "the same reverb";

    for (const auto& id :
         { "dry_wet_mix_parameter", "reverb_time_parameter", "bass_parameter", "predelay_parameter" })
        EXPECT_NEAR (Parameter (*second, id)->getValue(), Parameter (*first, id)->getValue(), 1.0e-6f) << id;
}

TEST (Lv2Host, ADamagedSessionStateLeavesTheInstanceAsItWas)
{
    const HostListening::DemoVessa demo;
    const auto chunk = HostListening::ChunkNaming (demo.selection, { { "dry_wet_mix_parameter", 80.0f } });
    ASSERT_GT (chunk.getSize(), 0u) << "the demo hall did not load";

    const auto instance = Instantiate();
    ASSERT_NE (instance, nullptr);
    const auto before = HostListening::RestoreAndListen (*instance, AsLv2State (chunk), StateNamesAnIr);
    ASSERT_TRUE (before.has_value());

    const juce::MemoryBlock halfChunk (chunk.getData(), chunk.getSize() / 2);
    const juce::MemoryBlock noise ("\x01\x02not a chunk at all", 20);
    const juce::String wrongType =
        juce::String (static_cast<const char*> (AsLv2State (chunk).getData()), AsLv2State (chunk).getSize())
            .replace ("\"" + chunk.toBase64Encoding() + "\"", "42");
    const juce::MemoryBlock damaged[] = {
        AsLv2State (halfChunk),
        AsLv2State (noise),
        { wrongType.toRawUTF8(), wrongType.getNumBytesAsUTF8() },
        { "@prefix this is not turtle", 27 },
    };

    for (const auto& state : damaged)
        instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    EXPECT_NEAR (Parameter (*instance, "dry_wet_mix_parameter")->getValue(), 0.8f, 1.0e-6f);
    EXPECT_TRUE (StateNamesAnIr (*instance));
    HostListening::ImpulseResponseOf (*instance, 3.0);
    EXPECT_LT (HostListening::LargestDifference (*before, HostListening::ImpulseResponseOf (*instance, 3.0)),
               1.0e-5f)
        << "the same reverb";
}
