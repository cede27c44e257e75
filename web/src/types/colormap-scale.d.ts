declare module "colormap/colorScale.js" {
  const scales: Record<string, { index: number; rgb: number[] }[]>;
  export default scales;
}
