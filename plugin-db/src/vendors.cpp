/*
 * Works out which plug-in maker a free-form text names, and which installer apps go with that
 * maker, from constant tables. match_vendor() brings the text and each alias into the same three
 * normalised forms, which evens out case, spacing and punctuation, searches them with
 * matches_alias() and keeps the longest alias that hits. A vendor row carries its installer ids as
 * plain strings, and portal() turns one such id into its installer row. Nothing here changes at
 * run time, and the pointers and spans handed out refer to static storage, so they stay valid for
 * the whole run.
 */
#include "plugin_db/vendors.hpp"

#include <array>

#include "common/text.hpp"

namespace plugin_db::vendors {
namespace {

using namespace std::string_view_literals;

// Spellings and installers of each maker, kept as arrays the table rows point at.
constexpr std::array<std::string_view, 3> kA0 = {"universal audio"sv, "uad"sv, "uadx"sv};
// The number in a kI name is that of the kA array in the same table row; a maker without an
// installer has no kI array and {} in its row. Each id must equal an id in kInstallers letter for
// letter, since portal() compares exactly and the compiler does not check the link. Array sizes
// are written by hand: one too small fails to compile, one too large leaves empty views at the
// end.
constexpr std::array<std::string_view, 1> kI0 = {"ua_connect"sv};
// These five letters also begin the alias in kA37. The word-boundary test in matches_alias() keeps
// the two makers apart: in the longer name the byte after the fifth letter is another letter, so
// this alias does not hit there.
constexpr std::array<std::string_view, 1> kA1 = {"waves"sv};
constexpr std::array<std::string_view, 1> kI1 = {"waves_central"sv};
constexpr std::array<std::string_view, 1> kA2 = {"kilohearts"sv};
constexpr std::array<std::string_view, 1> kI2 = {"kilohearts_installer"sv};
constexpr std::array<std::string_view, 1> kA3 = {"soundtoys"sv};
constexpr std::array<std::string_view, 1> kA4 = {"slate digital"sv};
constexpr std::array<std::string_view, 1> kI4 = {"slate_digital_connect"sv};
constexpr std::array<std::string_view, 1> kA5 = {"goodhertz"sv};
// The short form catches texts that leave out the second word. Where the full name appears both
// hit, and the longer one, 13 bytes against 7, sets the length that other makers' aliases have to
// beat.
constexpr std::array<std::string_view, 2> kA6 = {"minimal audio"sv, "minimal"sv};
constexpr std::array<std::string_view, 1> kA7 = {"arturia"sv};
constexpr std::array<std::string_view, 1> kI7 = {"arturia_software_center"sv};
constexpr std::array<std::string_view, 1> kA8 = {"izotope"sv};
// The first id also stands in kI50, so two makers share one installer row, and an installer id
// does not lead back to a single maker.
constexpr std::array<std::string_view, 2> kI8 = {"native_access"sv, "izotope_product_portal"sv};
// The dotted spelling normalises to "a.o.m.", "a o m" and "aom". The plain one is still needed: in
// "aom x" neither of the first two occurs, and the compact text "aomx" is not equal to "aom".
constexpr std::array<std::string_view, 3> kA9 = {"a.o.m."sv, "aom factory"sv, "aom"sv};
constexpr std::array<std::string_view, 1> kA10 = {"sonic charge"sv};
// Aliases of one row need not resemble each other. A hit on either gives the same maker, so a text
// that holds just the second is still placed.
constexpr std::array<std::string_view, 2> kA11 = {"antares"sv, "auto-tune"sv};
constexpr std::array<std::string_view, 1> kI11 = {"auto_tune_central"sv};
constexpr std::array<std::string_view, 2> kA12 = {"spitfire audio"sv, "spitfire"sv};
constexpr std::array<std::string_view, 1> kI12 = {"spitfire_audio"sv};
constexpr std::array<std::string_view, 1> kA13 = {"baby audio"sv};
constexpr std::array<std::string_view, 2> kA14 = {"xln audio"sv, "xln"sv};
constexpr std::array<std::string_view, 1> kI14 = {"xln_online_installer"sv};
constexpr std::array<std::string_view, 1> kA15 = {"output"sv};
constexpr std::array<std::string_view, 2> kA16 = {"plugin alliance"sv, "brainworx"sv};
constexpr std::array<std::string_view, 1> kI16 = {"pa_installation_manager"sv};
constexpr std::array<std::string_view, 1> kA17 = {"xfer"sv};
constexpr std::array<std::string_view, 1> kA18 = {"mixed in key"sv};
constexpr std::array<std::string_view, 1> kA19 = {"valhalla"sv};
constexpr std::array<std::string_view, 1> kA20 = {"mastering the mix"sv};
constexpr std::array<std::string_view, 1> kA21 = {"plogue"sv};
constexpr std::array<std::string_view, 1> kA22 = {"excite audio"sv};
constexpr std::array<std::string_view, 1> kA23 = {"spectrasonics"sv};
constexpr std::array<std::string_view, 1> kA24 = {"fabfilter"sv};
constexpr std::array<std::string_view, 2> kA25 = {"roland cloud"sv, "roland"sv};
constexpr std::array<std::string_view, 1> kI25 = {"roland_cloud_manager"sv};
constexpr std::array<std::string_view, 1> kA26 = {"musiclab"sv};
constexpr std::array<std::string_view, 1> kA27 = {"clark audio"sv};
constexpr std::array<std::string_view, 1> kA28 = {"oeksound"sv};
constexpr std::array<std::string_view, 1> kA29 = {"sir audio tools"sv};
// The compact form makes the joined and the spaced spelling equal only when the name is the whole
// text. Once another word follows, the search has to find the name as written, space included, so
// each spelling needs its own alias.
constexpr std::array<std::string_view, 2> kA30 = {"lennardigital"sv, "lennar digital"sv};
constexpr std::array<std::string_view, 1> kA31 = {"applied acoustics"sv};
constexpr std::array<std::string_view, 2> kA32 = {"lunacy audio"sv, "lunacy"sv};
constexpr std::array<std::string_view, 1> kA33 = {"korg"sv};
constexpr std::array<std::string_view, 1> kI33 = {"korg_software_pass"sv};
constexpr std::array<std::string_view, 1> kA34 = {"sonic academy"sv};
constexpr std::array<std::string_view, 1> kA35 = {"splice"sv};
// The same string as the alias above, but in another role: this one is an id for portal(), not a
// spelling to search for, so changing one does not call for changing the other.
constexpr std::array<std::string_view, 1> kI35 = {"splice"sv};
constexpr std::array<std::string_view, 1> kA36 = {"u-he"sv};
constexpr std::array<std::string_view, 1> kA37 = {"wavesfactory"sv};
constexpr std::array<std::string_view, 1> kA38 = {"refx"sv};
constexpr std::array<std::string_view, 1> kI38 = {"refx_cloud"sv};
constexpr std::array<std::string_view, 1> kA39 = {"cableguys"sv};
constexpr std::array<std::string_view, 1> kA40 = {"cradle"sv};
constexpr std::array<std::string_view, 1> kI40 = {"cradle_hub"sv};
constexpr std::array<std::string_view, 1> kA41 = {"ik multimedia"sv};
constexpr std::array<std::string_view, 1> kI41 = {"ik_product_manager"sv};
constexpr std::array<std::string_view, 2> kA42 = {"d16 group"sv, "d16"sv};
constexpr std::array<std::string_view, 1> kA43 = {"eiosis"sv};
constexpr std::array<std::string_view, 1> kA44 = {"overloud"sv};
constexpr std::array<std::string_view, 1> kA45 = {"zynaptiq"sv};
constexpr std::array<std::string_view, 1> kA46 = {"illformed"sv};
constexpr std::array<std::string_view, 1> kA47 = {"imaginando"sv};
constexpr std::array<std::string_view, 1> kA48 = {"neural dsp"sv};
constexpr std::array<std::string_view, 1> kA49 = {"hofa"sv};
constexpr std::array<std::string_view, 1> kI49 = {"hofa_plugins_manager"sv};
constexpr std::array<std::string_view, 1> kA50 = {"native instruments"sv};
constexpr std::array<std::string_view, 1> kI50 = {"native_access"sv};
constexpr std::array<std::string_view, 1> kA51 = {"audio damage"sv};
constexpr std::array<std::string_view, 1> kA52 = {"cymatics"sv};
constexpr std::array<std::string_view, 1> kA53 = {"vochlea"sv};
constexpr std::array<std::string_view, 1> kA54 = {"teletone"sv};
constexpr std::array<std::string_view, 1> kA55 = {"softube"sv};
constexpr std::array<std::string_view, 1> kA56 = {"toontrack"sv};
constexpr std::array<std::string_view, 1> kA57 = {"steinberg"sv};
constexpr std::array<std::string_view, 1> kA58 = {"acustica"sv};
constexpr std::array<std::string_view, 1> kA59 = {"uvi"sv};
constexpr std::array<std::string_view, 3> kA60 = {"eastwest"sv, "east west"sv, "soundsonline"sv};
constexpr std::array<std::string_view, 2> kA61 = {"vienna symphonic"sv, "vsl"sv};
constexpr std::array<std::string_view, 2> kA62 = {"meldaproduction"sv, "melda"sv};
constexpr std::array<std::string_view, 1> kA63 = {"united plugins"sv};
constexpr std::array<std::string_view, 1> kI63 = {"plugin_station"sv};
constexpr std::array<std::string_view, 1> kA64 = {"eventide"sv};
constexpr std::array<std::string_view, 2> kA65 = {"celemony"sv, "melodyne"sv};
constexpr std::array<std::string_view, 1> kA66 = {"synchro arts"sv};
constexpr std::array<std::string_view, 1> kA67 = {"sonnox"sv};
constexpr std::array<std::string_view, 1> kA68 = {"mcdsp"sv};
constexpr std::array<std::string_view, 1> kA69 = {"nugen"sv};
constexpr std::array<std::string_view, 1> kA70 = {"liquidsonics"sv};
constexpr std::array<std::string_view, 2> kA71 = {"dmg audio"sv, "dmgaudio"sv};
constexpr std::array<std::string_view, 1> kA72 = {"sound radix"sv};
constexpr std::array<std::string_view, 1> kA73 = {"sonible"sv};
constexpr std::array<std::string_view, 1> kA74 = {"tokyo dawn"sv};
constexpr std::array<std::string_view, 1> kA75 = {"voxengo"sv};
constexpr std::array<std::string_view, 1> kA76 = {"polyverse"sv};
constexpr std::array<std::string_view, 1> kA77 = {"sugar bytes"sv};
constexpr std::array<std::string_view, 1> kA78 = {"klanghelm"sv};
constexpr std::array<std::string_view, 1> kA79 = {"audified"sv};
constexpr std::array<std::string_view, 1> kA80 = {"acon digital"sv};
constexpr std::array<std::string_view, 1> kA81 = {"boz digital"sv};
constexpr std::array<std::string_view, 1> kA82 = {"black rooster"sv};
constexpr std::array<std::string_view, 1> kA83 = {"audiority"sv};
constexpr std::array<std::string_view, 1> kA84 = {"leapwing"sv};
constexpr std::array<std::string_view, 1> kA85 = {"lindell"sv};
constexpr std::array<std::string_view, 1> kA86 = {"newfangled"sv};
// At 16 bytes this is one longer than the first alias of kA16, so a text that holds both names
// goes to this row.
constexpr std::array<std::string_view, 1> kA87 = {"unfiltered audio"sv};
constexpr std::array<std::string_view, 1> kA88 = {"cherry audio"sv};
constexpr std::array<std::string_view, 1> kA89 = {"gforce"sv};
constexpr std::array<std::string_view, 2> kA90 = {"reason studios"sv, "propellerhead"sv};
// Hyphen and space give the same spaced form, so a text with either, or with an underscore, hits
// both aliases. They are ten bytes each, so it does not matter which one sets the length.
constexpr std::array<std::string_view, 2> kA91 = {"image-line"sv, "image line"sv};
// A digit counts as part of the word. "tone2 x" hits by search and "tone 2" by its compact form,
// but "tone 2 x" misses: its spaced form keeps the gap and its compact form is "tone2x".
constexpr std::array<std::string_view, 1> kA92 = {"tone2"sv};
constexpr std::array<std::string_view, 1> kA93 = {"vengeance"sv};
constexpr std::array<std::string_view, 1> kA94 = {"positive grid"sv};
constexpr std::array<std::string_view, 1> kA95 = {"heavyocity"sv};
constexpr std::array<std::string_view, 1> kA96 = {"best service"sv};

// Download pages are left empty: no address is known for certain.
constexpr std::array<Vendor, 97> kVendors = {{
    {"universal_audio", "Universal Audio", kA0, kI0, {}},
    {"waves", "Waves", kA1, kI1, {}},
    {"kilohearts", "Kilohearts", kA2, kI2, {}},
    {"soundtoys", "Soundtoys", kA3, {}, {}},
    {"slate_digital", "Slate Digital", kA4, kI4, {}},
    {"goodhertz", "Goodhertz", kA5, {}, {}},
    {"minimal_audio", "Minimal Audio", kA6, {}, {}},
    {"arturia", "Arturia", kA7, kI7, {}},
    {"izotope", "iZotope", kA8, kI8, {}},
    {"aom", "A.O.M.", kA9, {}, {}},
    {"sonic_charge", "Sonic Charge", kA10, {}, {}},
    {"antares", "Antares", kA11, kI11, {}},
    {"spitfire_audio", "Spitfire Audio", kA12, kI12, {}},
    {"baby_audio", "BABY Audio", kA13, {}, {}},
    {"xln_audio", "XLN Audio", kA14, kI14, {}},
    {"output", "Output", kA15, {}, {}},
    {"plugin_alliance", "Plugin Alliance", kA16, kI16, {}},
    {"xfer", "Xfer Records", kA17, {}, {}},
    {"mixed_in_key", "Mixed In Key", kA18, {}, {}},
    {"valhalla", "Valhalla DSP", kA19, {}, {}},
    {"mastering_the_mix", "Mastering the Mix", kA20, {}, {}},
    {"plogue", "Plogue", kA21, {}, {}},
    {"excite_audio", "Excite Audio", kA22, {}, {}},
    {"spectrasonics", "Spectrasonics", kA23, {}, {}},
    {"fabfilter", "FabFilter", kA24, {}, {}},
    {"roland", "Roland Cloud", kA25, kI25, {}},
    {"musiclab", "MusicLab", kA26, {}, {}},
    {"clark_audio", "Clark Audio", kA27, {}, {}},
    {"oeksound", "oeksound", kA28, {}, {}},
    {"sir_audio_tools", "SIR Audio Tools", kA29, {}, {}},
    {"lennardigital", "LennarDigital", kA30, {}, {}},
    {"applied_acoustics", "Applied Acoustics Systems", kA31, {}, {}},
    {"lunacy_audio", "Lunacy Audio", kA32, {}, {}},
    {"korg", "KORG", kA33, kI33, {}},
    {"sonic_academy", "Sonic Academy", kA34, {}, {}},
    {"splice", "Splice", kA35, kI35, {}},
    {"u_he", "u-he", kA36, {}, {}},
    {"wavesfactory", "Wavesfactory", kA37, {}, {}},
    {"refx", "reFX", kA38, kI38, {}},
    {"cableguys", "Cableguys", kA39, {}, {}},
    {"cradle", "Cradle", kA40, kI40, {}},
    {"ik_multimedia", "IK Multimedia", kA41, kI41, {}},
    {"d16", "D16 Group", kA42, {}, {}},
    {"eiosis", "Eiosis", kA43, {}, {}},
    {"overloud", "Overloud", kA44, {}, {}},
    {"zynaptiq", "Zynaptiq", kA45, {}, {}},
    {"illformed", "Illformed", kA46, {}, {}},
    {"imaginando", "Imaginando", kA47, {}, {}},
    {"neural_dsp", "Neural DSP", kA48, {}, {}},
    {"hofa", "HOFA", kA49, kI49, {}},
    {"native_instruments", "Native Instruments", kA50, kI50, {}},
    {"audio_damage", "Audio Damage", kA51, {}, {}},
    {"cymatics", "Cymatics", kA52, {}, {}},
    {"vochlea", "Vochlea", kA53, {}, {}},
    {"teletone_audio", "Teletone Audio", kA54, {}, {}},
    {"softube", "Softube", kA55, {}, {}},
    {"toontrack", "Toontrack", kA56, {}, {}},
    {"steinberg", "Steinberg", kA57, {}, {}},
    {"acustica", "Acustica Audio", kA58, {}, {}},
    {"uvi", "UVI", kA59, {}, {}},
    {"eastwest", "EastWest", kA60, {}, {}},
    {"vsl", "Vienna Symphonic Library", kA61, {}, {}},
    {"meldaproduction", "MeldaProduction", kA62, {}, {}},
    {"united_plugins", "United Plugins", kA63, kI63, {}},
    {"eventide", "Eventide", kA64, {}, {}},
    {"celemony", "Celemony", kA65, {}, {}},
    {"synchro_arts", "Synchro Arts", kA66, {}, {}},
    {"sonnox", "Sonnox", kA67, {}, {}},
    {"mcdsp", "McDSP", kA68, {}, {}},
    {"nugen", "NUGEN Audio", kA69, {}, {}},
    {"liquidsonics", "LiquidSonics", kA70, {}, {}},
    {"dmg_audio", "DMG Audio", kA71, {}, {}},
    {"sound_radix", "Sound Radix", kA72, {}, {}},
    {"sonible", "sonible", kA73, {}, {}},
    {"tokyo_dawn", "Tokyo Dawn Labs", kA74, {}, {}},
    {"voxengo", "Voxengo", kA75, {}, {}},
    {"polyverse", "Polyverse", kA76, {}, {}},
    {"sugar_bytes", "Sugar Bytes", kA77, {}, {}},
    {"klanghelm", "Klanghelm", kA78, {}, {}},
    {"audified", "Audified", kA79, {}, {}},
    {"acon_digital", "Acon Digital", kA80, {}, {}},
    {"boz_digital", "Boz Digital Labs", kA81, {}, {}},
    {"black_rooster", "Black Rooster Audio", kA82, {}, {}},
    {"audiority", "Audiority", kA83, {}, {}},
    {"leapwing", "Leapwing Audio", kA84, {}, {}},
    {"lindell", "Lindell Audio", kA85, {}, {}},
    {"newfangled", "Newfangled Audio", kA86, {}, {}},
    {"unfiltered_audio", "Unfiltered Audio", kA87, {}, {}},
    {"cherry_audio", "Cherry Audio", kA88, {}, {}},
    {"gforce", "GForce Software", kA89, {}, {}},
    {"reason_studios", "Reason Studios", kA90, {}, {}},
    {"image_line", "Image-Line", kA91, {}, {}},
    {"tone2", "Tone2", kA92, {}, {}},
    {"vengeance", "Vengeance Sound", kA93, {}, {}},
    {"positive_grid", "Positive Grid", kA94, {}, {}},
    {"heavyocity", "Heavyocity", kA95, {}, {}},
    {"best_service", "Best Service", kA96, {}, {}},
}};

// App bundle paths without a leading slash, so the folder they are under has to be put in front
// before use. The number in a kP name is the row in kInstallers, not the vendor number used by kA
// and kI.
constexpr std::array<std::string_view, 1> kP0 = {"UA Connect.app"sv};
constexpr std::array<std::string_view, 1> kP1 = {"Native Access.app"sv};
constexpr std::array<std::string_view, 1> kP2 = {"Waves Central.app"sv};
constexpr std::array<std::string_view, 1> kP3 = {"iZotope Product Portal.app"sv};
// One installer can have several candidate paths; here the same bundle name is listed inside a
// subfolder and directly.
constexpr std::array<std::string_view, 2> kP4 = {"Arturia/Arturia Software Center.app"sv, "Arturia Software Center.app"sv};
constexpr std::array<std::string_view, 1> kP5 = {"PA-InstallationManager.app"sv};
constexpr std::array<std::string_view, 1> kP6 = {"Kilohearts Installer.app"sv};
constexpr std::array<std::string_view, 1> kP7 = {"Slate Digital Connect.app"sv};
constexpr std::array<std::string_view, 1> kP8 = {"Spitfire Audio.app"sv};
constexpr std::array<std::string_view, 1> kP9 = {"XLN Online Installer.app"sv};
constexpr std::array<std::string_view, 1> kP10 = {"Roland Cloud Manager.app"sv};
constexpr std::array<std::string_view, 1> kP11 = {"IK Product Manager.app"sv};
// Here the bundle name itself differs between the two paths, so code that shows a name should take
// it from the installer row and not from the path.
constexpr std::array<std::string_view, 2> kP12 = {"Auto-Tune Central.app"sv, "Antares Audio Technologies/Antares Central.app"sv};
constexpr std::array<std::string_view, 1> kP13 = {"Cradle Hub.app"sv};
constexpr std::array<std::string_view, 1> kP14 = {"reFX Cloud.app"sv};
constexpr std::array<std::string_view, 1> kP15 = {"Splice.app"sv};
constexpr std::array<std::string_view, 1> kP16 = {"KORG/KORG Software Pass.app"sv};
constexpr std::array<std::string_view, 1> kP17 = {"HOFA-Plugins Manager.app"sv};
constexpr std::array<std::string_view, 1> kP18 = {"Plugin Station.app"sv};
// Ids have to be unique, because portal() stops at the first equal one and a second row with the
// same id could never be reached.
constexpr std::array<Installer, 19> kInstallers = {{
    {"ua_connect", "UA Connect", kP0},
    {"native_access", "Native Access", kP1},
    {"waves_central", "Waves Central", kP2},
    {"izotope_product_portal", "iZotope Product Portal", kP3},
    {"arturia_software_center", "Arturia Software Center", kP4},
    {"pa_installation_manager", "Plugin Alliance Installation Manager", kP5},
    {"kilohearts_installer", "Kilohearts Installer", kP6},
    {"slate_digital_connect", "Slate Digital Connect", kP7},
    {"spitfire_audio", "Spitfire Audio", kP8},
    {"xln_online_installer", "XLN Online Installer", kP9},
    {"roland_cloud_manager", "Roland Cloud Manager", kP10},
    {"ik_product_manager", "IK Product Manager", kP11},
    {"auto_tune_central", "Auto-Tune Central", kP12},
    {"cradle_hub", "Cradle Hub", kP13},
    {"refx_cloud", "reFX Cloud", kP14},
    {"splice", "Splice", kP15},
    {"korg_software_pass", "KORG Software Pass", kP16},
    {"hofa_plugins_manager", "HOFA-Plugins Manager", kP17},
    {"plugin_station", "Plugin Station", kP18},
}};

// Written out for ASCII so that the result does not depend on the locale and a negative char is no
// problem, as it would be for std::isalnum. Bytes of a multi-byte UTF-8 letter are not
// alphanumeric here and so act as separators.
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Builds three views of one text, from strict to loose. "Ab-Cd  2!" gives lowered "ab-cd  2!",
// spaced "ab cd 2" and compact "abcd2". A text of punctuation alone leaves spaced and compact
// empty while lowered is not, so callers have to check the form they use.
NormalizedForms NormalizedForms::of(std::string_view text) {
  NormalizedForms f;
  text = common::text::trim_view(text);
  // Lowering maps byte to byte, so the trimmed size is exactly what lowered needs.
  f.lowered.reserve(text.size());
  // Just A to Z change; other bytes, UTF-8 sequences among them, are copied as they are.
  for (const char c : text) f.lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // Tells whether the previous byte belonged to a word, so that the loop can see where a new word
  // starts.
  bool in_run = false;
  for (const char c : f.lowered) {
    if (is_alnum(c)) {
      // The space is written when the next word begins, not when the last one ends. That way
      // spaced has no space at either end, and a row of separators shrinks to one.
      if (!in_run && !f.spaced.empty()) f.spaced += ' ';
      f.spaced += c;
      f.compact += c;
      in_run = true;
    } else {
      in_run = false;
    }
  }
  return f;
}

// Finds alias in haystack as a whole word or phrase. The comparison is by exact bytes, so both
// sides must already be in the same form; match_vendor() passes lowered with lowered and spaced
// with spaced.
bool matches_alias(std::string_view haystack, std::string_view alias) {
  // find() reports an empty string at once, so without this an empty alias would hit an empty
  // haystack. An alias made of punctuation alone reaches this point with an empty spaced form.
  if (alias.empty()) return false;
  for (std::size_t from = 0;;) {
    const auto at = haystack.find(alias, from);
    if (at == std::string_view::npos) return false;
    // The test for position 0 comes first, since at - 1 would wrap around there. Just the
    // neighbouring bytes are looked at, not the ends of the alias: "a.o.m." misses in "a.o.m.2"
    // because of the digit, while the spaced pair "a o m" and "a o m 2" still hits.
    const bool open_before = at == 0 || !is_alnum(haystack[at - 1]);
    const std::size_t end = at + alias.size();
    const bool open_after = end >= haystack.size() || !is_alnum(haystack[end]);
    if (open_before && open_after) return true;
    // Goes on one byte further, not behind the whole match, as occurrences may overlap. For "a.a"
    // in "xa.a.a" the match at 1 fails on the x, and the good one at 3 would be missed when
    // starting from 4.
    from = at + 1;
  }
}

// Returns the row whose alias is the longest hit in text, or null when nothing hits or the text is
// empty after trimming. It goes through the whole table, since a later row may hold a longer
// alias.
const Vendor* match_vendor(std::string_view text) {
  const NormalizedForms t = NormalizedForms::of(text);
  if (t.lowered.empty()) return nullptr;
  const Vendor* best = nullptr;
  std::size_t best_len = 0;
  for (const auto& v : kVendors) {
    for (const auto alias : v.aliases) {
      // Alias forms are built anew for each call, so table spellings may be in any case, at the
      // cost of several small strings per alias.
      const NormalizedForms a = NormalizedForms::of(alias);
      if (a.lowered.empty()) continue;
      // Equal compact forms count only for the whole text: "ab cd" meets the alias "abcd", but "ab
      // cd x" does not. The check for empty keeps a text of pure punctuation from equalling an
      // alias that also has no letters or digits.
      const bool hit = (t.compact == a.compact && !a.compact.empty()) || matches_alias(t.lowered, a.lowered) ||
                       matches_alias(t.spaced, a.spaced);
      // Length is that of the alias as written in the table, not of a normalised form. The
      // comparison is strict, so among equally long hits the earlier row stays, and reordering
      // kVendors can change the result for a text that names two makers.
      if (hit && alias.size() > best_len) {
        // v is a reference into kVendors, so the address outlives the loop; with a copy per pass
        // it would dangle.
        best = &v;
        best_len = alias.size();
      }
    }
  }
  return best;
}

// Looks up an installer by id, not by display name, and case counts. An unknown id gives null,
// which callers have to check before using the row.
const Installer* portal(std::string_view installer_id) {
  for (const auto& i : kInstallers)
    if (i.id == installer_id) return &i;
  return nullptr;
}

// Hands out the table itself without copying, in the row order that also settles ties in
// match_vendor().
std::span<const Vendor> all_vendors() { return kVendors; }
std::span<const Installer> all_installers() { return kInstallers; }

}  // namespace plugin_db::vendors
