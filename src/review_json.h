// The review of a scores file (scores_review.h) as JSON text, as the web
// page takes it.
#ifndef EXAMSCORES_REVIEW_JSON_H_
#define EXAMSCORES_REVIEW_JSON_H_

#include <string>
#include <string_view>

#include "scores_review.h"

// `review`, made from `file`, as one JSON object:
//   { "notText": null or { "kind": "xlsx" },
//     "warnings": [ { "kind": "repeated", "line", "name", "lines", "lineCount", "kept" },
//                   { "kind": "firstWord", "line", "name", "written", "rest", "suggestion" },
//                   { "kind": "cut", "line", "name", "written", "rest", "character",
//                     "characterIsUtf8", "suggestion" },
//                   { "kind": "case", "line", "names", "lines", "nameCount" } ],
//     "warningCount",
//     "rejected": [ { "line", "message", "start", "length" } ],   the line's
//                   bytes are the `length` bytes of `file` from `start`
//     "rejectedCount" }
// Texts are UTF-8, each byte that is not part of a UTF-8 character as
// U+FFFD.
std::string reviewJson(const ScoresReview& review, std::string_view file);

#endif  // EXAMSCORES_REVIEW_JSON_H_
