// The level meter's colours: the theme's three band colours, parsed from the
// forms a style sheet may hold, and mixed in OKLab by the bands' levels so a
// bass-heavy moment leans to the low colour and a bright one to the high.

export interface Lab {
  L: number;
  a: number;
  b: number;
}

const toLinear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const toGamma = (c: number) => (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);

/** OKLab of linear sRGB components. */
export function labFromLinear(r: number, g: number, b: number): Lab {
  const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {
    L: 0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    a: 1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    b: 0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  };
}

/** An OKLab colour as "rgb(r, g, b)" with rounded, clamped 0-255 sRGB components. */
export function rgbText({ L, a, b }: Lab): string {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  const lin = [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
  const [r, g, bl] = lin.map((c) => Math.round(Math.min(1, Math.max(0, toGamma(Math.max(0, c)))) * 255));
  return `rgb(${r}, ${g}, ${bl})`;
}

const fromSrgb = (r: number, g: number, b: number) => labFromLinear(toLinear(r), toLinear(g), toLinear(b));

/** A number, or a percentage of `whole`; null when neither. */
function amount(text: string, whole: number): number | null {
  const m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(%?)$/.exec(text);
  if (!m) return null;
  const n = Number(m[1]);
  return m[2] ? (n / 100) * whole : n;
}

/** The components inside "name(…)", without an alpha after "/" or a fourth one. */
function components(text: string, name: string): string[] | null {
  const m = new RegExp(`^${name}\\((.*)\\)$`).exec(text);
  if (!m) return null;
  const body = (m[1] ?? "").split("/")[0]!.trim();
  const parts = body.split(/[\s,]+/).filter(Boolean);
  return parts.length >= 3 ? parts.slice(0, 3) : null;
}

/** OKLab of a CIE Lab colour (D50 white, as CSS defines it). */
function fromCieLab(L: number, a: number, b: number): Lab {
  const e = 216 / 24389;
  const k = 24389 / 27;
  const fy = (L + 16) / 116;
  const fx = fy + a / 500;
  const fz = fy - b / 200;
  const inv = (t: number) => (t ** 3 > e ? t ** 3 : (116 * t - 16) / k);
  const x50 = inv(fx) * 0.96422;
  const y50 = L > k * e ? fy ** 3 : L / k;
  const z50 = inv(fz) * 0.82521;
  const x = 0.9554734527042182 * x50 - 0.023098536874261423 * y50 + 0.0632593086610217 * z50;
  const y = -0.028369706963208136 * x50 + 1.0099954580106629 * y50 + 0.021041398966943008 * z50;
  const z = 0.012314001688319899 * x50 - 0.020507696433477912 * y50 + 1.3303659366080753 * z50;
  return labFromLinear(
    3.2409699419045226 * x - 1.537383177570094 * y - 0.4986107602930034 * z,
    -0.9692436362808796 * x + 1.8759675015077202 * y + 0.04155505740717559 * z,
    0.05563007969699366 * x - 0.20397695888897652 * y + 1.0569715142428786 * z,
  );
}

/** A colour of the theme in OKLab, or null when its form is not one the meter reads. */
export function parseColor(value: string): Lab | null {
  const v = value.trim().toLowerCase();
  if (!v || v.includes("var(") || v.includes("calc(")) return null;
  if (v.startsWith("#")) {
    const hex = v.slice(1);
    if (!/^[0-9a-f]+$/.test(hex) || ![3, 4, 6, 8].includes(hex.length)) return null;
    const short = hex.length <= 4;
    const at = (i: number) => (short ? parseInt(hex.charAt(i).repeat(2), 16) : parseInt(hex.slice(i * 2, i * 2 + 2), 16)) / 255;
    return fromSrgb(at(0), at(1), at(2));
  }
  const srgb = components(v, "color");
  if (srgb) {
    if (srgb[0] !== "srgb") return null;
    const rest = v.slice(v.indexOf("srgb") + 4).replace(/\)$/, "").split("/")[0]!.trim().split(/\s+/);
    if (rest.length !== 3) return null;
    const c = rest.map((p) => amount(p, 1));
    return c.every((x) => x !== null) ? fromSrgb(c[0]!, c[1]!, c[2]!) : null;
  }
  const rgb = components(v, "rgba") ?? components(v, "rgb");
  if (rgb) {
    const c = rgb.map((p) => amount(p, 255));
    return c.every((x) => x !== null) ? fromSrgb(c[0]! / 255, c[1]! / 255, c[2]! / 255) : null;
  }
  const lab = components(v, "oklab");
  if (lab) {
    const [l0 = "", a0 = "", b0 = ""] = lab;
    const [L, a, b] = [amount(l0, 1), amount(a0, 0.4), amount(b0, 0.4)];
    return L !== null && a !== null && b !== null ? { L, a, b } : null;
  }
  // The style sheet's build may hand an OKLCH token on as CIE Lab.
  const cie = components(v, "lab");
  if (cie) {
    const [l0 = "", a0 = "", b0 = ""] = cie;
    const [L, a, b] = [amount(l0, 100), amount(a0, 125), amount(b0, 125)];
    return L !== null && a !== null && b !== null ? fromCieLab(L, a, b) : null;
  }
  const lch = components(v, "oklch");
  if (lch) {
    const [l0 = "", c0 = "", h0 = ""] = lch;
    const [L, C, h] = [amount(l0, 1), amount(c0, 0.4), amount(h0.replace(/deg$/, ""), 360)];
    if (L === null || C === null || h === null) return null;
    const rad = (h * Math.PI) / 180;
    return { L, a: C * Math.cos(rad), b: C * Math.sin(rad) };
  }
  return null;
}

/** Middle grey, linear 0.216: what every band shows when one band colour cannot be read. */
export const GREY: Lab = labFromLinear(0.216, 0.216, 0.216);

/** The three band colours; one that does not parse greys all three. */
export function bandColors(low: string, mid: string, high: string): [Lab, Lab, Lab] {
  const parsed = [parseColor(low), parseColor(mid), parseColor(high)];
  if (parsed.some((c) => c === null)) return [GREY, GREY, GREY];
  return parsed as [Lab, Lab, Lab];
}

/** The bar's colour: the band colours weighted by their levels, the mid colour when all are silent. */
export function mixColor(colors: [Lab, Lab, Lab], levels: [number, number, number]): string {
  const w = levels.map((x) => (x > 0 ? x : 0)) as [number, number, number];
  const sum = w[0] + w[1] + w[2];
  if (sum === 0) return rgbText(colors[1]);
  const at = (k: keyof Lab) => (colors[0][k] * w[0] + colors[1][k] * w[1] + colors[2][k] * w[2]) / sum;
  return rgbText({ L: at("L"), a: at("a"), b: at("b") });
}
