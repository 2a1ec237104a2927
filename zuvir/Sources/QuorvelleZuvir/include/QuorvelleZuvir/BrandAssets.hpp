#pragma once
// The wheel program's brand images, from the "brand" folder of its resources.

#include <QIcon>
#include <filesystem>

namespace QuorvelleZuvir::BrandAssets {

// The tray icon, made once: "menubar.png", with "menubar@2x.png" as its
// double-resolution representation at the same size, 18 points high with its
// aspect ratio kept. Trays here draw no template images, so the picture's
// shape is tinted the menu bar's text grey, #EDEDED. A null icon when there
// is no "menubar.png". (Qt draws no PDF, so a "menubar.pdf" is not looked for.)
const QIcon& menuBarIcon();

// The same, read afresh from a brand folder.
QIcon menuBarIcon(const std::filesystem::path& brandFolder);

}  // namespace QuorvelleZuvir::BrandAssets
