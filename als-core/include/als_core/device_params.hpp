#pragma once
// Parameter fingerprints of Live's built-in devices and their factory defaults.

#include "als_core/device_params/factory_defaults.hpp"
#include "als_core/device_params/param_print.hpp"
