// Native Instruments states: the item tree, its frame stacks, the record
// lists inside data blocks and the instrument files they name.
//
// "Cut" pieces: an oversized compressed subtree is decoded only partly, so its
// last item, frame and record run past the bytes present. Such a piece is
// accepted as far as it goes, but only inside a piece that was itself cut;
// everywhere else a length that reaches past the bytes present is a truncated
// state.

#include "als_core/plugin_preset/ni.hpp"

#include <algorithm>
#include <array>

#include "bytes.hpp"
#include "common/text.hpp"

namespace als_core::plugin_preset::ni {

namespace {

using namespace bytes;

constexpr unsigned max_item_depth = 8;
// Counted over one Walk, nested items included; each decoded subtree gets a Walk of its own and so
// a fresh count.
constexpr std::size_t max_items = 256;
constexpr std::size_t max_frames = 16;
constexpr std::uint32_t max_children = 64;
constexpr std::size_t max_subtrees = 4;
constexpr unsigned max_record_depth = 16;
constexpr std::size_t max_programs = 64;
constexpr std::uint32_t max_utf16_units = 512;
constexpr std::uint32_t max_paths = 4096;
constexpr std::uint32_t max_segments = 256;
constexpr std::size_t max_scanned_files = 64;

constexpr std::uint32_t frame_innermost = 1;
constexpr std::uint32_t frame_name = 108;
constexpr std::uint32_t frame_data = 109;
constexpr std::uint32_t frame_subtree = 115;
constexpr std::uint32_t frame_lock = 116;

constexpr std::uint16_t record_slot_one = 40;
constexpr std::uint16_t record_program = 54;
constexpr std::uint16_t record_slots = 55;
constexpr std::uint16_t record_files = 75;

// The records whose child list is searched for further records. Both chunks and first_program
// descend by this test, so an id added here changes what both of them find.
bool is_container(std::uint16_t id) {
  switch (id) {
    case 3: case 6: case 23: case 41: case 50: case 58: case 69: case 71: case 78:
      return true;
    default:
      return false;
  }
}


std::unexpected<Fail> truncated() { return std::unexpected(Fail::truncated); }
std::unexpected<Fail> failed() { return std::unexpected(Fail::failed); }

// A piece of `bytes` at `offset` declared `length` long: the piece, cut to the
// bytes present when `may_cut`, else truncated.
struct Piece {
  Bytes data;
  bool cut = false;
};
Result<Piece> piece(Bytes bytes, std::size_t offset, std::uint64_t length, bool may_cut) {
  // The length is compared with what is left, never added to the offset, so a huge 64-bit length
  // cannot wrap. With 10 bytes, offset 6 and length 8, 4 bytes are left: an uncut parent gives
  // truncated, a cut one gives those 4 bytes marked as cut.
  if (offset > bytes.size()) return truncated();
  const std::size_t left = bytes.size() - offset;
  if (length <= left) return Piece{bytes.subspan(offset, static_cast<std::size_t>(length)), false};
  if (!may_cut) return truncated();
  return Piece{bytes.subspan(offset), true};
}


// The text after the last "/" or "\".
std::string_view last_component(std::string_view text) {
  const auto slash = text.find_last_of("/\\");
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// Without its extension (cut at the last ".", unless that is the first character).
std::string_view without_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// Whether the program name says no real sound is loaded: "new", "new (default)"
// in any capitals and spacing, or an init name.
bool is_placeholder_program(std::string_view name) {
  std::string joined;
  std::size_t pos = 0;
  bool gap = false;
  while (pos < name.size()) {
    const char32_t c = common::text::next_code_point(name, pos);
    if (common::text::is_white_space(c)) {
      // A gap counts only once some text is joined, and its space is written only when another
      // character follows. Outer white space therefore vanishes and inner runs shrink to one
      // space: "  New   (Default) " is compared as "new (default)".
      gap = !joined.empty();
      continue;
    }
    if (gap) joined += ' ';
    gap = false;
    common::text::append_utf8(joined, c);
  }
  const std::string lower = common::text::to_lower(joined);
  return lower == "new" || lower == "new (default)" || is_init_name(name);
}

// A record list's records, one at a time.
class Records {
 public:
  Records(Bytes list, bool cut) : list_(list), cut_(cut) {}
  struct Record {
    std::uint16_t id;
    Bytes data;
    bool cut;
  };
  // The next record; none at the end of the list; truncated when a record
  // reaches past an uncut list.
  Result<std::optional<Record>> next() {
    // A record header is a 2-byte id and a 4-byte length. Fewer than 6 bytes left end the list
    // without an error, cut or not. The subtraction cannot wrap, since pos_ moves only over bytes
    // that are present.
    if (done_ || list_.size() - pos_ < 6) return std::optional<Record>();
    const std::uint16_t id = le16(list_.data() + pos_);
    const std::uint32_t length = le32(list_.data() + pos_ + 2);
    auto p = piece(list_, pos_ + 6, length, cut_);
    if (!p) return std::unexpected(p.error());
    pos_ += 6 + p->data.size();
    // A cut record runs to the end of the list; nothing can follow it.
    if (p->cut) done_ = true;
    return Record{id, p->data, p->cut};
  }

 private:
  Bytes list_;
  bool cut_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

// A wrapped record body: the body and, unless the marker is 0, a child list.
struct Wrapped {
  Bytes body;
  std::optional<Piece> children;
};
// Layout after a nonzero marker: two bytes passed over, the header length at 3, the header at 7,
// then body length, body, child list length and child list. With a header of 2 and a body of 4
// bytes, the body length is at 9, the body at 13, the list length at 17 and the list at 21. Only
// the child list may be cut short.
Result<Wrapped> unwrap(Bytes record, bool cut) {
  if (record.empty()) return Wrapped{};
  if (record[0] == 0) return Wrapped{record.subspan(1), std::nullopt};
  if (record.size() < 7) return truncated();
  const std::uint64_t header = le32(record.data() + 3);
  if (11 + header > record.size()) return truncated();
  const std::size_t body_at = 11 + static_cast<std::size_t>(header);
  const std::uint64_t body_length = le32(record.data() + 7 + header);
  // The body and the child list's length field must be whole, even in a cut record.
  if (body_at + body_length + 4 > record.size()) return truncated();
  const std::size_t list_at = body_at + static_cast<std::size_t>(body_length) + 4;
  const std::uint32_t list_length = le32(record.data() + list_at - 4);
  auto children = piece(record, list_at, list_length, cut);
  if (!children) return std::unexpected(children.error());
  return Wrapped{record.subspan(body_at, static_cast<std::size_t>(body_length)), *children};
}

// The program name at the start of a program record's wrapped body (after its flag).
Result<std::optional<std::string>> program(Bytes wrapped, bool cut) {
  if (wrapped.empty()) return truncated();
  auto w = unwrap(wrapped, cut);
  if (!w) return std::unexpected(w.error());
  auto name = utf16(w->body, 0);
  if (!name) return std::unexpected(name.error());
  return std::move(name->first);
}

// A missing name adds nothing, and names beyond the limit are dropped without failing the state.
void add_program(Found& found, std::uint16_t slot, std::optional<std::string> name) {
  if (name && found.programs.size() < max_programs) found.programs.emplace_back(slot, std::move(*name));
}

// The slot table (record 55): a bit mask, then one slot record per set bit.
Result<void> slot_table(Bytes table, bool cut, unsigned depth, Found& found) {
  if (table.size() < 8) return truncated();
  // Bit 0 stands for slot 1. A mask of 5 has bits 0 and 2 set, so exactly two records follow, for
  // slots 1 and 3; a clear bit takes up no bytes.
  const std::uint64_t mask = le64(table.data());
  std::size_t pos = 8;
  for (unsigned bit = 0; bit < 64; ++bit) {
    if (!(mask >> bit & 1)) continue;
    if (table.size() - pos < 6) return truncated();
    const std::uint32_t length = le32(table.data() + pos + 2);
    auto slot = piece(table, pos + 6, length, cut);
    if (!slot) return std::unexpected(slot.error());
    auto name = first_program(slot->data, slot->cut, depth + 1);
    if (!name) return std::unexpected(name.error());
    add_program(found, static_cast<std::uint16_t>(bit + 1), std::move(*name));
    // A cut slot has used up the table. Going on would make the next set bit report truncated and
    // lose the names already found.
    if (slot->cut) break;
    pos += 6 + slot->data.size();
  }
  return {};
}

// ".nki" as UTF-16LE, letters in either case, at `at`.
bool nki_at(Bytes data, std::size_t at) {
  // Reads 8 bytes from `at` without a bounds check; the caller must make sure that they are
  // present.
  const auto is = [&](std::size_t i, char lower) {
    const char c = static_cast<char>(data[at + 2 * i]);
    return data[at + 2 * i + 1] == 0 && (c == lower || c == lower - 'a' + 'A');
  };
  return data[at] == '.' && data[at + 1] == 0 && is(1, 'n') && is(2, 'k') && is(3, 'i');
}

// When the file list gives nothing: UTF-16 strings ending in ".nki" anywhere in
// the record. The string ending at a hit is the one whose count, read 2K + 4
// bytes before the hit's end, is K, for the smallest K from 5 to 512.
std::vector<Nki> scan_for_nki(Bytes data) {
  std::vector<Nki> out;
  if (data.size() < 8) return out;
  // smallest[e % window] holds, for string ends e not yet passed, the smallest
  // count K whose string (read from e - 2K - 4) ends at e.
  constexpr std::size_t window = 2 * max_utf16_units + 8;
  std::array<std::uint32_t, window> smallest{};
  std::array<std::size_t, window> end_of{};
  std::size_t next_start = 0;  // counts read from starts before this are recorded
  // Hits move forward a byte at a time and next_start never goes back, so each possible count is
  // read at most once however many hits there are. For "Bass.nki" with its count of 8 at byte 100,
  // the text starts at 104, the hit is at 112 and both give the end 120.
  for (std::size_t hit = 0; hit + 8 <= data.size() && out.size() < max_scanned_files; ++hit) {
    if (!nki_at(data, hit)) continue;
    const std::size_t end = hit + 8;
    // Record every count that starts early enough to end at `end` or later.
    for (; next_start + 4 <= data.size() && next_start + 14 <= end; ++next_start) {
      const std::uint32_t k = le32(data.data() + next_start);
      if (k < 5 || k > max_utf16_units) continue;
      const std::size_t e = next_start + 4 + 2 * static_cast<std::size_t>(k);
      auto& slot = smallest[e % window];
      // An entry left by another end is stale and is replaced; for the same end only a smaller
      // count replaces it. Without the end_of check, a count from a string long passed could be
      // taken for this one.
      if (end_of[e % window] != e || slot == 0 || k < slot) {
        end_of[e % window] = e;
        slot = k;
      }
    }
    if (end_of[end % window] != end || smallest[end % window] == 0) continue;
    const std::uint32_t k = smallest[end % window];
    auto text = utf16_at(data, end - 2 * static_cast<std::size_t>(k) - 4);
    if (!text) continue;
    // The text may be a whole path, of which only the file name is kept. A path ending in "/.nki"
    // leaves just ".nki", which is_nki refuses as too short.
    const std::string name = common::text::trim(last_component(text->first));
    if (is_nki(name)) out.push_back(Nki{clip(name), std::nullopt, std::nullopt});
  }
  return out;
}

// The library a path comes from: the folder before the last "Instruments" folder.
std::optional<std::string> library_of(const std::vector<Seg>& segs) {
  std::vector<const Seg*> folders;
  for (const auto& s : segs) {
    if (s.kind == Seg::Kind::folder) folders.push_back(&s);
  }
  // Searched from the end, so the folders "A", "Instruments", "B", "Instruments", "C" give "B".
  // When the last match is the first folder, nothing stands before it and there is no library;
  // earlier matches are not tried.
  for (std::size_t i = folders.size(); i-- > 0;) {
    if (!ascii_iequal(common::text::trim_view(folders[i]->text), "instruments")) continue;
    if (i == 0) return std::nullopt;
    std::string library = clip(folders[i - 1]->text);
    if (library.empty()) return std::nullopt;
    return library;
  }
  return std::nullopt;
}

std::optional<Nki> nki_of(const std::vector<Seg>& segs) {
  // The last file segment decides the name and whether the path counts at all. The path itself
  // joins every segment in order: volume "C", folder "Kits" and file "A.nki" give "C:/Kits/A.nki",
  // while an empty volume gives a leading "/".
  const Seg* file = nullptr;
  for (const auto& s : segs) {
    if (s.kind == Seg::Kind::file) file = &s;
  }
  if (!file || !is_nki(file->text)) return std::nullopt;
  std::string path;
  for (const auto& s : segs) {
    switch (s.kind) {
      case Seg::Kind::volume:
        path += s.text.empty() ? "/" : s.text + ":/";
        break;
      case Seg::Kind::folder:
        path += s.text;
        path += '/';
        break;
      case Seg::Kind::parent:
        path += "../";
        break;
      case Seg::Kind::file:
        path += s.text;
        break;
      case Seg::Kind::none:
        break;
    }
  }
  return Nki{file->text, std::move(path), library_of(segs)};
}

Result<void> read_blocks(const Walk& walk, bool lenient, Found& found) {
  for (const auto& block : walk.blocks) {
    const std::size_t programs = found.programs.size();
    const std::size_t files = found.files.size();
    Result<void> r = [&]() -> Result<void> {
      if (block.data.size() < 16) return truncated();
      const std::uint64_t length = le32(block.data.data() + 12);
      // The list length is at byte 12 and the list starts at byte 20. A list that fits is read as
      // uncut even inside a cut block, so its records may not run past its end.
      if (block.data.size() >= 20 && length <= block.data.size() - 20) {
        return chunks(block.data.subspan(20, static_cast<std::size_t>(length)), false, 0, found);
      }
      if (!block.cut) return truncated();
      // A cut block's list runs to the end of what is present.
      return chunks(block.data.size() >= 20 ? block.data.subspan(20) : Bytes(), true, 0, found);
    }();
    if (r) continue;
    // In a partly decoded subtree, a cut block that breaks off is passed over.
    if (lenient && block.cut && r.error() == Fail::truncated) {
      // Back to the counts taken before this block, so that a block which breaks off leaves no
      // half-read programs or files behind. A block that is malformed, not merely truncated, still
      // ends the read.
      found.programs.resize(programs);
      found.files.resize(files);
      continue;
    }
    return r;
  }
  return {};
}

}  // namespace

bool is_nki(std::string_view text) { return text.size() > 4 && ascii_iequal(text.substr(text.size() - 4), ".nki"); }

Result<std::pair<std::string, std::size_t>> utf16_at(Bytes bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return truncated();
  const std::uint32_t count = le32(bytes.data() + offset);
  // Failed, not truncated: an impossible count is a malformed text, and the callers that tolerate
  // cut pieces forgive only truncated.
  if (count > max_utf16_units) return failed();
  const std::size_t begin = offset + 4;
  if (bytes.size() - begin < 2 * static_cast<std::size_t>(count)) return truncated();
  std::string text;
  for (std::uint32_t i = 0; i < count; ++i) {
    char32_t c = le16(bytes.data() + begin + 2 * i);
    if (c >= 0xDC00 && c <= 0xDFFF) return failed();
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == count) return failed();
      const char32_t low = le16(bytes.data() + begin + 2 * (i + 1));
      if (low < 0xDC00 || low > 0xDFFF) return failed();
      // Joins a surrogate pair into one code point and passes over its second unit: D83D DE00
      // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone half of a pair fails the text.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return failed();
    common::text::append_utf8(text, c);
  }
  return std::pair{std::move(text), begin + 2 * static_cast<std::size_t>(count)};
}

Result<std::pair<std::optional<std::string>, std::size_t>> utf16(Bytes bytes, std::size_t offset) {
  auto r = utf16_at(bytes, offset);
  if (!r) return std::unexpected(r.error());
  std::string text = common::text::trim(r->first);
  std::optional<std::string> out;
  // A blank text is no error: it gives none, and the returned offset still points past the string.
  if (!text.empty()) out = std::move(text);
  return std::pair{std::move(out), r->second};
}

Result<std::pair<std::vector<Seg>, std::size_t>> path_at(Bytes bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return truncated();
  const std::uint32_t count = le32(bytes.data() + offset);
  if (count > max_segments) return failed();
  std::size_t pos = offset + 4;
  std::vector<Seg> segs;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (pos >= bytes.size()) return truncated();
    const std::uint8_t type = bytes[pos++];
    Seg seg;
    // Reads the segment's string and moves pos behind it. Volumes are trimmed, while folder and
    // file names keep their spaces so that the joined path stays as stored.
    const auto text = [&](bool trimmed) -> Result<void> {
      auto s = utf16_at(bytes, pos);
      if (!s) return std::unexpected(s.error());
      seg.text = trimmed ? common::text::trim(s->first) : std::move(s->first);
      pos = s->second;
      return {};
    };
    Result<void> r;
    switch (type) {
      case 0:
        if (bytes.size() - pos < 2) return truncated();
        seg.kind = Seg::Kind::volume;
        seg.text = common::text::trim(
            common::text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data() + pos), 2)));
        pos += 2;
        break;
      case 1:
        seg.kind = Seg::Kind::volume;
        r = text(true);
        break;
      case 2:
        seg.kind = Seg::Kind::folder;
        r = text(false);
        break;
      case 3:
        seg.kind = Seg::Kind::parent;
        break;
      case 4:
      case 8:
      case 9:
        seg.kind = Seg::Kind::file;
        r = text(false);
        break;
      case 6:
        seg.kind = Seg::Kind::none;
        break;
      default:
        // The size of an unknown segment cannot be told, so there is no way to find the next one
        // and the whole path fails.
        return failed();
    }
    if (!r) return std::unexpected(r.error());
    segs.push_back(std::move(seg));
  }
  return std::pair{std::move(segs), pos};
}

