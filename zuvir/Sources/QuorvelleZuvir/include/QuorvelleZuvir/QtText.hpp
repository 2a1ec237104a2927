#pragma once

#include <QString>
#include <string_view>

namespace QuorvelleZuvir {

// The core's UTF-8 text as Qt's.
inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace QuorvelleZuvir
