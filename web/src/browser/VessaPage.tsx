import { useState } from "react";
import { Spinner } from "../components/Spinner";
import { openExternalUrl } from "../protocol/native";
import type { IrMetadata, TargetFormat, VessaMetadata } from "../protocol/records";
import { useNativeState } from "../state/nativeState";
import { showToast } from "../toasts/toasts";
import { cachedRecord, useLibrary } from "./library";
import { loadSelection } from "./load";
import { channelFormatLabels, generationTypes, licences, spaceCategories, tagLabels, targetFormatLabels } from "./options";
import { formatsFor, positionsLabel, sameIr } from "./rules";
import { CachedMark, Cover, UploaderBadge } from "./VessaCard";
import type { Uploader } from "./webRecord";

/** One vessa: its pictures, its IRs to use, its details and its tags. */
export function VessaPage({ vessa, uploader }: { vessa: VessaMetadata; uploader: Uploader | null }) {
  const { cached } = useLibrary();
  const record = cachedRecord(cached, vessa);
  const others = vessa.images.filter((image) => image.imageId !== vessa.coverImageId).slice(0, 4);

  return (
    <div className="browser-view vessa-page">
      <h2 className="vessa-page-title">
        {vessa.title} <CachedMark cached={!!record} />
      </h2>
      <div className="gallery">
        <Cover vessa={vessa} className="gallery-cover" />
        {vessa.vessaType === "web" &&
          others.map((image) => <Cover key={image.imageId} vessa={vessa} imageId={image.imageId} className="gallery-image" />)}
      </div>
      <IrTable vessa={vessa} cachedIrs={record?.irs ?? []} />
      <div className="vessa-page-cards">
        <Details vessa={vessa} uploader={uploader} />
        <Tagging vessa={vessa} />
      </div>
    </div>
  );
}

function IrTable({ vessa, cachedIrs }: { vessa: VessaMetadata; cachedIrs: IrMetadata[] }) {
  return (
    <section className="card">
      <h3>Impulse Responses</h3>
      <table className="ir-table">
        <thead>
          <tr>
            <th>Title</th>
            <th>Description</th>
            <th>Channel Format</th>
            <th>Positions</th>
            <th>Target Format</th>
            <th />
            <th />
          </tr>
        </thead>
        <tbody>
          {vessa.irs.map((ir, index) => (
            <IrRow
              key={`${ir.irId ?? ""}:${ir.title ?? ""}:${index}`}
              vessa={vessa}
              ir={ir}
              cached={vessa.vessaType === "web" && cachedIrs.some((other) => other.irId === ir.irId && other.relativePath === ir.relativePath)}
            />
          ))}
        </tbody>
      </table>
    </section>
  );
}

function IrRow({ vessa, ir, cached }: { vessa: VessaMetadata; ir: IrMetadata; cached: boolean }) {
  const valid = useNativeState("validTargetFormats");
  const loading = useNativeState("loadingIr");
  const current = useNativeState("currentIr");
  const formats = formatsFor(ir, valid);
  const [chosen, setChosen] = useState<TargetFormat | null>(null);
  const format = chosen && formats.includes(chosen) ? chosen : formats[0];
  const usable = format !== undefined;

  return (
    <tr className={usable ? undefined : "unusable"} aria-disabled={!usable}>
      <td>{ir.title ?? ""}</td>
      <td>{ir.description ?? ""}</td>
      <td>{ir.channelFormat ? channelFormatLabels[ir.channelFormat] : "UNKNOWN"}</td>
      <td>{positionsLabel(ir)}</td>
      <td>
        <select
          aria-label="Target Format"
          disabled={!usable}
          value={format ?? ""}
          onChange={(event) => setChosen(event.target.value as TargetFormat)}
        >
          {formats.map((option) => (
            <option key={option} value={option}>
              {targetFormatLabels[option] ?? option}
            </option>
          ))}
        </select>
      </td>
      <td>
        <button
          type="button"
          className="primary"
          disabled={!usable || sameIr(current, vessa, ir)}
          onClick={() => format && loadSelection({ vessa, ir, targetFormat: format })}
        >
          {sameIr(loading, vessa, ir) ? <Spinner label="Loading" /> : "Use"}
        </button>
      </td>
      <td>
        <CachedMark cached={cached} />
      </td>
    </tr>
  );
}

function Details({ vessa, uploader }: { vessa: VessaMetadata; uploader: Uploader | null }) {
  const licence = vessa.license ? licences[vessa.license] : undefined;
  const openDeed = (deed: string) =>
    openExternalUrl(deed)
      .then((opened) => opened || showToast("Could not open the licence", deed, "error"))
      .catch((error: unknown) => console.error("Vessas: opening the licence failed:", error));

  return (
    <section className="card details">
      <h3>Details</h3>
      <dl>
        <dt>Vessa name</dt>
        <dd>{vessa.title}</dd>
        <dt>Vessa description</dt>
        <dd>{vessa.description ?? ""}</dd>
        <dt>Attribution</dt>
        <dd>{vessa.attribution ?? ""}</dd>
        <dt>License</dt>
        <dd>
          {licence ? (
            <>
              <button type="button" className="link-button" onClick={() => void openDeed(licence.deed)}>
                {licence.name}
              </button>
              <span className="muted"> {licence.description}</span>
            </>
          ) : (
            (vessa.license ?? "")
          )}
        </dd>
        <dt>Capture Date</dt>
        <dd>{vessa.captureDate ?? ""}</dd>
        <dt>Profile</dt>
        <dd>
          <UploaderBadge uploader={uploader} />
        </dd>
      </dl>
    </section>
  );
}

function Tagging({ vessa }: { vessa: VessaMetadata }) {
  const label = (value: string | undefined, table: Record<string, string>) =>
    value ? <span className="tag">{table[value] ?? value}</span> : null;

  return (
    <section className="card tagging">
      <h3>Tagging</h3>
      <dl>
        <dt>Generation type</dt>
        <dd>{label(vessa.generationType, generationTypes)}</dd>
        <dt>Space category</dt>
        <dd>{label(vessa.spaceCategory, spaceCategories)}</dd>
        <dt>Tags</dt>
        <dd>
          {(vessa.tags ?? []).map((tag) => (
            <span key={tag} className="tag">
              {tagLabels[tag] ?? tag}
            </span>
          ))}
        </dd>
      </dl>
    </section>
  );
}
