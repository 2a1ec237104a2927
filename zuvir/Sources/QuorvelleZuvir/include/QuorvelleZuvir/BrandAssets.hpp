#pragma once
// The wheel program's brand images, from the "brand" folder of its resources,
// and the facts the About window shows: the version, the copyright line and
// the legal documents of the "legal" folder.

#include <QIcon>
#include <QSvgRenderer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace QuorvelleZuvir::BrandAssets {

// The tray icon, made once: "menubar.png", with "menubar@2x.png" as its
// double-resolution representation at the same size, 18 points high with its
// aspect ratio kept. Trays here draw no template images and their panels
// may be light or dark, so the picture's shape is drawn in the menu bar's
// text grey, #EDEDED, on a near-black disc: it reads on either. A null icon when there is no "menubar.png". (Qt draws no PDF, so a "menubar.pdf" is not looked for.)
const QIcon& menuBarIcon();

// The same, read afresh from a brand folder.
QIcon menuBarIcon(const std::filesystem::path& brandFolder);

// The crate picture of the product mark, "brand/crate.svg", loaded once on
// first use; none when the file is missing or unreadable.
std::shared_ptr<const QSvgRenderer> mark();
// The same, read afresh from a brand folder.
std::shared_ptr<const QSvgRenderer> mark(const std::filesystem::path& brandFolder);

// "Version 1.0.0", with " (build)" when the build has a number.
std::string version();
std::string version(std::string_view shortVersion, std::string_view build);
// The build's copyright line, or our own when the build sets none.
std::string copyright();
std::string copyright(std::string_view configured);
// The website the About window links to, and its label; both empty unless
// the build sets them, which hides the link.
std::string websiteAddress();
std::string websiteLabel();

// A legal document by its resource name ("license", …): "legal/<name>.<extension>"
// read as UTF-8 text; none when the file is missing, unreadable or not UTF-8.
std::optional<std::string> legalDocument(std::string_view name, std::string_view extension = "md");

}  // namespace QuorvelleZuvir::BrandAssets
