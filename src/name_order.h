// Sorting many names in ascending byte order, fast: small keys holding
// each name's first 20 bytes are sorted a byte at a time (a radix sort),
// and only names that share all 20 bytes are compared whole. Names that
// come as a few ascending runs are merged instead.
#ifndef EXAMSCORES_NAME_ORDER_H_
#define EXAMSCORES_NAME_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// The positions 0..count-1 in ascending byte order of nameAt(position).
// Names must hold no zero byte (names of the scores file never do).
std::vector<std::uint32_t> orderByName(
    std::size_t count, const std::function<std::string_view(std::uint32_t)>& nameAt);

#endif  // EXAMSCORES_NAME_ORDER_H_
