// Labels for the catalogue's option values, and the licences' public deeds.

export const spaceCategories: Record<string, string> = {
  church: "Church",
  "opera-house": "Opera house",
  canyon: "Canyon",
  "scoring-stage": "Scoring stage",
  amphitheatre: "Amphitheatre",
  stadium: "Stadium",
  "reverb-device": "Reverb device",
  "concert-hall": "Concert hall",
  "sports-hall": "Sports hall",
  auditorium: "Auditorium",
  "vehicle-interior": "Vehicle interior",
  membrane: "Membrane",
  arena: "Arena",
  "recording-studio": "Recording studio",
  hall: "Hall",
  "small-room": "Small room",
  theatre: "Theatre",
  other: "Other",
};

export const generationTypes: Record<string, string> = {
  REAL_WORLD: "Real World",
  COMPUTER_MODEL: "Computer Model",
  REVERB_DEVICE: "Reverb Device",
};

export const tagLabels: Record<string, string> = {
  big: "Big",
  "larger-than-life": "Larger Than Life",
  small: "Small",
  air: "Air",
};

export type Licence = { name: string; description: string; deed: string };

export const licences: Record<string, Licence> = {
  CC0_1_0: {
    name: "CC0 1.0 Universal",
    description: "No rights reserved: use it for anything, no credit needed.",
    deed: "https://creativecommons.org/publicdomain/zero/1.0/",
  },
  CC_BY_4_0: {
    name: "Creative Commons Attribution 4.0 International",
    description: "Use it for anything, as long as you credit its author.",
    deed: "https://creativecommons.org/licenses/by/4.0/",
  },
};

export const targetFormatLabels: Record<string, string> = {
  mono: "Mono",
  stereo: "Stereo",
  trueStereo: "True Stereo",
  foa: "FOA",
  quadraphonic: "Quadraphonic",
};

export const channelFormatLabels: Record<string, string> = {
  mono: "Mono",
  stereo: "Stereo",
  foa: "FOA",
  quadraphonic: "Quadraphonic",
};
