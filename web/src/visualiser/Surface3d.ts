import {
  BufferAttribute,
  BufferGeometry,
  Color,
  LineBasicMaterial,
  LineSegments,
  Mesh,
  MeshBasicMaterial,
  PerspectiveCamera,
  Scene,
  WebGLRenderer,
  DoubleSide,
  LinearSRGBColorSpace,
} from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { colourTable } from "./colourMaps";
import type { Spectrogram } from "./draw2d";
import type { VisualiserSettings } from "./settings";
import { binsPerFrame, frameCount, intensityTable, maxFrames, rowBins } from "./spectrogramRules";

const columns = 256;
const rows = 128;

/** The spectrogram as a lit-up landscape: time left to right, frequency front to back, level up.
    Drawn only when something changes (new data, settings, the user turning the view). */
export class Surface3d {
  private readonly renderer: WebGLRenderer;
  private readonly scene = new Scene();
  private readonly camera = new PerspectiveCamera(40, 1, 0.1, 100);
  private readonly controls: OrbitControls;
  private readonly geometry = new BufferGeometry();
  private readonly material = new MeshBasicMaterial({ vertexColors: true, side: DoubleSide });
  private readonly frame: LineSegments;
  private readonly resizeObserver: ResizeObserver;

  constructor(private readonly container: HTMLElement) {
    this.renderer = new WebGLRenderer({ antialias: true, alpha: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    // The colour maps are already display colours: pass them through unconverted.
    this.renderer.outputColorSpace = LinearSRGBColorSpace;
    this.renderer.setClearColor(new Color().setRGB(0x16 / 255, 0x18 / 255, 0x1d / 255, LinearSRGBColorSpace), 1);
    container.appendChild(this.renderer.domElement);

    const positions = new Float32Array(columns * rows * 3);
    for (let r = 0; r < rows; ++r) {
      for (let c = 0; c < columns; ++c) {
        const i = (r * columns + c) * 3;
        positions[i] = c / (columns - 1) - 0.5;
        positions[i + 2] = r / (rows - 1) - 0.5;
      }
    }
    const indices: number[] = [];
    for (let r = 0; r < rows - 1; ++r) {
      for (let c = 0; c < columns - 1; ++c) {
        const a = r * columns + c;
        indices.push(a, a + 1, a + columns, a + 1, a + columns + 1, a + columns);
      }
    }
    this.geometry.setAttribute("position", new BufferAttribute(positions, 3));
    this.geometry.setAttribute("color", new BufferAttribute(new Float32Array(columns * rows * 3), 3));
    this.geometry.setIndex(indices);
    this.scene.add(new Mesh(this.geometry, this.material));

    // A floor outline, so the landscape has a ground to stand on.
    const outline = new BufferGeometry();
    outline.setAttribute(
      "position",
      new BufferAttribute(new Float32Array([-0.5, 0, -0.5, 0.5, 0, -0.5, 0.5, 0, -0.5, 0.5, 0, 0.5, 0.5, 0, 0.5, -0.5, 0, 0.5, -0.5, 0, 0.5, -0.5, 0, -0.5]), 3),
    );
    this.frame = new LineSegments(outline, new LineBasicMaterial({ color: new Color().setRGB(0x4a / 255, 0x50 / 255, 0x60 / 255, LinearSRGBColorSpace) }));
    this.scene.add(this.frame);

    this.camera.position.set(-0.75, 0.8, 1.35);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.target.set(0, 0.02, 0);
    this.controls.enablePan = false;
    this.controls.minDistance = 0.6;
    this.controls.maxDistance = 4;
    this.controls.addEventListener("change", () => this.render());
    this.controls.update();

    this.resizeObserver = new ResizeObserver(() => this.resize());
    this.resizeObserver.observe(container);
    this.resize();
  }

  update(spectrogram: Spectrogram, settings: VisualiserSettings): void {
    const { bytes, metadata } = spectrogram;
    const frames = frameCount(bytes.length);
    const bins = rowBins(rows, settings.scale, metadata.sampleRate);
    const brightness = intensityTable(settings.sensitivity, settings.contrast);
    const colours = colourTable(settings.colourMap);
    const positions = this.geometry.getAttribute("position") as BufferAttribute;
    const colourAttribute = this.geometry.getAttribute("color") as BufferAttribute;
    const p = positions.array as Float32Array;
    const k = colourAttribute.array as Float32Array;
    const framesPerColumn = maxFrames / columns;

    for (let r = 0; r < rows; ++r) {
      const bin = bins[r]!;
      const low = Math.max(0, Math.floor(bin));
      for (let c = 0; c < columns; ++c) {
        // The loudest frame of the column, so short events stay visible.
        let byte = 0;
        if (bin >= 0) {
          const first = Math.floor(c * framesPerColumn);
          const last = Math.min(frames, Math.floor((c + 1) * framesPerColumn));
          for (let f = first; f < last; ++f) byte = Math.max(byte, bytes[f * binsPerFrame + low]!);
        }
        const level = brightness[byte]!;
        const i = (r * columns + c) * 3;
        p[i + 1] = level * 0.35;
        const entry = Math.round(level * 255) * 3;
        k[i] = colours[entry]! / 255;
        k[i + 1] = colours[entry + 1]! / 255;
        k[i + 2] = colours[entry + 2]! / 255;
      }
    }
    positions.needsUpdate = true;
    colourAttribute.needsUpdate = true;
    this.geometry.computeBoundingSphere();
    this.render();
  }

  render(): void {
    this.renderer.render(this.scene, this.camera);
  }

  dispose(): void {
    this.resizeObserver.disconnect();
    this.controls.dispose();
    this.geometry.dispose();
    this.material.dispose();
    this.frame.geometry.dispose();
    (this.frame.material as LineBasicMaterial).dispose();
    this.renderer.dispose();
    this.renderer.domElement.remove();
  }

  private resize(): void {
    const width = Math.max(1, this.container.clientWidth);
    const height = Math.max(1, this.container.clientHeight);
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.render();
  }
}