std::vector<Nki> file_list(Bytes record) {
  std::vector<Nki> out;
  std::vector<std::vector<Seg>> paths;
  const auto read_paths = [&]() -> bool {
    if (record.size() < 6) return false;
    const std::uint16_t version = le16(record.data());
    const std::uint32_t n = le32(record.data() + 2);
    std::uint32_t wanted = 0;
    std::size_t pos = 0;
    std::size_t gap = 0;
    // Version 2 holds n paths from byte 6, one after another. Version 3 holds n - 1 paths from
    // byte 14, with 28 bytes between them: n = 3 means two paths, the second starting 28 bytes
    // after the first one ends. Another version reads no paths and so falls through to the scan.
    if (version == 2) {
      wanted = std::min(n, max_paths);
      pos = 6;
    } else if (version == 3) {
      wanted = n < 2 ? 0 : std::min(n - 1, max_paths);
      pos = 14;
      gap = 28;
    } else {
      return true;
    }
    for (std::uint32_t i = 0; i < wanted; ++i) {
      if (i > 0) pos += gap;
      auto p = path_at(record, pos);
      if (!p) return false;
      paths.push_back(std::move(p->first));
      pos = p->second;
    }
    return true;
  };
  // One unreadable path discards all those read before it, and the scan of the whole record takes
  // over. The scan finds file names only, so its entries carry neither path nor library.
  if (read_paths()) {
    for (const auto& segs : paths) {
      if (auto nki = nki_of(segs)) out.push_back(std::move(*nki));
    }
  }
  if (out.empty()) out = scan_for_nki(record);
  return out;
}

