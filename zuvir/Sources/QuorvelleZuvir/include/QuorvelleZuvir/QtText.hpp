#pragma once

#include <QString>
#include <string_view>

#include "ZuvirCore/Text.hpp"

namespace QuorvelleZuvir {

// The core's UTF-8 text as Qt's.
inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A file's name as Qt's, with the controls that would reorder it shown.
inline QString shownName(std::string_view name) { return qs(ZuvirCore::Text::shownName(name)); }

}  // namespace QuorvelleZuvir
