// Boost.JSON's compiled part, built into the tool from its headers where no
// library of it is linked (EXAMSCORES_BOOST_JSON_HEADER_ONLY).
#include <boost/json/src.hpp>
