#pragma once
// Resolving the files a Live Set refers to against this machine's folders.

#include "als_core/resolve/indexes.hpp"
#include "als_core/resolve/resolution.hpp"
#include "als_core/resolve/roots.hpp"
#include "als_core/resolve/user_library_candidates.hpp"
