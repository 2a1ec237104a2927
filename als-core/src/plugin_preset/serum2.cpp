// Serum 2 states: the "XferJson" container with its JSON header, zstd frame
// and CBOR body.

// The frame-header reader is in the advanced part of the API (exported by the
// shared library as well).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <memory>

#include "als_core/plugin_preset/json_text.hpp"
#include "als_core/plugin_preset/serum.hpp"
#include "bytes.hpp"
#include "common/text.hpp"

namespace als_core::plugin_preset {

namespace {

using namespace bytes;

constexpr std::string_view xfer_magic = "XferJson";

struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

std::optional<XferJson> xfer_json(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < xfer_magic.size() ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), xfer_magic.size()) != xfer_magic) {
    return std::nullopt;
  }
  if (bytes.size() < 17) return std::nullopt;
  const std::uint64_t length = le64(bytes.data() + 9);
  if (length > xfer_max_header || bytes.size() - 17 < length) return std::nullopt;

  const auto* begin = bytes.data() + 17;
  nlohmann::json header = nlohmann::json::parse(begin, begin + length, nullptr, /*allow_exceptions=*/false);
  if (!header.is_object()) return std::nullopt;  // also a parse error (discarded)
  return XferJson{std::move(header), bytes.subspan(17 + length)};
}

HeaderFields header_fields(const nlohmann::json& object) {
  HeaderFields out;
  if (!object.is_object()) return out;
  if (const auto tags = object.find("tags"); tags != object.end() && tags->is_array()) {
    for (const auto& element : *tags) {
      if (out.tags.size() == header_max_tags) break;
      if (!element.is_string()) continue;
      std::string tag = clip(element.get_ref<const std::string&>());
      if (tag.empty() || std::find(out.tags.begin(), out.tags.end(), tag) != out.tags.end()) continue;
      out.tags.push_back(std::move(tag));
    }
  }
  const auto name = object.find("presetName");
  out.has_name = name != object.end() && name->is_string();
  out.name = text_field(object, "presetName");
  out.author = text_field(object, "presetAuthor");
  out.description = text_field(object, "presetDescription");
  out.category = text_field(object, "presetCategory");
  if (!out.category) out.category = text_field(object, "category");
  return out;
}

std::optional<std::vector<std::uint8_t>> zstd_bounded(std::span<const std::uint8_t> compressed,
                                                      std::size_t limit) {
  ZSTD_frameHeader frame{};
  if (ZSTD_getFrameHeader(&frame, compressed.data(), compressed.size()) != 0) return std::nullopt;
  if (frame.frameType != ZSTD_frame || frame.windowSize > zstd_max_window || frame.dictID != 0) {
    return std::nullopt;
  }

  const std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return std::nullopt;
  // 2^23 = 8 MiB: the decoder enforces the window limit too.
  if (ZSTD_isError(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, 23))) return std::nullopt;

  // Never more than limit + 1 bytes of output; the buffer grows as output
  // arrives, so a small frame claiming a large size costs little.
  const std::size_t ceiling = limit + 1;
  std::vector<std::uint8_t> out;
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  std::size_t produced = 0;
  while (true) {
    if (produced == out.size()) {
      if (out.size() == ceiling) return std::nullopt;  // longer than the limit
      out.resize(std::min(ceiling, std::max<std::size_t>(out.size() * 2, 65'536)));
    }
    ZSTD_outBuffer ob{out.data(), out.size(), produced};
    const std::size_t in_before = in.pos;
    const std::size_t produced_before = produced;
    const std::size_t ret = ZSTD_decompressStream(dctx.get(), &ob, &in);
    produced = ob.pos;
    if (ZSTD_isError(ret)) return std::nullopt;
    if (ret == 0) break;  // the frame is complete; what follows it is not read
    if (ob.pos < ob.size && in.pos == in.size) return std::nullopt;  // frame cut short
    if (ob.pos < ob.size && in.pos == in_before && ob.pos == produced_before) return std::nullopt;
  }
  if (produced > limit) return std::nullopt;
  out.resize(produced);
  return out;
}

std::optional<std::vector<std::uint8_t>> xfer_body(std::span<const std::uint8_t> rest) {
  if (rest.size() < 8) return std::nullopt;
  if (le32(rest.data() + 4) != 2) return std::nullopt;
  const std::uint32_t size = le32(rest.data());
  if (size > xfer_max_body) return std::nullopt;
  auto body = zstd_bounded(rest.subspan(8), size);
  if (!body || body->size() != size) return std::nullopt;
  return body;
}

Outcome serum2_controller(std::span<const std::uint8_t> state) {
  const auto container = xfer_json(state);
  if (!container) return Failed{};
  HeaderFields header = header_fields(container->header);
  if (!header.has_name) return Failed{};

  Kept kept;
  kept.name = std::move(header.name);
  kept.author = std::move(header.author);
  kept.description = std::move(header.description);
  kept.category = std::move(header.category);
  kept.tags = std::move(header.tags);

  // A body that cannot be read leaves the header's identity standing.
  if (const auto body = xfer_body(container->rest)) {
    if (auto found = cbor_find(*body)) {
      if (found->path) {
        std::string path = clip(*found->path);
        if (!path.empty()) kept.path = std::move(path);
      }
      kept.edited = found->edited;
    }
  }
  return kept;
}

}  // namespace als_core::plugin_preset