Result<std::optional<std::string>> first_program(Bytes record, bool cut, unsigned depth) {
  if (depth > max_record_depth) return failed();
  if (record.empty() || record[0] == 0) return std::optional<std::string>();
  auto w = unwrap(record, cut);
  if (!w) return std::unexpected(w.error());
  if (!w->children) return std::optional<std::string>();
  Records records(w->children->data, w->children->cut);
  while (true) {
    auto r = records.next();
    if (!r) return std::unexpected(r.error());
    if (!*r) return std::optional<std::string>();
    const auto& rec = **r;
    if (rec.id == record_program) {
      if (rec.data.size() < 4) return truncated();
      // Flag 0: the slot holds no program, whatever follows.
      if (le32(rec.data.data()) == 0) return std::optional<std::string>();
      return program(rec.data.subspan(4), rec.cut);
    }
    if (is_container(rec.id) || rec.id == record_slot_one) {
      auto name = first_program(rec.data, rec.cut, depth + 1);
      // Stops on an error or at the first name, depth first. A child without a name is no answer
      // yet, so the search goes on with the next record of this list.
      if (!name || *name) return name;
    }
    if (rec.cut) return std::optional<std::string>();
  }
}

Result<void> chunks(Bytes list, bool cut, unsigned depth, Found& found) {
  if (depth > max_record_depth) return failed();
  Records records(list, cut);
  while (true) {
    auto r = records.next();
    if (!r) return std::unexpected(r.error());
    if (!*r) return {};
    const auto& rec = **r;
    // Here record 40 carries the name of slot 1 in its own body, and its children are not visited.
    // In first_program the same id is treated as a container instead.
    if (rec.id == record_slot_one) {
      if (rec.data.empty()) return truncated();
      auto w = unwrap(rec.data, rec.cut);
      if (!w) return std::unexpected(w.error());
      auto name = utf16(w->body, 0);
      if (!name) return std::unexpected(name.error());
      add_program(found, 1, std::move(name->first));
    } else if (rec.id == record_slots) {
      if (auto s = slot_table(rec.data, rec.cut, depth, found); !s) return s;
    } else if (rec.id == record_files) {
      auto files = file_list(rec.data);
      found.files.insert(found.files.end(), std::make_move_iterator(files.begin()),
                         std::make_move_iterator(files.end()));
    } else if (is_container(rec.id)) {
      // The depth grows with each container and is shared with slot_table and first_program, so
      // the record limit covers the whole nesting, however the levels are mixed.
      auto w = unwrap(rec.data, rec.cut);
      if (!w) return std::unexpected(w.error());
      if (w->children) {
        if (auto c = chunks(w->children->data, w->children->cut, depth + 1, found); !c) return c;
      }
    }
  }
}

