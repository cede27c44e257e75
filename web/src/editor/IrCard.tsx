import { useNavigation } from "../app/navigation";
import { Cover } from "../browser/VessaCard";
import { Spinner } from "../components/Spinner";
import { useNativeState } from "../state/nativeState";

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

  return (
    <section className="card ir-card" aria-label="Current impulse response">
      <Cover key={vessa.vessaId ?? vessa.title} vessa={vessa} className="ir-cover" testId="ir-cover" />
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
