// The weights of the form and family models. Only inputs 0 (log duration),
// 18 (active fraction) and 30 (log decay time) and the biases are set; the
// other inputs carry weight 0 until a table fitted on labelled audio replaces
// this one. Verdicts stored under one table are reproduced only by the same
// table.

#include "weights.hpp"

namespace sample_analysis::classify {

// clang-format off
const std::array<std::array<float, kWeightColumns>, 33> kWeights{{
    //  one_shot      loop         phrase        stem_bounce   drums        bass         melodic      vocal         fx            texture      other
    {-0.63980526f, 1.0709878f,  1.4765146f,  -1.9078209f,  -2.2936f,    1.3890402f,  1.1802958f,  -0.115909494f, 0.09117634f,  1.4087529f,  -1.659766f},   // 0
    {},  // 1
    {},  // 2
    {},  // 3
    {},  // 4
    {},  // 5
    {},  // 6
    {},  // 7
    {},  // 8
    {},  // 9
    {},  // 10
    {},  // 11
    {},  // 12
    {},  // 13
    {},  // 14
    {},  // 15
    {},  // 16
    {},  // 17
    {0.26765475f,  -1.1638583f, 0.9904685f,  -0.09426516f, -0.81461865f, -0.7779294f, 1.0469096f,  0.4495589f,   -0.79459476f, 0.876066f,   0.014597074f}, // 18
    {},  // 19
    {},  // 20
    {},  // 21
    {},  // 22
    {},  // 23
    {},  // 24
    {},  // 25
    {},  // 26
    {},  // 27
    {},  // 28
    {},  // 29
    {-1.0014131f,  0.5569628f,  -0.07347216f, 0.51791185f, -1.1824197f,  0.07446067f, -0.07536714f, -0.19444244f, -0.14375082f, 1.0324081f,  0.48908496f},  // 30
    {},  // 31
    {3.698313f,    -0.33137852f, -2.1360254f, -1.2308797f,  1.9485159f,   0.7634812f,  0.9616385f,  -0.9898539f,  -0.41115716f, -1.327534f,  -0.9450258f},  // bias
}};
// clang-format on

}  // namespace sample_analysis::classify
