/*
 * Turns stored descriptors into a reading: they are restored once, both models' class
 * probabilities are computed from the restored values, and the form and family verdicts come from
 * those same values. A file is decoded, analysed and quantised first, so it is judged on what
 * storage would keep.
 */
#include "sample_analysis/classify/reading.hpp"

namespace sample_analysis::classify {

Reading reading_of(const dsp::StoredDescriptors &stored) {
  Reading out;
  out.stored = stored;
  const auto raw = restored(stored);
  for (const auto &[model, probabilities] :
       {std::pair{&form_model(), &out.form_probabilities}, std::pair{&family_model(), &out.family_probabilities}})
    *probabilities =
        probabilities_at(raw, dsp::kMeans, dsp::kScales, model->rows, model->rows.size(), model->temperature);
  out.form = form(raw);
  out.family = family(raw);
  return out;
}

std::expected<Reading, decode::DecodeError> read_file(const std::filesystem::path &path) {
  auto decoded = decode::decode_capped(path, kAnalysisDecodeSeconds);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  const auto measured = dsp::analyse(decoded->samples, decoded->sample_rate);
  return reading_of(dsp::quantise(features_for_storage(measured.descriptors)));
}

}  // namespace sample_analysis::classify
