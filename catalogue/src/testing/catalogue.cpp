/*
 * Builds a complete test catalogue in memory from the content tables and serves its files without
 * a network. made() generates the rack files, images and previews once and keys them by their
 * digest; build_at() then writes a manifest whose entries name those digests. The time passed in
 * affects only the dates, so builds can share the generated bytes. LocalHttp::get() answers from
 * the catalogue that catalogue() builds on first use. Separately, mark_loaded() and loaded() write
 * and read a small file that holds a time.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "als_core/devices.hpp"
#include "als_core/version.hpp"
#include "catalogue/needs.hpp"
#include "catalogue/testing.hpp"
#include "library/installs/chains.hpp"
#include "platform/fs_write.hpp"
#include "platform/regular_file.hpp"

namespace catalogue::testing {

namespace {

constexpr std::string_view kBase = "quorvelle-testing://catalogue/";
constexpr std::string_view kLicenseId = "free-use-1";
constexpr std::string_view kLicense =
    "PLACEHOLDER \u2014 Free to use in your own music, including commercial releases. Please don't resell or re-share "
    "the rack files themselves.";
constexpr std::int64_t kDay = 86400;

// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string utc_text(std::int64_t t) {
  using namespace std::chrono;
  const sys_seconds s{seconds{t}};
  // Rounds down rather than towards zero, so the time of day is not negative even before 1970: -1
  // gives 1969-12-31T23:59:59Z.
  const auto day = floor<days>(s);
  const year_month_day ymd{day};
  const hh_mm_ss hms{s - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

// The digest and length of one blob, which manifest entries quote so that the bytes can be found
// and checked.
struct Stored {
  std::string sha256;
  std::uint64_t size = 0;
};

// Files the bytes under their own digest, so storing equal content twice leaves one blob. The
// digest and size are taken before the bytes are moved away.
Stored store(TestingCatalogue& out, std::string bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  Stored s{library::chains::hex_digest({p, bytes.size()}), bytes.size()};
  out.blobs.insert_or_assign(s.sha256, std::move(bytes));
  return s;
}

// The dimensions are the caller's word and are not read from the image, so they must match the
// size it was drawn at.
manifest::Image png_image(const Stored& s, std::uint32_t width, std::uint32_t height) {
  return {s.sha256, s.size, "image/png", width, height};
}

// Mirrors the chain tree, calling itself for each nested rack, and turns plug-in ids into the same
// keys that collect_plugins() lists, so a diagram device can be matched to its need.
std::vector<manifest::DiagramChain> diagram_chains(const std::vector<Chain>& chains) {
  std::vector<manifest::DiagramChain> out;
  out.reserve(chains.size());
  for (const Chain& chain : chains) {
    manifest::DiagramChain c;
    // An unnamed chain leaves the name unset instead of storing an empty one.
    if (!chain.name.empty()) c.name = chain.name;
    for (const Dev& d : chain.devices) {
      // Each device is built in its place: moving a temporary of the nested
      // variant in trips GCC's maybe-uninitialized analysis at -O3.
      auto& value = c.devices.emplace_back().value;
      if (const auto* l = std::get_if<Dev::Live>(&d.value)) {
        const auto native = als_core::devices::native_device(l->element);
        // A device that the native table does not know is shown under its element name.
        value.emplace<manifest::DiagramDevice::Live>(
            l->element, native ? std::string(native->display_name) : l->element);
      } else if (const auto* p = std::get_if<Dev::Plugin>(&d.value)) {
        value.emplace<manifest::DiagramDevice::Plugin>(plugin_key(p->id));
      } else {
        const auto& r = std::get<Dev::Rack>(d.value);
        value.emplace<manifest::DiagramDevice::Rack>(manifest::ItemKind::audio_effect_rack, r.name,
                                                     diagram_chains(r.chains));
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

// An unknown id gives 0, which cannot be told apart from the first category.
std::size_t category_index(std::string_view id) {
  const auto& rows = category_table();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id == id) return i;
  return 0;
}

}  // namespace

// Builds the text that identifies a plug-in across the manifest. A VST3 id is four words printed
// as 32 hex digits and split 8-4-4-4-12: the words 1, 2, 3, 4 give
// "vst3:00000001-0000-0002-0000-000300000004". VST2 and Audio Unit ids are printed in decimal.
std::string plugin_key(const PluginId& id) {
  if (const auto* v3 = std::get_if<PluginId::Vst3>(&id.value)) {
    std::string hex;
    // The cast keeps the low 32 bits, so a negative word still prints as eight digits (-1 as
    // ffffffff). The fixed offsets below depend on that width.
    for (const std::int64_t w : v3->words) hex += fmt::format("{:08x}", static_cast<std::uint32_t>(w));
    return fmt::format("vst3:{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20));
  }
  if (const auto* v2 = std::get_if<PluginId::Vst2>(&id.value)) return fmt::format("vst2:{}", v2->unique_id);
  const auto& au = std::get<PluginId::Au>(id.value);
  return fmt::format("au:{}/{}/{}", au.subtype, au.manufacturer, kAuEffectType);
}

// Lower-cases ASCII letters, keeps digits and turns every other character into a dash. Runs are
// not merged: "Kestrel DSP" gives "kestrel-dsp", but "a & b" gives "a---b".
std::string slug(std::string_view text) {
  std::string out;
  // One "-" per character: the bytes that continue a UTF-8 sequence add nothing.
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) == 0x80) continue;
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += static_cast<char>(c);
    else out += '-';
  }
  return out;
}

std::string description_of(std::string_view category_id) {
  for (const auto& row : category_table())
    if (row.id == category_id) return row.description;
  return {};
}

// Appends to the list it is given and passes the same list into nested racks, so a plug-in used in
// several places is listed once, where it is first met.
void collect_plugins(const std::vector<Chain>& chains, std::vector<manifest::PluginNeed>& needs) {
  for (const Chain& chain : chains) {
    for (const Dev& d : chain.devices) {
      if (const auto* r = std::get_if<Dev::Rack>(&d.value)) {
        collect_plugins(r->chains, needs);
      } else if (const auto* p = std::get_if<Dev::Plugin>(&d.value)) {
        std::string key = plugin_key(p->id);
        if (std::ranges::any_of(needs, [&](const manifest::PluginNeed& n) { return n.key == key; })) continue;
        needs.push_back({std::move(key), p->name, p->vendor, fmt::format("https://{}/{}", kMakerDomain, slug(p->vendor))});
      }
    }
  }
}

manifest::Diagram diagram_of(const std::vector<Chain>& chains) { return {diagram_chains(chains)}; }

// Settles on noon UTC of the current day, so every build on one day carries the same dates: 100000
// seconds gives 86400 + 43200 = 129600. The result can lie ahead of the clock, and times before
// 1970 count as 0.
std::int64_t generation_time(std::chrono::system_clock::time_point now) {
  const std::int64_t s = std::max<std::int64_t>(0, std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count());
  return s / kDay * kDay + kDay / 2;
}

TestingCatalogue build(const std::function<std::chrono::system_clock::time_point()>& clock) {
  return build_at(generation_time(clock()));
}

namespace {

// The blobs and what the manifest says of them depend on nothing but the
// content tables, so they are made once however many catalogues are built.
struct Made {
  struct Rack {
    Stored file, cover, dry, wet;
  };
  std::unordered_map<std::string, std::string> blobs;
  // Runs in step with rack_table(), as category_covers does with category_table(); build_at()
  // pairs them by position.
  std::vector<Rack> racks;
  std::vector<Stored> category_covers;
  Stored banner;
};

const Made& made() {
  // A function-local static is initialized once, on the first call, even if several threads arrive
  // together.
  static const Made m = [] {
    Made out;
    // Exists only because store() writes into a catalogue; its blobs are moved out once the last
    // one is stored.
    TestingCatalogue sink;
    const auto& racks = rack_table();
    for (std::size_t i = 0; i < racks.size(); ++i) {
      const Spec& r = racks[i];
      Made::Rack b;
      b.file = store(sink, rack_file(r.title, r.live_version, r.creator, r.chains));
      b.cover = store(sink, cover_png_sized(r.cover_style, category_index(r.category), i, 320));
      b.dry = store(sink, preview_wav(i, r.category, Processing::Dry));
      b.wet = store(sink, preview_wav(i, r.category, Processing::Wet));
      out.racks.push_back(std::move(b));
    }
    for (std::size_t i = 0; i < category_table().size(); ++i)
      out.category_covers.push_back(store(sink, cover_png_sized(CoverStyle::Bars, i, i, 600)));
    out.banner = store(sink, banner_png());
    out.blobs = std::move(sink.blobs);
    return out;
  }();
  return m;
}

}  // namespace

TestingCatalogue build_at(std::int64_t t) {
  const Made& blobs = made();
  TestingCatalogue out;
  // Copied, not moved, because later builds read the same shared blobs.
  out.blobs = blobs.blobs;
  manifest::Manifest& m = out.manifest;
  const auto& racks = rack_table();
  for (std::size_t i = 0; i < racks.size(); ++i) {
    const Spec& r = racks[i];
    const Made::Rack& b = blobs.racks[i];
    manifest::Item item;
    item.id = r.id;
    item.version = r.version;
    item.title = r.title;
    item.description = r.description;
    item.category = r.category;
    item.tags = r.tags;
    item.kind = manifest::ItemKind::audio_effect_rack;
    item.published_at = utc_text(t - static_cast<std::int64_t>(r.age_days) * kDay);
    // The update is at most two days old and does not come before publication: a rack aged 40 days
    // was updated 2 days ago, one aged 1 day when it was published.
    item.updated_at = utc_text(t - static_cast<std::int64_t>(std::min<std::uint64_t>(r.age_days, 2)) * kDay);
    item.changelog = r.changelog;
    item.previews.push_back({"Dry", b.dry.sha256, b.dry.size, "audio/wav", 15});
    item.previews.push_back({"Wet", b.wet.sha256, b.wet.size, "audio/wav", 15});
    collect_plugins(r.chains, item.requires_.plugins);
    item.chain = diagram_of(r.chains);
    // Must follow the line that sets item.chain, which it reads. The first number counts top-level
    // chains only, while the second reaches into nested racks: Choir Air gives 1 and 6.
    item.devices = {static_cast<std::uint32_t>(r.chains.size()),
                    static_cast<std::uint32_t>(diagram::device_count(item.chain->chains))};
    item.requires_.live_minor_version = r.live_version;
    // If the version text cannot be parsed, the major stays unset and only the text is published.
    if (const auto v = als_core::version::Translator::parse(r.live_version)) item.requires_.live_major = v->major;
    item.requires_.max_for_live = false;
    item.files.push_back({manifest::FileRole::rack, fmt::format("{}.adg", r.title), b.file.sha256, b.file.size});
    item.cover = png_image(b.cover, 320, 320);
    item.license = kLicenseId;
    m.items.push_back(std::move(item));
  }
  const auto& rows = category_table();
  for (std::size_t i = 0; i < rows.size(); ++i)
    m.categories.push_back({rows[i].id, rows[i].title, static_cast<std::uint32_t>(i + 1), description_of(rows[i].id),
                            png_image(blobs.category_covers[i], 600, 600)});
  m.banner = png_image(blobs.banner, kBannerWidth, kBannerHeight);
  m.licenses.emplace(kLicenseId, kLicense);
  m.schema = 1;
  m.sequence = 1;
  m.generated_at = utc_text(t);
  // These ids must match ids in rack_table(); nothing here checks that they do.
  m.featured = manifest::Featured{"Vocal Essentials", "Chains for clean, airy vocals",
                                  {"choir-air", "radio-double", "glass-vox", "velvet-de-ess", "whisper-stack"}};
  return out;
}

const TestingCatalogue& catalogue() {
  static const TestingCatalogue built = build();
  return built;
}

config::Endpoint endpoint() {
  // Built from its fields: its scheme is no catalogue host's, so Endpoint::make would refuse it.
  return config::Endpoint{std::string(kBase), "", {}, true};
}

// Answers blob addresses only; any other address, or an unknown digest, gets a 404. The tag
// argument is ignored and none is returned, so a successful answer carries the full body.
std::expected<http::Fetched, http::FetchError> LocalHttp::get(std::string_view url, const std::optional<std::string>&,
                                                              std::uint64_t cap) {
  // The address of an empty digest is the part all blob addresses share; what follows it is looked
  // up as the key.
  const std::string prefix = endpoint().blob_url("");
  if (!url.starts_with(prefix)) return std::unexpected(http::FetchError::status_code(404));
  const auto& blobs = catalogue().blobs;
  const auto it = blobs.find(std::string(url.substr(prefix.size())));
  if (it == blobs.end()) return std::unexpected(http::FetchError::status_code(404));
  // Too large a blob is refused, not cut short; one of exactly cap bytes passes.
  if (it->second.size() > cap) return std::unexpected(http::FetchError::too_large(cap));
  return http::Fetched{http::Fetched::Body{it->second, std::nullopt}};
}

// Reads back the time that mark_loaded() wrote. A file that is unreadable, is not a JSON object or
// has no whole number under "checkedAt" gives nothing.
std::optional<std::int64_t> loaded(const std::filesystem::path& folder) {
  const auto text = platform::fs::read_regular_whole(folder / "testing.json", 4096);
  if (!text) return std::nullopt;
  // With exceptions turned off, bad JSON yields a discarded value, which the object test below
  // rejects.
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find("checkedAt");
  if (it == doc.end()) return std::nullopt;
  // The JSON library also reports unsigned numbers as integers, so this case must come first. It
  // catches values above the signed range, which would otherwise turn negative; the later test is
  // left with the negative ones.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

std::string MarkError::message() const { return fmt::format("{}: {}", path.string(), error.message()); }

// Writes to a temporary file and then replaces the old one, so a reader does not meet half-written
// text. The error names the folder until the temporary exists, and the temporary's path after
// that.
std::expected<void, MarkError> mark_loaded(const std::filesystem::path& folder, std::int64_t time) {
  if (auto made = platform::fs::make_dirs(folder); !made) return std::unexpected(MarkError{made.error(), folder});
  auto tmp = platform::fs::TempFile::create(folder, 0600);
  if (!tmp) return std::unexpected(MarkError{tmp.error(), folder});
  // The temporary removes itself on every failure below.
  const auto fail = [&](std::error_code e) { return std::unexpected(MarkError{e, tmp->path()}); };
  if (auto w = tmp->write(fmt::format("{{\"checkedAt\":{}}}", time)); !w) return fail(w.error());
  if (auto r = tmp->replace(folder / "testing.json"); !r) return fail(r.error());
  return {};
}

}  // namespace catalogue::testing
