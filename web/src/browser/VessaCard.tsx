import { Spinner } from "../components/Spinner";
import { vessaGradient } from "../editor/gradient";
import type { VessaMetadata } from "../protocol/records";
import { cachedWebVessaImageUrl } from "../protocol/resources";
import { useNativeState } from "../state/nativeState";
import { profilePictureUrl, webImageUrl } from "./catalogue";
import { go } from "./history";
import { cachedRecord, useLibrary } from "./library";
import { loadSelection } from "./load";
import { defaultSelection, sameIr, sameVessa } from "./rules";
import type { Uploader } from "./webRecord";

/** Where a web vessa's image is shown from: the cache once downloaded, the image server before. */
export function useImageUrl(vessa: VessaMetadata, imageId: string | undefined): string | null {
  const { servers, cached } = useLibrary();
  if (vessa.vessaType !== "web" || !vessa.vessaId || !imageId) return null;
  const record = cachedRecord(cached, vessa);
  if (record?.images.some((image) => image.imageId === imageId)) return cachedWebVessaImageUrl(vessa.vessaId, imageId);
  return servers?.images ? webImageUrl(servers.images, vessa.vessaId, imageId) : null;
}

export function Cover({ vessa, imageId, className }: { vessa: VessaMetadata; imageId?: string | undefined; className: string }) {
  const url = useImageUrl(vessa, imageId ?? vessa.coverImageId);
  return (
    <div className={className} style={url ? undefined : { background: vessaGradient(vessa.title, vessa.description, vessa.irs.length) }}>
      {url && <img src={url} alt="" loading="lazy" />}
    </div>
  );
}

export function UploaderBadge({ uploader }: { uploader: Uploader | null }) {
  const { servers } = useLibrary();
  if (!uploader) return null;
  return (
    <span className="uploader">
      {servers?.profilePictures && <img src={profilePictureUrl(servers.profilePictures, uploader.id)} alt="" />}
      {uploader.name}
    </span>
  );
}

export function CachedMark({ cached }: { cached: boolean }) {
  return cached ? (
    <span className="cached-mark" title="Downloaded" aria-label="Downloaded" data-testid="cached-mark">
      ✓
    </span>
  ) : null;
}

/** One hit: its picture, who published it, whether it is downloaded, "load" and "view". */
export function VessaCard({ vessa, uploader }: { vessa: VessaMetadata; uploader: Uploader | null }) {
  const valid = useNativeState("validTargetFormats");
  const loading = useNativeState("loadingIr");
  const current = useNativeState("currentIr");
  const { cached } = useLibrary();
  const selection = defaultSelection(vessa, valid);
  const isCached = vessa.vessaType === "web" && !!cachedRecord(cached, vessa);

  return (
    <article className="card vessa-card" data-testid="vessa-card" aria-label={vessa.title}>
      <Cover vessa={vessa} className="vessa-card-cover" />
      <div className="vessa-card-body">
        <h3 className="vessa-card-title">
          {vessa.title} <CachedMark cached={isCached} />
        </h3>
        <UploaderBadge uploader={uploader} />
        <div className="vessa-card-actions">
          {selection && (
            <button
              type="button"
              className="primary"
              disabled={sameIr(current, vessa, selection.ir)}
              onClick={() => loadSelection(selection)}
            >
              {sameVessa(loading, vessa) ? <Spinner label="Loading" /> : "load"}
            </button>
          )}
          <button type="button" onClick={() => go({ kind: "vessa", vessa, uploader })}>
            view
          </button>
        </div>
      </div>
    </article>
  );
}
