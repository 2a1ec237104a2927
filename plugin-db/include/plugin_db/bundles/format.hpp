#pragma once
// The plug-in formats a folder walk looks for, with the names that go with them.

#include <cstdint>
#include <string_view>

namespace plugin_db::bundles {

enum class BundleFormat : std::uint8_t { Vst3, Vst2, Au, Clap };

// "vst3", "vst2", "au", "clap": the word in a standard folder's id.
std::string_view id_word(BundleFormat format);
// "VST3", "VST", "Components", "CLAP": the folder under Library/Audio/Plug-Ins.
std::string_view folder_name(BundleFormat format);
// "vst3", "vst", "component", "clap": the bundle extension, without the dot.
std::string_view extension(BundleFormat format);

}  // namespace plugin_db::bundles
