import { ErrorBoundary } from "../components/Oops";
import { VisualiserCard } from "../visualiser/VisualiserCard";
import { IrCard } from "./IrCard";
import { Knob, type KnobStyle } from "./Knob";
import { ListenPanel } from "./ListenPanel";

type KnobEntry = { parameter: string; name: string; style: KnobStyle };

const plain: KnobStyle = { midPointMark: true, trackFromMidPoint: false };
const noMark: KnobStyle = { midPointMark: false, trackFromMidPoint: false };
const fromMid: KnobStyle = { midPointMark: true, trackFromMidPoint: true };

const panels: { title: string; knobs: KnobEntry[] }[] = [
  {
    title: "MAIN",
    knobs: [
      { parameter: "reverb_time_parameter", name: "Reverb Time", style: noMark },
      { parameter: "resampler_parameter", name: "Resample", style: fromMid },
    ],
  },
  {
    title: "TIME",
    knobs: [
      { parameter: "predelay_parameter", name: "Predelay", style: noMark },
      { parameter: "trim_parameter", name: "Trim", style: noMark },
      { parameter: "attack_parameter", name: "Attack", style: noMark },
    ],
  },
  {
    title: "IO",
    knobs: [
      { parameter: "input_gain_parameter", name: "Input", style: plain },
      { parameter: "dry_wet_mix_parameter", name: "Dry/Wet", style: plain },
      { parameter: "output_gain_parameter", name: "Output", style: plain },
    ],
  },
  {
    title: "EQ",
    knobs: [
      { parameter: "bass_parameter", name: "Bass", style: plain },
      { parameter: "treble_parameter", name: "Treble", style: plain },
    ],
  },
];

export function EditorTab() {
  return (
    <div className="tab-view editor-tab">
      <div className="editor-top">
        <div className="editor-left">
          <IrCard />
          <ListenPanel />
        </div>
        <ErrorBoundary>
          <VisualiserCard />
        </ErrorBoundary>
      </div>
      <div className="editor-panels">
        {panels.map((panel) => (
          <section key={panel.title} className="panel knob-panel" aria-labelledby={`panel-${panel.title}`}>
            <h3 className="panel-title" id={`panel-${panel.title}`}>
              {panel.title}
            </h3>
            <div className="knobs">
              {panel.knobs.map((knob) => (
                <Knob key={knob.parameter} parameter={knob.parameter} fallbackName={knob.name} style={knob.style} />
              ))}
            </div>
          </section>
        ))}
      </div>
    </div>
  );
}
