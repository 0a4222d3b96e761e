#pragma once
// The numbers of the meters to poll, loaded from the meters' table when polling
// starts, and the index of the next one. An entry 0 ends the loaded numbers.

#include <cstdint>

constexpr int TirvCapacity = 45;

extern std::int32_t TirvNumbers[TirvCapacity];
extern std::int32_t TirvIndex;