Result<Stack> stack(Bytes bytes, bool cut) {
  Stack out;
  if (bytes.size() < 32) {
    if (!cut) return truncated();
    // Too short even for the 32-byte stack header: no frames, and an end at which the caller will
    // find no child count.
    out.end = 32;
    return out;
  }
  // Outermost first while reading: each frame's bytes, cut flag, declared size.
  struct Raw {
    Bytes bytes;
    bool cut;
    std::uint64_t size;
    std::uint32_t type;
  };
  std::vector<Raw> raw;
  // Frames nest: each has a 20-byte header with its 64-bit size at 0 and its type at 12, and the
  // next inner frame starts right after that header. The loop goes inward until the innermost
  // type, and a frame may be cut only when the one around it is.
  Bytes rest = bytes.subspan(32);
  bool container_cut = cut;
  while (true) {
    if (raw.size() == max_frames) return failed();
    if (rest.size() < 8) return truncated();
    const std::uint64_t size = le64(rest.data());
    if (size < 20) return failed();
    Raw f{rest, false, size, 0};
    if (size > rest.size()) {
      if (!container_cut || rest.size() < 16) return truncated();
      f.cut = true;
    } else {
      f.bytes = rest.first(static_cast<std::size_t>(size));
    }
    // At least 16 bytes are present here, by the size check for a whole frame and by the one above
    // for a cut frame, so the type can be read.
    f.type = le32(f.bytes.data() + 12);
    raw.push_back(f);
    if (f.type == frame_innermost) break;
    rest = f.bytes.size() < 20 ? Bytes() : f.bytes.subspan(20);
    container_cut = f.cut;
  }
  // Own data, innermost first: after the header, and after the inner frame.
  for (std::size_t i = raw.size(); i-- > 0;) {
    const Raw& f = raw[i];
    // An outer frame's own data follows its inner frame. With an outer frame of 100 bytes around
    // an innermost one of 30, the inner data is its bytes 20 to 29 and the outer data its bytes 50
    // to 99. In a cut frame that data may lie beyond the bytes present and then stays empty.
    const std::uint64_t start = i + 1 == raw.size() ? 20 : 20 + raw[i + 1].size;
    Frame frame{Bytes(), f.cut, f.type};
    if (start > f.bytes.size()) {
      if (!f.cut) return truncated();
    } else {
      frame.data = f.bytes.subspan(static_cast<std::size_t>(start));
    }
    out.frames.push_back(frame);
  }
  out.end = raw.front().size + 32;
  return out;
}

