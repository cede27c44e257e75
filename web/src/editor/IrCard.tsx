import { useNavigation } from "../app/navigation";
import { Spinner } from "../components/Spinner";
import { cachedWebVessaImageUrl } from "../protocol/resources";
import { useNativeState } from "../state/nativeState";
import { vessaGradient } from "./gradient";

const formatNames: Record<string, string> = {
  mono: "Mono",
  stereo: "Stereo",
  trueStereo: "True stereo",
  foa: "First-order ambisonic",
  quadraphonic: "Quadraphonic",
};

/** The IR in use: the vessa's cover (or its gradient), its title and the IR's. */
export function IrCard() {
  const current = useNativeState("currentIr");
  const loading = useNativeState("loadingIr");
  const { showTab } = useNavigation();

  if (!current) {
    return (
      <section className="card ir-card ir-card-empty" aria-label="Current impulse response">
        <h3>No Vessa Loaded</h3>
        <p>Head over to browse to get started!</p>
        <button type="button" className="primary" onClick={() => showTab("browser")}>
          Browse
        </button>
        {loading && <LoadingLine title={loading.ir.title} />}
      </section>
    );
  }

  const { vessa, ir, targetFormat } = current;
  const cover = vessa.vessaType === "web" && vessa.vessaId && vessa.coverImageId ? cachedWebVessaImageUrl(vessa.vessaId, vessa.coverImageId) : null;

  return (
    <section className="card ir-card" aria-label="Current impulse response">
      <div
        className="ir-cover"
        data-testid="ir-cover"
        style={cover ? undefined : { background: vessaGradient(vessa.title, vessa.description, vessa.irs.length) }}
      >
        {cover && <img src={cover} alt="" />}
      </div>
      <div className="ir-card-text">
        <h3 data-testid="ir-card-vessa">{vessa.title}</h3>
        <p className="ir-card-ir" data-testid="ir-card-ir">
          {ir.title ?? ""}
          <span className="ir-card-format">{formatNames[targetFormat] ?? targetFormat}</span>
        </p>
        {loading && <LoadingLine title={loading.ir.title} />}
      </div>
    </section>
  );
}

function LoadingLine({ title }: { title: string | undefined }) {
  return (
    <p className="ir-card-loading">
      <Spinner /> Loading {title ?? ""}
    </p>
  );
}
