import { useState } from "react";
import { Spinner } from "../components/Spinner";
import { vessaGradient } from "../editor/gradient";
import type { VessaMetadata } from "../protocol/records";
import { cachedWebVessaImageUrl } from "../protocol/resources";
import { useNativeState } from "../state/nativeState";
import { profilePictureUrl, webImageUrl } from "./catalogue";
import { go } from "./history";
import { cachedRecord, currentOrigin, useLibrary } from "./library";
import { loadSelection } from "./load";
import { defaultSelection, otherCatalogueLabel, sameIr, sameVessa } from "./rules";
import type { Uploader } from "./webRecord";

/** Where a web vessa's image is shown from, best first: the cache once downloaded, then the image
    server, when the vessa comes from the catalogue in force (another catalogue's server may hold
    another vessa under the same id). Null until the page knows the servers, so that a picture about
    to come does not flash its gradient. */
export function useImageUrls(vessa: VessaMetadata, imageId: string | undefined): string[] | null {
  const { servers, cached } = useLibrary();
  if (vessa.vessaType !== "web" || !vessa.vessaId || !imageId) return [];
  if (servers === null) return null;
  const urls: string[] = [];
  const record = cachedRecord(cached, vessa);
  if (record?.images.some((image) => image.imageId === imageId)) urls.push(cachedWebVessaImageUrl(vessa.vessaId, imageId, vessa.origin));
  const fromCatalogueInForce = !!vessa.origin && vessa.origin === currentOrigin(servers);
  if (servers.images && fromCatalogueInForce) urls.push(webImageUrl(servers.images, vessa.vessaId, imageId));
  return urls;
}

/** A vessa's picture; the gradient when it has none or none of its addresses answers. */
export function Cover({
  vessa,
  imageId,
  className,
  testId,
}: {
  vessa: VessaMetadata;
  imageId?: string | undefined;
  className: string;
  testId?: string;
}) {
  const urls = useImageUrls(vessa, imageId ?? vessa.coverImageId);
  const [failed, setFailed] = useState<string[]>([]);
  const url = urls?.find((candidate) => !failed.includes(candidate));
  const gradient = urls !== null && !url;
  return (
    <div
      className={className}
      data-testid={testId}
      style={gradient ? { background: vessaGradient(vessa.title, vessa.description, vessa.irs.length) } : undefined}
    >
      {url && <img key={url} src={url} alt="" loading="lazy" onError={() => setFailed((list) => [...list, url])} />}
    </div>
  );
}

export function UploaderBadge({ uploader }: { uploader: Uploader | null }) {
  const { servers } = useLibrary();
  if (!uploader) return null;
  return (
    <span className="uploader">
      {servers?.profiles && <img src={profilePictureUrl(servers.profiles, uploader.id)} alt="" />}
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
  const { cached, servers } = useLibrary();
  const selection = defaultSelection(vessa, valid);
  const isCached = vessa.vessaType === "web" && !!cachedRecord(cached, vessa);
  const from = otherCatalogueLabel(vessa, currentOrigin(servers));

  return (
    <article className="card vessa-card" data-testid="vessa-card" aria-label={vessa.title}>
      <Cover vessa={vessa} className="vessa-card-cover" />
      <div className="vessa-card-body">
        <h3 className="vessa-card-title">
          {vessa.title} <CachedMark cached={isCached} />
        </h3>
        <UploaderBadge uploader={uploader} />
        {from && <span className="vessa-card-origin muted">{from}</span>}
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
