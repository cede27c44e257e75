import { useState } from "react";
import { useNavigation } from "../app/navigation";
import { chooseIrPath, importVessa } from "../protocol/native";
import type { ChannelFormat, PositionMap } from "../protocol/records";
import { useNativeState } from "../state/nativeState";
import { showToast } from "../toasts/toasts";
import { channelFormatOptions, formToMetadata, newIr, positionsOf, speakerPositionOptions, type IrForm, type SpeakerPositions } from "./createVessa";
import { goBack } from "./history";

const positionNames: Record<keyof PositionMap, string> = { centre: "Centre", left: "Left", right: "Right" };

/** The form that makes a user vessa from the user's own audio files. */
export function CreateVessa() {
  const userPaths = useNativeState("userPaths");
  const { showTab } = useNavigation();
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [chosenPath, setChosenPath] = useState<string | null>(null);
  const [irs, setIrs] = useState<IrForm[]>(() => [newIr()]);
  const [submitting, setSubmitting] = useState(false);
  const path = chosenPath !== null && userPaths.includes(chosenPath) ? chosenPath : (userPaths[0] ?? "");

  const changeIr = (key: number, change: Partial<IrForm>) =>
    setIrs((current) => current.map((ir) => (ir.key === key ? { ...ir, ...change } : ir)));

  const choose = (key: number, position: keyof PositionMap) => {
    // Never settles when the user cancels the chooser: nothing to undo then.
    chooseIrPath()
      .then((file) => {
        if (file) setIrs((current) => current.map((ir) => (ir.key === key ? { ...ir, paths: { ...ir.paths, [position]: file } } : ir)));
      })
      .catch((error: unknown) => console.error("Vessas: choosing a file failed:", error));
  };

  const submit = () => {
    setSubmitting(true);
    importVessa(path, formToMetadata({ title, description, path, irs }))
      .then((result) => {
        if (!result.created) {
          showToast("Error Creating Vessa", result.error, "error");
          return;
        }
        showToast(`${title} Created!`, "Vessa created successfully.", "success");
        goBack();
      })
      .catch(() => showToast("Error Creating Vessa", "Maybe the form is incomplete?", "error"))
      .finally(() => setSubmitting(false));
  };

  return (
    <form
      className="browser-view create-vessa"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      <section className="card">
        <label>
          Title
          <input value={title} onChange={(event) => setTitle(event.target.value)} />
        </label>
        <label>
          Description
          <textarea value={description} onChange={(event) => setDescription(event.target.value)} />
        </label>
        {userPaths.length === 0 ? (
          <p className="muted">
            No user paths found, add a path in preferences.{" "}
            <button type="button" onClick={() => showTab("preferences")}>
              Preferences
            </button>
          </p>
        ) : (
          <label>
            User Path
            <select value={path} onChange={(event) => setChosenPath(event.target.value)}>
              {userPaths.map((userPath) => (
                <option key={userPath} value={userPath}>
                  {userPath}
                </option>
              ))}
            </select>
          </label>
        )}
      </section>
      {irs.map((ir, index) => (
        <section key={ir.key} className="card ir-form" aria-label={`Ir ${index + 1}`}>
          <h3>Impulse Response {index + 1}</h3>
          <div className="ir-form-fields">
          <label>
            Title
            <input value={ir.title} onChange={(event) => changeIr(ir.key, { title: event.target.value })} />
          </label>
          <label>
            Description
            <input value={ir.description} onChange={(event) => changeIr(ir.key, { description: event.target.value })} />
          </label>
          <label>
            Channel Format
            <select value={ir.channelFormat} onChange={(event) => changeIr(ir.key, { channelFormat: event.target.value as ChannelFormat })}>
              {channelFormatOptions.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
          <label>
            Speaker Positions
            <select
              value={ir.speakerPositions}
              onChange={(event) => changeIr(ir.key, { speakerPositions: event.target.value as SpeakerPositions })}
            >
              {speakerPositionOptions.map((option) => (
                <option key={option} value={option}>
                  {option}
                </option>
              ))}
            </select>
          </label>
          </div>
          {positionsOf[ir.speakerPositions].map((position) => (
            <div key={position} className="ir-file">
              <span>{positionNames[position]}</span>
              <span className="folder-path" data-testid={`path-${position}`}>
                {ir.paths[position] ?? ""}
              </span>
              <button type="button" onClick={() => choose(ir.key, position)}>
                Choose
              </button>
            </div>
          ))}
          <button type="button" onClick={() => setIrs((current) => current.filter((other) => other.key !== ir.key))}>
            Remove Ir
          </button>
        </section>
      ))}
      <div className="create-actions">
        <button type="button" onClick={() => setIrs((current) => [...current, newIr()])}>
          Add Ir
        </button>
        <button type="submit" className="primary" disabled={submitting}>
          Create Vessa
        </button>
      </div>
    </form>
  );
}
