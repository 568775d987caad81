// What the WebAssembly build offers the page besides main(): the review of
// a scores file, for the page to show beside the tool's own result.
#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "review_json.h"
#include "scores_review.h"

// The review of the `size` bytes at `bytes` as JSON (review_json.h), in a
// block from malloc() ending in a zero byte, which the caller frees; null
// if there is not memory enough for it.
extern "C" EMSCRIPTEN_KEEPALIVE char* examscores_review(const char* bytes, std::size_t size) {
  try {
    const std::string_view file(bytes, size);
    const std::string json = reviewJson(reviewScores(file), file);
    char* copy = static_cast<char*>(std::malloc(json.size() + 1));
    if (copy != nullptr) std::memcpy(copy, json.c_str(), json.size() + 1);
    return copy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