// Walks one item and everything below it, collecting names, blocks, subtrees and the lock in
// `walk`. Returns the declared size, not the size present, so that the parent can step to the next
// child. What was collected before an error stays in `walk`, which lets read use a cut subtree.
Result<std::uint64_t> item(Bytes bytes, bool cut, unsigned depth, Walk& walk) {
  if (depth > max_item_depth) return failed();
  if (++walk.items > max_items) return failed();
  if (bytes.size() < 8) return truncated();
  const std::uint64_t size = le64(bytes.data());
  if (size < 40) return failed();
  auto it = piece(bytes, 0, size, cut);
  if (!it) return std::unexpected(it.error());
  const Bytes self = it->data;
  const bool self_cut = it->cut;
  if (self.size() < 16) return truncated();
  if (self[12] != 'h' || self[13] != 's' || self[14] != 'i' || self[15] != 'n') return failed();

  auto frames = stack(self.subspan(8), self_cut);
  if (!frames) return std::unexpected(frames.error());
  for (const Frame& f : frames->frames) {
    switch (f.type) {
      case frame_name:
        // The first readable name wins. An item's frames are read before its child list, so its
        // own name goes before those of its children.
        if (!walk.name) {
          // An unreadable name leaves it unset; a later name frame may set it.
          if (auto name = utf16(f.data, 16); name && name->first) walk.name = std::move(name->first);
        }
        break;
      case frame_data:
        walk.blocks.push_back(Walk::Block{f.data, f.cut});
        break;
      case frame_subtree: {
        if (f.data.size() < 5) return truncated();
        // A zero byte means that a plain item follows at byte 5; it is walked at once into the
        // same `walk`. Otherwise the decoded length is at 5, the compressed length at 9 and the
        // data at 13, kept for read to decode later.
        if (f.data[4] == 0) {
          if (auto sub = item(f.data.subspan(5), f.cut, depth + 1, walk); !sub) return std::unexpected(sub.error());
          break;
        }
        if (walk.subtrees.size() == max_subtrees) return failed();
        if (f.data.size() < 13) return truncated();
        const std::uint32_t length = le32(f.data.data() + 5);
        const std::uint32_t compressed = le32(f.data.data() + 9);
        if (compressed > f.data.size() - 13) return truncated();
        walk.subtrees.push_back(Walk::Subtree{length, f.data.subspan(13, compressed)});
        break;
      }
      case frame_lock:
        if (f.data.size() < 5) return truncated();
        if (f.data[4] != 0) walk.locked = true;
        break;
      default:
        break;
    }
  }

  // The children, each after a 12-byte prefix.
  const std::uint64_t count_at = 8 + frames->end + 4;
  if (count_at > self.size() || self.size() - count_at < 4) return truncated();
  const std::uint32_t count = le32(self.data() + count_at);
  if (count > max_children) return failed();
  std::uint64_t pos = count_at + 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    Bytes child;
    if (pos + 12 <= self.size()) {
      // The child gets all the remaining bytes and limits itself by its own size. In a cut parent
      // with nothing left it stays empty, so the nested item reports truncated instead of
      // inventing a child.
      child = self.subspan(static_cast<std::size_t>(pos + 12));
    } else if (!self_cut) {
      return truncated();
    }
    auto size_of_child = item(child, self_cut, depth + 1, walk);
    if (!size_of_child) return std::unexpected(size_of_child.error());
    // In a cut item a child may declare far more than is present; the clamp keeps pos from
    // wrapping round.
    pos += 12 + std::min<std::uint64_t>(*size_of_child, self.size());
  }
  return size;
}

