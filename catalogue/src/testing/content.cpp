// The content of the built-in test catalogue: its categories, racks and the
// fictional plug-ins they use. Every text here is program data.
#include "catalogue/testing.hpp"

namespace catalogue::testing {

namespace {

// The element name ends up in the diagram and is also what the native device table is searched by
// to find a display name.
Dev live(std::string element) { return Dev{Dev::Live{std::move(element)}}; }
Dev rack(std::string name, std::vector<Chain> chains) { return Dev{Dev::Rack{std::move(name), std::move(chains)}}; }
// The four numbers are the words of the VST3 id, in the order plugin_key() prints them.
Dev vst3(std::string name, std::string vendor, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  return Dev{Dev::Plugin{PluginId{PluginId::Vst3{{a, b, c, d}}}, std::move(name), std::move(vendor)}};
}
Dev vst2(std::string name, std::string vendor, std::int64_t id) {
  return Dev{Dev::Plugin{PluginId{PluginId::Vst2{id}}, std::move(name), std::move(vendor)}};
}
// Takes the subtype before the manufacturer, the order that plugin_key() prints them in. Both are
// plain integers, so swapping them compiles and quietly changes the key.
Dev au(std::string name, std::string vendor, std::int64_t subtype, std::int64_t manufacturer) {
  return Dev{Dev::Plugin{PluginId{PluginId::Au{subtype, manufacturer}}, std::move(name), std::move(vendor)}};
}

// The numbers are each plug-in's identity. Racks that use the same helper share one key, and two
// helpers of the same format with equal numbers would merge into one need, whatever their names.
// Changing a number changes the key in every rack that uses it.
Dev velvet_comp() { return vst3("Velvet Comp", "Kestrel DSP", 1262834433, 1447251280, 1, 1); }
Dev air_shelf() { return vst3("Air Shelf", "Kestrel DSP", 1262834433, 1095977030, 1, 2); }
Dev de_res() { return vst3("De-Res", "Lowlight Labs", 1280268108, 1145393733, 2, 1); }
Dev spread_x() { return vst3("Spread X", "Lowlight Labs", 1280268108, 1397772888, 2, 2); }
Dev grain_cloud() { return vst3("Grain Cloud", "Mossgrove Audio", 1297044307, 1196576323, 3, 1); }
// The one VST2 plug-in here, and so the only source of a "vst2:" key in the catalogue.
Dev fuzzbox_3() { return vst2("Fuzzbox 3", "Copperline", 1131431475); }
// Shares its manufacturer number with Tape 79; the differing subtypes keep their keys apart.
Dev plate_140() { return au("Plate 140", "Orrin Labs", 1349267764, 1332890722); }
Dev tape_79() { return au("Tape 79", "Orrin Labs", 1416640313, 1332890722); }
Dev brickwall_2() { return au("Brickwall 2", "Halden Audio", 1114794802, 1215054197); }

// Wraps the devices in a single chain with an empty name, which the diagram then shows as unnamed.
std::vector<Chain> one(std::vector<Dev> devices) { return {Chain{"", std::move(devices)}}; }

// Fills in one rack's row. The Live version and creator are the same for every row made here, so a
// rack that needs others must overwrite them afterwards. Leaving out the changelog gives an empty
// one.
Spec spec(std::string id, std::string title, std::string category, std::vector<std::string> tags, std::string description,
          std::uint64_t age_days, std::uint32_t version, CoverStyle style, std::vector<Chain> chains,
          std::string changelog = {}) {
  Spec s;
  s.chains = std::move(chains);
  s.id = std::move(id);
  s.title = std::move(title);
  s.category = std::move(category);
  s.tags = std::move(tags);
  s.description = std::move(description);
  s.live_version = "12.0_12300";
  s.creator = "Ableton Live 12.3";
  s.changelog = std::move(changelog);
  s.age_days = age_days;
  s.version = version;
  s.cover_style = style;
  return s;
}

// The order of the racks matters: each position is passed to the cover and preview generators as
// well as pairing a rack with its blobs, so inserting or moving a row changes the inputs for the
// rows after it. Each category must be an id from category_table(), or the cover falls back to the
// first category's index.
std::vector<Spec> make_racks() {
  using enum CoverStyle;
  std::vector<Spec> r;
  // Mixes Live devices, VST3 and Audio Units, some inside a nested rack. Its needs come out in
  // walking order: Velvet Comp, Plate 140, De-Res, Brickwall 2. At two days old, its publication
  // and update times are equal.
  r.push_back(spec("choir-air", "Choir Air", "vocals", {"vocals", "air", "wide"},
                   "A wide, breathy vocal air. A plate and a shimmer sit side by side.", 2, 3, Stripes,
                   one({live("Eq8"), velvet_comp(),
                        rack("Air", {Chain{"Plate", {plate_140()}}, Chain{"Shimmer", {live("Chorus2"), de_res()}}}),
                        brickwall_2()}),
                   "Softer shimmer."));
  // The longest row: nine devices and a rack of three more, so 12 devices are counted. Five of
  // them are plug-ins, Spread X being found only by going into the rack.
  r.push_back(spec("radio-double", "Radio Double", "vocals", {"vocals", "double", "lo-fi"},
                   "A radio-thin double that sits behind the lead.", 30, 3, Stripes,
                   one({live("Eq8"), velvet_comp(), live("Saturator"), tape_79(), live("AutoFilter2"), live("Echo"),
                        air_shelf(), live("GlueCompressor"), brickwall_2(),
                        rack("Width", {Chain{"Mid", {live("StereoGain")}}, Chain{"Side", {live("Chorus2"), spread_x()}}})})));
  // Uses no plug-ins, so its list of needs is empty and nothing can be missing.
  r.push_back(spec("glass-vox", "Glass Vox", "vocals", {"vocals", "bright"}, "Clean and bright, all Live's own devices.", 5, 1,
                   Circles, one({live("Eq8"), live("Compressor2"), live("Reverb")})));
  // Old enough for the two dates to differ: published 40 days before the build time and updated 2
  // days before it.
  r.push_back(spec("velvet-de-ess", "Velvet De-Ess", "vocals", {"vocals", "de-ess"}, "Takes the edge off the esses.", 40, 2,
                   Stripes, one({live("ChannelEq"), live("Compressor2"), velvet_comp()})));
  r.push_back(spec("whisper-stack", "Whisper Stack", "vocals", {"vocals", "space"}, "Layers a whisper into a room.", 60, 1,
                   Stripes, one({live("Eq8"), live("Echo"), live("Reverb"), live("StereoGain")})));
  r.push_back(spec("tape-crush", "Tape Crush", "distortion", {"tape", "warm"}, "Saturated tape, pushed hard.", 50, 1, Stripes,
                   one({live("Saturator"), tape_79(), live("StereoGain")})));
  r.push_back(spec("bitter-drive", "Bitter Drive", "distortion", {"fuzz", "drive"}, "A fuzz that bites, then a crush.", 45, 1,
                   Rings, one({fuzzbox_3(), live("Redux2"), live("Eq8")})));
  r.push_back(spec("fuzz-bus", "Fuzz Bus", "distortion", {"bus", "drive"}, "Drive for a drum bus.", 70, 2, Stripes,
                   one({live("Overdrive"), live("Pedal"), live("Eq8"), live("Limiter")}), "Less low end."));
  r.push_back(spec("cathedral-tail", "Cathedral Tail", "space", {"space", "long"}, "A long, dark tail.", 20, 1, Circles,
                   one({live("Reverb"), plate_140(), live("Eq8")})));
  r.push_back(spec("plate-70", "Plate 70", "space", {"plate"}, "A short, bright plate.", 90, 1, Stripes,
                   one({live("Reverb"), live("Eq8")})));
  r.push_back(spec("glue-bus", "Glue Bus", "mixing-mastering", {"bus", "glue"}, "Holds a mix together.", 80, 1, Stripes,
                   one({live("GlueCompressor"), live("Eq8"), live("Limiter")})));
  // Passes its chains directly instead of through one(), which gives three named top-level chains
  // and a device count of 6. Air Shelf, in the last chain, is its only plug-in.
  r.push_back(spec("night-master", "Night Master", "mixing-mastering", {"master", "multiband"},
                   "Three bands, each its own chain.", 3, 1, Rings,
                   {Chain{"Low", {live("Eq8"), live("Compressor2")}}, Chain{"Mid", {live("Eq8"), live("Saturator")}},
                    Chain{"High", {live("Eq8"), air_shelf()}}}));
  r.push_back(spec("stutter-gate", "Stutter Gate", "fx", {"glitch", "rhythm"}, "Chops anything into a rhythm.", 35, 1, Circles,
                   one({live("BeatRepeat"), live("AutoFilter2"), live("Echo")})));
  r.push_back(spec("reverse-swell", "Reverse Swell", "performance", {"riser", "swell"}, "A swell into the drop.", 25, 1,
                   Circles, one({live("Reverb"), live("Delay"), live("AutoPan2")})));
  // Held in a variable so that the version and creator can be replaced before it joins the list.
  Spec smear = spec("granular-smear", "Granular Smear", "weird", {"grain", "texture"},
                    "Smears a sound into grains. Saved in a newer Live.", 1, 1, Rings, one({grain_cloud(), live("Corpus")}));
  // The published major version is parsed from this text, and both this and the creator are
  // written into the rack file, so the two should be changed together.
  smear.live_version = "13.0_13001";
  smear.creator = "Ableton Live 13.0";
  r.push_back(std::move(smear));
  // Racks nested two deep, which exercises the recursive walks. The count is 6: Eq8, the two
  // devices in Inner, StereoGain, Chorus2 and Echo; neither rack adds to it.
  r.push_back(spec("alien-formant", "Alien Formant", "weird", {"formant", "voice"},
                   "A voice from somewhere else. One of its racks holds another.", 15, 1, Rings,
                   one({live("Eq8"),
                        rack("Formant",
                             {Chain{"Shift",
                                    {rack("Inner", {Chain{"Up", {live("FrequencyShifter")}}, Chain{"Down", {live("AutoFilter2")}}}),
                                     live("StereoGain")}},
                              Chain{"Dry", {live("Chorus2")}}}),
                        live("Echo")})));
  r.push_back(spec("knock-bus", "Knock Bus", "drums-bass", {"drums", "punch"},
                   "Puts a drum bus forward without making it louder.", 4, 1, Stripes,
                   one({live("DrumBuss"), live("GlueCompressor"), live("Eq8")})));
  return r;
}

}  // namespace

// A row's position sets the category's number in the manifest, counted from 1, and is passed to
// the cover generator. The first row also stands in for unknown ids in category_index(), so
// reordering has effects beyond display. The ids are what racks refer to, and must stay in step
// with make_racks().
const std::vector<CategoryRow>& category_table() {
  static const std::vector<CategoryRow> rows = {
      {"vocals", "Vocals", "Channel strips, doubles and throws for lead and backing vocals."},
      {"drums-bass", "Drums & Bass", "Kick, snare and 808 shaping, plus control of the low end under the kick."},
      {"mixing-mastering", "Mixing & Mastering", "Bus glue, mastering chains and quick checks for a finished mix."},
      {"space", "Space", "Reverb and delay, from tight rooms to long, wide tails."},
      {"distortion", "Distortion & Color", "Tape, saturation, lo-fi crunch and small-speaker color."},
      {"fx", "Creative FX & Sound Design", "Freezes, tape stops, glitches and textures that turn a part into something new."},
      {"performance", "Performance & DJ", "One-knob filters, risers and transitions built for playing live."},
      {"weird", "Weird", "Odd machines that make any sound into something it never was."},
  };
  return rows;
}

// Built on first use and kept until the program ends, so the returned reference stays valid.
// made() and build_at() walk this same list, which is what lets them match racks to blobs by
// index.
const std::vector<Spec>& rack_table() {
  static const std::vector<Spec> racks = make_racks();
  return racks;
}

}  // namespace catalogue::testing