std::vector<PresetPart> Found::parts() const {
  std::vector<PresetPart> out;
  for (const auto& [slot, name] : programs) {
    const std::string wanted = common::text::trim(name);
    const Nki* file = nullptr;
    for (const auto& f : files) {
      // A program "Grand Piano" takes "grand piano.nki": extension, outer spaces and ASCII case do
      // not count. The first matching file wins, and several programs may share one file.
      if (ascii_iequal(common::text::trim_view(without_extension(last_component(f.name))), wanted)) {
        file = &f;
        break;
      }
    }
    // With one program and one file the two belong together even when their names differ. With
    // more of either, a guess could pair the wrong ones, so the part stays without a path.
    if (!file && programs.size() == 1 && files.size() == 1) file = &files.front();
    PresetPart part;
    part.part = slot;
    part.name = name;
    if (file) {
      std::string path = clip(file->path ? *file->path : file->name);
      if (!path.empty()) part.path = std::move(path);
      part.library = file->library;
    }
    out.push_back(std::move(part));
  }
  return out;
}

Outcome read(Bytes state, const Limits& limits) {
  Walk walk;
  if (!item(state, false, 0, walk)) return Failed{};

  std::optional<std::string> name;
  if (walk.name) {
    std::string t = clip(*walk.name);
    if (!t.empty() && !is_placeholder_program(t)) name = std::move(t);
  }
  // Checked before the blocks are read, so a locked state reports its name, if it has one, and
  // never its contents.
  if (walk.locked) return Locked{name};

  Found found;
  std::size_t blocks = walk.blocks.size();
  if (!read_blocks(walk, false, found)) return Failed{};

  for (const auto& subtree : walk.subtrees) {
    // Above the threshold only the first limits.partial bytes are decoded, and the item in them is
    // walked as cut. A length equal to the threshold is still decoded whole and must match
    // exactly.
    const bool oversized = subtree.length > limits.subtree_threshold;
    const auto decoded = oversized ? fastlz::decode(subtree.compressed, true, limits.partial)
                                   : fastlz::decode(subtree.compressed, false, subtree.length);
    if (!decoded) return Failed{};
    Walk inner;
    const auto walked = item(*decoded, oversized, 0, inner);
    // Running out of bytes is expected in a partly decoded subtree, and what was collected until
    // then is used. Any other error, or truncation in a whole subtree, fails the state.
    if (!walked && !(oversized && walked.error() == Fail::truncated)) return Failed{};
    if (inner.locked) return Locked{name};
    blocks += inner.blocks.size();
    if (!read_blocks(inner, true, found)) return Failed{};
  }
  // Counts blocks, not programs: a state with a readable data block but no program is still kept,
  // while one without any block is not.
  if (blocks == 0) return Failed{};
  return Kept::from_parts(found.parts(), std::move(name));
}

}  // namespace als_core::plugin_preset::ni
